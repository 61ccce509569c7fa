import { t } from '~/locales/text.svelte';
import { Complaint } from '~/state/failures';

const maxBytes = 512 * 2 ** 20;

/** Sends a backup file to the service, and answers the name under which it can be restored. */
export async function uploadBackup(file: File, progressed: (fraction: number) => void): Promise<string> {
  if (!file.name.endsWith('.zip')) throw new Complaint(t('failure.uploadName'));
  if (file.size > maxBytes) throw new Complaint(t('failure.uploadSize'));

  const form = new FormData();
  form.append('backup', file);
  // Unlike fetch, this reports how much has been sent.
  const request = new XMLHttpRequest();
  await new Promise((resolve) => {
    request.upload.onprogress = ({ loaded, total }) => progressed(loaded / total);
    request.onloadend = resolve;
    request.responseType = 'json';
    request.open('POST', '/cmd/upload-backup');
    request.send(form);
  });
  if (request.status !== 200) throw new Complaint(t('failure.upload'));
  return `${request.response.uploadId}:${request.response.filename}`;
}
