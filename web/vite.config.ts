import { svelte } from '@sveltejs/vite-plugin-svelte';
import { defineConfig } from 'vitest/config';
import { generatedFiles } from './tools/generated-files';

export default defineConfig({
  plugins: [svelte(), generatedFiles()],
  resolve: { alias: { '~': '/src' } },
  build: { outDir: '../dist', emptyOutDir: true, sourcemap: true },
  server: {
    proxy: {
      '/ws': { target: 'ws://127.0.0.1:8888', ws: true },
      '/cmd': 'http://127.0.0.1:8888',
    },
  },
  test: { include: ['src/**/*.test.ts'] },
});
