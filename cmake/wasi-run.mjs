// Runs a WASI program under Node's WASI, with this process's standard
// streams, no arguments but its name, no environment and no files, and ends
// with its exit status. --memory=BYTES holds the program to that much memory
// at most, which it otherwise may grow to WebAssembly's 4 GiB:
//
//     node --experimental-wasi-unstable-preview1 --no-warnings wasi-run.mjs [--memory=BYTES] PROGRAM.wasm
import { readFile } from 'node:fs/promises';
import { WASI } from 'node:wasi';

// An unsigned LEB128 number of the module's bytes at `at`: [value, where it ends].
function readnumber(bytes, at) {
    let value = 0;
    for (let scale = 1; ; scale *= 128) {
        const byte = bytes[at++];
        value += (byte & 0x7f) * scale;
        if (byte < 0x80) return [value, at];
    }
}

function number(value) {
    const bytes = [];
    do {
        const low = value % 128;
        value = Math.floor(value / 128);
        bytes.push(value > 0 ? low | 0x80 : low);
    } while (value > 0);
    return bytes;
}

// The module with its one memory given a maximum of `limit` bytes (in whole
// pages of 64 KiB, and never below the memory it starts with): its memory
// section, id 5, is written anew.
function withmemorylimit(bytes, limit) {
    for (let at = 8; at < bytes.length; ) {
        const [size, start] = readnumber(bytes, at + 1);
        const end = start + size;
        if (bytes[at] === 5) {
            const [count, flags] = readnumber(bytes, start);
            if (count !== 1 || bytes[flags] > 1) throw new Error('a memory section other than one plain memory');
            const [initial] = readnumber(bytes, flags + 1);
            const pages = Math.max(initial, Math.floor(limit / 65536));
            const section = [1, 1, ...number(initial), ...number(pages)];
            return Buffer.concat([bytes.subarray(0, at), Buffer.from([5, ...number(section.length), ...section]),
                bytes.subarray(end)]);
        }
        at = end;
    }
    throw new Error('the module has no memory of its own');
}

const options = process.argv.slice(2);
const memory = options[0]?.startsWith('--memory=') ? Number(options.shift().slice(9)) : undefined;
const [program] = options;
let bytes = await readFile(program);
if (memory !== undefined) bytes = withmemorylimit(bytes, memory);
const wasi = new WASI({ version: 'preview1', args: [program], env: {}, returnOnExit: true });
const imports = { wasi_snapshot_preview1: wasi.wasiImport };
const instance = await WebAssembly.instantiate(await WebAssembly.compile(bytes), imports);
process.exitCode = wasi.start(instance);
