import { expect } from '@playwright/test';
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

if (process.env.MORVA_SANDBOX !== '1') throw new Error('The service changes the host it runs on: use "npm run e2e".');

const repository = resolve(import.meta.dirname, '../../..');
const lanAddress = '192.0.2.1';

export const kioskUrl = 'http://127.0.0.1:8888/';

/** Not a loopback address, so the service and the page both take its browser for a remote one. */
export function remoteUrl(): string {
  execFileSync('ip', ['address', 'replace', `${lanAddress}/32`, 'dev', 'lo']);
  return `http://${lanAddress}:8888/`;
}

/** Runs one of the repository's scripts and answers what it printed. */
export function script(path: string, ...args: string[]): string {
  return execFileSync(join(repository, path), args, { encoding: 'utf8' }).trim();
}

/** The real program in a panel's folder of its own, set up as the demo: a simulated retarder-proofer in storage. */
export class Cabinet {
  readonly folder = mkdtempSync(join(tmpdir(), 'panel-'));
  /** Everything that the program has printed. */
  log = '';
  /** What the program's environment has besides the browser tests' own. */
  environment: Record<string, string> = {};
  /** Its command line: `-dev` for the demo of a developer's machine. */
  flags: string[] = [];
  /** Of open descriptors, when smaller than the sandbox's: the clients' places are a share of it. */
  descriptorLimit?: number;
  #process?: ChildProcess;

  constructor() {
    script('scripts/make-demo', this.folder);
    copyFileSync(
      resolve(repository, process.env.MORVA_BUILD ?? 'build/release', 'bin/morva'),
      this.path('morva_arm64'),
    );
  }

  path(name: string): string {
    return join(this.folder, name);
  }

  read(name: string): string {
    return readFileSync(this.path(name), 'utf8');
  }

  write(name: string, content: string): void {
    writeFileSync(this.path(name), content);
  }

  /** Adds lines of TOML to the `[system]` section of the configuration, before the program starts. */
  configure(...lines: string[]): void {
    this.write(
      'data/config.toml',
      this.read('data/config.toml').replace('[system]', ['[system]', ...lines].join('\n')),
    );
  }

  /** Wires more equipment, each an entry of the TOML list of mappings, before the program starts. */
  wire(...mappings: string[]): void {
    const file = 'data/equipment-config.toml';
    this.write(
      file,
      this.read(file).replace(/\]\s*$/, [...mappings.map((mapping) => `  ${mapping},`), ']\n'].join('\n')),
    );
  }

  /** Schedules A1's only bake of the week three days from now, at `time` seconds after midnight, before the program
   * starts: a run that begins now begins with its first phase. */
  scheduleBakeInThreeDays(time: number): void {
    const bakingDay = new Date(Date.now() + 3 * 86_400_000).getDay();
    const days = [0, 1, 2, 3, 4, 5, 6].map((day) =>
      day === bakingDay
        ? `{type = "auto", program = "A1", time = ${time}}`
        : '{type = "off", program = "", time = 18000}',
    );
    this.write('data/simple-auto-schedule.toml', `days = [\n  ${days.join(',\n  ')},\n]\n`);
  }

  /** Gives the panel a service key and answers today's Service PIN. */
  servicePin(): string {
    script('scripts/service-pin', '--new', this.path('service-pin.key'));
    return script('scripts/service-pin', this.path('service-pin.key'));
  }

  async start(...flags: string[]): Promise<void> {
    const program = [this.path('morva_arm64'), ...this.flags, ...flags];
    const limit = this.descriptorLimit;
    const command = limit ? ['prlimit', `--nofile=${limit}:${limit}`, '--', ...program] : program;
    this.#process = spawn(command[0]!, command.slice(1), {
      cwd: this.folder,
      env: { ...process.env, ...this.environment },
    });
    for (const output of [this.#process.stdout, this.#process.stderr]) output?.on('data', (text) => (this.log += text));
    await expect(() => fetch(kioskUrl)).toPass({ intervals: [50], timeout: 60_000 });
  }

  /** Hangs the whole program with its sockets open, as a stalled process does, or lets it go on. */
  hang(hung: boolean): void {
    this.#process?.kill(hung ? 'SIGSTOP' : 'SIGCONT');
  }

  async stop(signal: NodeJS.Signals = 'SIGTERM'): Promise<void> {
    if (this.#process?.kill(signal)) await once(this.#process, 'exit');
  }

  async remove(): Promise<void> {
    this.hang(false);
    await this.stop('SIGKILL');
    rmSync(this.folder, { recursive: true });
  }

  async logged(text: string): Promise<void> {
    await expect.poll(() => this.log).toContain(text);
  }
}
