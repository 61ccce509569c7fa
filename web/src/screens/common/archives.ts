import { t, type TextKey } from '~/locales/text.svelte';
import { RpcError } from '~/rpc/client';
import { Complaint } from '~/state/failures';

/** For a promise's `catch`. The service's zip reader does not know what the file should have been; the caller does. */
export function explainArchiveFault(damaged: TextKey): (error: unknown) => never {
  return (error) => {
    const reason = error instanceof RpcError ? error.message : '';
    if (/no such file/i.test(reason)) throw new Complaint(t('failure.driveGone'));
    if (/(^|: )zip: /.test(reason)) throw new Complaint(t(damaged));
    throw error;
  };
}
