import { existsSync, readdirSync, readFileSync } from 'node:fs';
import type { Plugin } from 'vite';
import { chineseDictionary, japaneseDictionary } from './dictionaries';

/** The texts of the page that a browser gets when the cabinet has no room for another connection, by locale. */
function crowdedTexts(localesDir: string): Record<string, { title: string; text: string }> {
  const catalogues = readdirSync(localesDir)
    .filter((file) => file.endsWith('.json'))
    .map((file) => [file.replace(/\.json$/, ''), `${localesDir}/${file}`]);
  const texts: Record<string, { title: string; text: string }> = {};
  for (const [id, path] of [['en-GB', `${localesDir}/en-GB/shell.json`], ...catalogues]) {
    const catalogue = JSON.parse(readFileSync(path!, 'utf8'));
    const title = catalogue['connection.crowded'];
    if (title) texts[id!] = { title, text: catalogue['connection.crowded.text'] };
  }
  return texts;
}

/**
 * Sent in place of any page while the cabinet has no room for another connection. It is sent whole before the browser
 * is heard, so it carries every language and picks the one of the interface, or of the browser, itself; and it asks
 * again by itself until there is room.
 */
function crowdedPage(localesDir: string): string {
  const texts = JSON.stringify(crowdedTexts(localesDir));
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="dark">
<meta http-equiv="refresh" content="5">
<title></title>
<style>
body{margin:0;min-height:100vh;box-sizing:border-box;padding:48px;display:flex;flex-direction:column;align-items:center;justify-content:center;gap:8px;background:#0d1013;color:#f2f5f8;font:20px/1.4 system-ui,sans-serif;text-align:center}
h1{margin:0;font-size:28px;font-weight:600}p{margin:0;max-width:36em;color:#b8c0c8}
</style>
</head>
<body>
<h1></h1>
<p></p>
<script>
const texts = ${texts};
let chosen;
try { chosen = JSON.parse(localStorage.getItem('locale')); } catch {}
const wanted = [chosen, ...navigator.languages].filter(Boolean);
const id = wanted.find((id) => texts[id]) ?? wanted.map((id) => Object.keys(texts).find((known) => known.split('-')[0] === id.split('-')[0])).find(Boolean) ?? 'en-GB';
document.documentElement.lang = id;
document.title = document.querySelector('h1').textContent = texts[id].title;
document.querySelector('p').textContent = texts[id].text;
</script>
</body>
</html>
`;
}

/** By path on the site. */
function makers(publicDir: string, localesDir: string): Map<string, () => string> {
  const files = new Map([
    ['dialog-data/ja.txt', japaneseDictionary],
    ['dialog-data/zh-CN.txt', chineseDictionary],
    ['busy.html', () => crowdedPage(localesDir)],
  ]);
  // The American help holds only the topics that differ.
  for (const topic of readdirSync(`${publicDir}/help/en`)) {
    const path = `help/en-US/${topic}`;
    if (!existsSync(`${publicDir}/${path}`))
      files.set(path, () => readFileSync(`${publicDir}/help/en/${topic}`, 'utf8'));
  }
  return files;
}

/** Adds the files that are made rather than kept in public/, to the build and to the development server. */
export function generatedFiles(): Plugin {
  let files: Map<string, () => string>;
  return {
    name: 'generated-files',
    configResolved({ publicDir, root }) {
      files = makers(publicDir, `${root}/src/locales`);
    },
    generateBundle() {
      for (const [fileName, make] of files) this.emitFile({ type: 'asset', fileName, source: make() });
    },
    configureServer(server) {
      server.middlewares.use((request, response, next) => {
        const make = files.get(request.url?.slice(1) ?? '');
        if (make) response.end(make());
        else next();
      });
    },
  };
}
