import { existsSync, readdirSync, readFileSync } from 'node:fs';
import type { Plugin } from 'vite';
import { chineseDictionary, japaneseDictionary } from './dictionaries';

/** By path on the site. */
function makers(publicDir: string): Map<string, () => string> {
  const files = new Map([
    ['dialog-data/ja.txt', japaneseDictionary],
    ['dialog-data/zh-CN.txt', chineseDictionary],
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
    configResolved({ publicDir }) {
      files = makers(publicDir);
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
