/** The user-lock PIN is stored as `pbkdf2-sha256$<rounds>$<salt>$<hash>`. Pages on plain HTTP have no WebCrypto. */

import { pbkdf2Async } from '@noble/hashes/pbkdf2.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex, hexToBytes, randomBytes } from '@noble/hashes/utils.js';

/** As many as the panel gets through while a finger is lifted. */
const rounds = 20_000;
const saltBytes = 16;
const storedForm = /^pbkdf2-sha256\$([1-9]\d{0,5})\$([0-9a-f]{32})\$[0-9a-f]{64}$/;

async function derive(pin: string, salt: Uint8Array, count: number): Promise<string> {
  const hash = await pbkdf2Async(sha256, pin, salt, { c: count, dkLen: 32 });
  return ['pbkdf2-sha256', count, bytesToHex(salt), bytesToHex(hash)].join('$');
}

export function hashPin(pin: string): Promise<string> {
  return derive(pin, randomBytes(saltBytes), rounds);
}

/** A value stored in any other form matches no PIN; the Service PIN opens such a lock. */
export async function matchesPin(pin: string, stored: string): Promise<boolean> {
  const [, count, salt] = storedForm.exec(stored) ?? [];
  return salt !== undefined && (await derive(pin, hexToBytes(salt), Number(count))) === stored;
}
