import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { resolve } from 'node:path';
import { createInterface } from 'node:readline';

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
