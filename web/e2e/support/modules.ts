import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { resolve } from 'node:path';
import { createInterface } from 'node:readline';
import type { Cabinet } from './cabinet';
import { test } from './test';

const repository = resolve(import.meta.dirname, '../../..');
const build = resolve(repository, process.env.MORVA_BUILD ?? 'build/release');

/** The environment in which the program takes a pseudo-terminal for a UART. */
export const realPorts = {
  LD_PRELOAD: resolve(build, 'bin/libpty_shim.so'),
  ASAN_OPTIONS: 'verify_asan_link_order=0',
};

/** Quodra modules on the first bus, on the same scripted equipment as the system tests: bus(1) is module "1.1". */
export class Modules {
  #process: ChildProcess;
  #answers: AsyncIterator<string>;

  private constructor(process: ChildProcess) {
    this.#process = process;
    this.#answers = createInterface({ input: process.stdout! })[Symbol.asyncIterator]();
  }

  static async plugIn(count: number): Promise<Modules> {
    const process = spawn('/usr/bin/python3', [resolve(repository, 'tests/support/scripted_modules.py'), `${count}`], {
      env: { ...globalThis.process.env, PYTHONPATH: resolve(repository, 'tests/support') },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const modules = new Modules(process);
    await modules.#answer();
    return modules;
  }

  async #answer(): Promise<unknown> {
    const { value, done } = await this.#answers.next();
    if (done) throw new Error('The scripted modules have stopped: see their output above.');
    return JSON.parse(value);
  }

  #ask(...command: (string | number | boolean)[]): Promise<unknown> {
    this.#process.stdin!.write(`${JSON.stringify(command)}\n`);
    return this.#answer();
  }

  async setTemperature(module: number, channel: number, celsius: number): Promise<void> {
    await this.#ask('temperature', module, channel, celsius);
  }

  async setContact(module: number, channel: number, closed: boolean): Promise<void> {
    await this.#ask('contact', module, channel, closed);
  }

  /** A silent module answers nothing, as one without power does, but keeps its outputs. */
  async silence(module: number, silent: boolean): Promise<void> {
    await this.#ask('silence', module, silent);
  }

  async relay(module: number, channel: number): Promise<boolean> {
    return (await this.#ask('relay', module, channel)) as boolean;
  }

  async unplug(): Promise<void> {
    this.#process.stdin!.end();
    if (this.#process.exitCode === null) await once(this.#process, 'exit');
  }
}

/** Runs the cabinet on its equipment rather than on the climate simulation. */
export function offTheSimulation(cabinet: Cabinet): void {
  cabinet.environment = realPorts;
  cabinet.write('data/_run-state.toml', cabinet.read('data/_run-state.toml').replace('simulate = true', ''));
}

/** Puts two scripted modules on the first bus, as wired in the cabinet's files. */
export function onTheBus(cabinet: Cabinet): void {
  offTheSimulation(cabinet);
  cabinet.write('data/io-bus-devices.toml', 'Devices = [{Role = "quodra", NumQuodra = 2, Baudrate = 19200}]\n');
}

/** A cabinet on two scripted I/O modules, whose safety chains are closed while all is well. */
export const withModules = test.extend<{ modules: Modules }>({
  prepare: { files: offTheSimulation },
  modules: async ({}, use) => {
    const modules = await Modules.plugIn(2);
    for (const [module, channel] of [
      [1, 2],
      [1, 3],
      [1, 4],
      [2, 3],
    ] as const) {
      await modules.setContact(module, channel, true);
    }
    await use(modules);
    await modules.unplug();
  },
});
