export const withoutPrefix = (version: string) => version.replace(/^v/, '');

/** Negative when `a` is the older. A pre-release comes before its release. */
export function compareVersions(a: string, b: string): number {
  const [[releaseA, previewA], [releaseB, previewB]] = [split(a), split(b)];
  const natural = (x: string, y: string) => x.localeCompare(y, 'en', { numeric: true });
  return natural(releaseA, releaseB) || Number(!previewA) - Number(!previewB) || natural(previewA, previewB);
}

function split(version: string): [release: string, preview: string] {
  const [, release = '', preview = ''] = /^v?([^-+]*)-?([^+]*)/.exec(version) ?? [];
  return [release, preview];
}
