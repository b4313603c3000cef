// Runs a WASI program under Node's WASI, with this process's standard
// streams, no arguments but its name, no environment and no files, and ends
// with its exit status. --memory=BYTES holds the program to that much memory
// at most, which it otherwise may grow to WebAssembly's 4 GiB. Early node 18s
// have WASI behind the first flag, and node 20 crashes without the second once
// the program's memory has grown past 32 MiB (cmake/wasi.cmake says more):
//
//     node --experimental-wasi-unstable-preview1 --no-turbo-fast-api-calls --no-warnings wasi-run.mjs [--memory=BYTES] PROGRAM.wasm
import { readFile } from 'node:fs/promises';
import { WASI } from 'node:wasi';
import { withmemorylimit } from './wasm-memory.mjs';

const options = process.argv.slice(2);
const memory = options[0]?.startsWith('--memory=') ? Number(options.shift().slice(9)) : undefined;
const [program] = options;
if (options.length !== 1) {
    console.error('usage: node --experimental-wasi-unstable-preview1 --no-turbo-fast-api-calls --no-warnings wasi-run.mjs [--memory=BYTES] PROGRAM.wasm');
    process.exit(2);
}
let bytes = await readFile(program);
if (memory !== undefined) bytes = withmemorylimit(bytes, memory);
const wasi = new WASI({ version: 'preview1', args: [program], env: {}, returnOnExit: true });
const imports = { wasi_snapshot_preview1: wasi.wasiImport };
const instance = await WebAssembly.instantiate(await WebAssembly.compile(bytes), imports);
process.exitCode = wasi.start(instance);
