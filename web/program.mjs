// The program's side of the page: dateforms' wasm, run on the WASI shim.
//
// The program reads its standard input with blocking reads, which a page
// cannot make. Its wasm is made with Binaryen's Asyncify, so that a read that
// has nothing to give unwinds the program's stack, the page waits for the
// line, and the program's stack is then rewound into the same read. That
// needs nothing but WebAssembly itself, in every browser and from any server.
// The same unwinding lets the page handle its events while the program
// answers a long paste: a read unwinds once the program has run for a while.

const RUN_SLICE = 30; // milliseconds that the program runs between events

export function concatenated(parts) {
    const all = new Uint8Array(parts.reduce((size, part) => size + part.length, 0));
    let at = 0;
    for (const part of parts) {
        all.set(part, at);
        at += part.length;
    }
    return all;
}

// The program, with output(bytes) for what it writes (standard output and
// standard error both), and, in each wait for input, shown() to show its
// output first and waiting() to say that it waits.
export function program({ output, shown, waiting, running }) {
    const { WASI, Fd, Inode, ConsoleStdout, wasi: wasidefs } = window.WasiShim;
    // The input, as the program reads it: chunks of bytes sent and not yet
    // read, oldest first; null stands for the end of the input.
    const unreadInput = [];
    let wakeProgram = null;
    let interrupted = false;
    function wake() {
        if (wakeProgram) {
            const resume = wakeProgram;
            wakeProgram = null;
            resume();
        }
    }
    function send(chunk) {
        unreadInput.push(chunk);
        wake();
    }
    // Ctrl-C: what was typed and not yet read is dropped and the program
    // ends, as SIGINT ends it at a terminal.
    function interrupt() {
        unreadInput.length = 0;
        interrupted = true;
        wake();
    }

    // Standard input: a terminal, as the program sees it (a character
    // device that cannot seek). A read takes what was sent, as much as it
    // asks for, up to the end of the input.
    class TerminalInput extends Fd {
        constructor() {
            super();
            this.ino = Inode.issue_ino();
        }
        ready() {
            return unreadInput.length > 0;
        }
        fd_read(size) {
            const parts = [];
            let length = 0;
            while (length < size && unreadInput.length > 0 && unreadInput[0] !== null) {
                const part = unreadInput[0].subarray(0, size - length);
                parts.push(part);
                length += part.length;
                if (part.length === unreadInput[0].length) {
                    unreadInput.shift();
                } else {
                    unreadInput[0] = unreadInput[0].subarray(part.length);
                }
            }
            if (length === 0 && unreadInput[0] === null) {
                unreadInput.shift();
            }
            return { ret: wasidefs.ERRNO_SUCCESS, data: concatenated(parts) };
        }
        fd_fdstat_get() {
            const fdstat = new wasidefs.Fdstat(wasidefs.FILETYPE_CHARACTER_DEVICE, 0);
            fdstat.fs_rights_base = BigInt(wasidefs.RIGHTS_FD_READ);
            return { ret: wasidefs.ERRNO_SUCCESS, fdstat };
        }
        fd_filestat_get() {
            const filestat = new wasidefs.Filestat(this.ino, wasidefs.FILETYPE_CHARACTER_DEVICE, 0n);
            return { ret: wasidefs.ERRNO_SUCCESS, filestat };
        }
    }
    const stdout = new ConsoleStdout(output);

    // The program's wasm: fetched beside the page, or, from a page opened
    // from the disk (where a browser fetches nothing), taken from a script
    // that holds it in base64.
    async function wasmBytes() {
        if (location.protocol !== "file:") {
            const response = await fetch("dateforms.wasm");
            if (!response.ok) {
                throw new Error(`the server answered ${response.status} for dateforms.wasm`);
            }
            return response.arrayBuffer();
        }
        await new Promise((resolve, reject) => {
            const script = document.createElement("script");
            script.src = "dateforms.wasm.js";
            script.onload = resolve;
            script.onerror = () => reject(new Error("dateforms.wasm.js is missing"));
            document.body.appendChild(script);
        });
        return Uint8Array.from(atob(window.dateformsWasm), (c) => c.charCodeAt(0));
    }
    // The program, compiled, is loaded once; a load that failed is tried
    // again at the next start.
    let compiledProgram = null;
    function compiled() {
        compiledProgram ??= wasmBytes().then((bytes) => WebAssembly.compile(bytes))
            .catch((error) => {
                compiledProgram = null;
                throw error;
            });
        return compiledProgram;
    }

    // Runs the program once, to its end; an interrupted program ends with
    // the status that a shell shows for SIGINT.
    async function run(module) {
        const input = new TerminalInput();
        const wasi = new WASI(["dateforms"], [], [input, stdout, stdout]);
        let exports = null;
        const unwinding = 1; // as asyncify_get_state() says
        const rewinding = 2;
        let stack = 0;
        // The program runs for RUN_SLICE at most before the page handles its
        // events again: a long task would freeze the page.
        let deadline = performance.now() + RUN_SLICE;
        const imports = {
            wasi_snapshot_preview1: Object.assign({}, wasi.wasiImport, {
                fd_read(fd, iovs, count, nread) {
                    if (fd === 0) {
                        if (exports.asyncify_get_state() === rewinding) {
                            exports.asyncify_stop_rewind();
                        } else if (!input.ready() || performance.now() > deadline) {
                            exports.asyncify_start_unwind(stack);
                            return 0;
                        }
                    }
                    return wasi.wasiImport.fd_read(fd, iovs, count, nread);
                },
                // A write's pieces (the C library writes a line and its end
                // as two) reach output() as one copy, in one call, and an
                // empty write not at all: each call costs the terminal a
                // write of its own.
                fd_write(fd, iovs, count, nwritten) {
                    if (fd !== 1 && fd !== 2) {
                        return wasi.wasiImport.fd_write(fd, iovs, count, nwritten);
                    }
                    const memory = exports.memory.buffer;
                    const words = new DataView(memory);
                    const parts = [];
                    for (let at = iovs; at < iovs + 8 * count; at += 8) {
                        parts.push(new Uint8Array(memory, words.getUint32(at, true), words.getUint32(at + 4, true)));
                    }
                    const bytes = concatenated(parts);
                    if (bytes.length > 0) {
                        output(bytes);
                    }
                    words.setUint32(nwritten, bytes.length, true);
                    return wasidefs.ERRNO_SUCCESS;
                },
            }),
        };
        const instance = await WebAssembly.instantiate(module, imports);
        exports = instance.exports;
        // Asyncify keeps the unwound stack in room that the program keeps
        // for it, which its allocator never hands out (src/main.cpp).
        stack = exports.dateforms_asyncify_data.value;

        for (;;) {
            const status = wasi.start(instance);
            if (exports.asyncify_get_state() !== unwinding) {
                return status;
            }
            exports.asyncify_stop_unwind();
            // The program's output is shown before it is said to wait; what
            // is typed meanwhile is in the input already.
            await shown();
            if (!input.ready() && !interrupted) {
                waiting();
                await new Promise((resolve) => {
                    wakeProgram = resolve;
                });
                running();
            }
            // The program goes on in a task of its own, after the page's
            // other work.
            await new Promise((resolve) => setTimeout(resolve));
            if (interrupted) {
                return 130;
            }
            deadline = performance.now() + RUN_SLICE;
            exports.asyncify_start_rewind(stack);
        }
    }

    // A new run: no input, not interrupted.
    function reset() {
        unreadInput.length = 0;
        interrupted = false;
    }

    return { send, interrupt, compiled, run, reset };
}
