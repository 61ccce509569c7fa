import { defineConfig } from '@playwright/test';

export default defineConfig({
  testDir: 'e2e',
  // Every test starts the service on its one port; scripts/browser-tests shares them out among several sandboxes.
  workers: 1,
  fullyParallel: true,
  // Only a failing test waits this long, so it is generous enough for a busy machine.
  timeout: 240_000,
  expect: { timeout: 30_000 },
  forbidOnly: true,
  reporter: 'list',
  use: {
    viewport: { width: 1280, height: 800 },
    hasTouch: true,
    actionTimeout: 30_000,
    screenshot: 'only-on-failure',
    launchOptions: { executablePath: '/usr/bin/chromium' },
  },
  projects: [
    { name: 'e2e', testMatch: '*.e2e.ts' },
    { name: 'bench', testMatch: '*.bench.ts' },
  ],
});
