// A WebAssembly module's memory held to a limit: for cmake/wasi-run.mjs, and
// for the web page's test, which serves the page's module so.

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
export function withmemorylimit(bytes, limit) {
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
