// Runs a WASI program under Node's WASI, with this process's standard
// streams, no arguments but its name, no environment and no files, and ends
// with its exit status:
//
//     node --experimental-wasi-unstable-preview1 --no-warnings wasi-run.mjs PROGRAM.wasm
import { readFile } from 'node:fs/promises';
import { WASI } from 'node:wasi';

const program = process.argv[2];
const wasi = new WASI({ version: 'preview1', args: [program], env: {}, returnOnExit: true });
const module = await WebAssembly.compile(await readFile(program));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
process.exitCode = wasi.start(instance);
