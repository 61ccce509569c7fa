/** Has the browser save what the service sends for a path under /cmd. */
export function download(path: string, query: Record<string, string>): void {
  const link = document.createElement('a');
  link.href = `${path}?${new URLSearchParams(query)}`;
  link.download = '';
  link.click();
}
