// dateforms' web page: the WebAssembly program runs in a terminal as at a
// console. The page plays the part of the terminal's line discipline: what is
// typed is echoed and edited on its line, and the program gets the line when
// Enter is pressed, or the end of its input for Ctrl-D on an empty line.
//
// The program reads its standard input with blocking reads, which a page
// cannot make. Its wasm is made with Binaryen's Asyncify, so that a read that
// has nothing to give unwinds the program's stack, the page waits for the
// line, and the program's stack is then rewound into the same read. That
// needs nothing but WebAssembly itself, in every browser and from any server.
"use strict";

(function () {
    const { WASI, Fd, Inode, ConsoleStdout, wasi: wasidefs } = window.WasiShim;
    const page = document.documentElement.dataset;
    const statusline = document.getElementById("status");
    const restart = document.getElementById("restart");

    const term = new Terminal({
        cols: 80,
        rows: 24,
        convertEol: true,
        screenReaderMode: true,
        fontFamily: "monospace",
        scrollback: 1000,
    });
    term.open(document.getElementById("terminal"));
    // Tab would only part words, as a space does: it moves the focus on
    // instead, so that the keyboard can leave the terminal.
    term.attachCustomKeyEventHandler((event) => event.key !== "Tab");
    // For tests and the curious: the terminal; window.dateformsFirstOutput,
    // the time from the start of the page's load to the program's first
    // output in the terminal; and the page's data-state ("running",
    // "reading" while the program waits for input, "ended") and data-reads
    // (how many times it has waited).
    window.dateformsTerminal = term;

    // The lines sent to the program and not yet read, oldest first; null
    // stands for the end of the input.
    const sent = [];
    let typed = [];
    let wakeup = null;
    let running = false;

    function send(chunk) {
        sent.push(chunk);
        if (wakeup) {
            const resume = wakeup;
            wakeup = null;
            resume();
        }
    }

    const encoder = new TextEncoder();
    term.onData((data) => {
        if (!running) {
            if (data === "\r" && restart.disabled === false) {
                start();
            }
            return;
        }
        // The keys that send escape sequences (arrows, function keys) have
        // no meaning on the line.
        if (data.startsWith("\x1b")) {
            return;
        }
        for (const key of data) {
            if (key === "\r" || key === "\n") {
                term.write("\r\n");
                send(encoder.encode(typed.join("") + "\n"));
                typed = [];
            } else if (key === "\x7f" || key === "\b") {
                if (typed.length > 0) {
                    typed.pop();
                    term.write("\b \b");
                }
            } else if (key === "\x04") {
                // As at a terminal: on an empty line it ends the input,
                // elsewhere it sends the line as it stands.
                send(typed.length > 0 ? encoder.encode(typed.join("")) : null);
                typed = [];
            } else if (key >= " ") {
                typed.push(key);
                term.write(key);
            }
        }
    });

    // Standard input: a terminal, as the program sees it (a character
    // device that cannot seek), holding the line that is being read.
    class TerminalInput extends Fd {
        constructor() {
            super();
            this.ino = Inode.issue_ino();
            this.line = new Uint8Array(0);
        }
        ready() {
            return this.line.length > 0 || sent.length > 0;
        }
        // Takes the next line sent when the last one has been read; at the
        // end of the input the line stays empty and the read gets nothing.
        take() {
            if (this.line.length === 0) {
                this.line = sent.shift() || new Uint8Array(0);
            }
        }
        fd_read(size) {
            const data = this.line.slice(0, size);
            this.line = this.line.subarray(data.length);
            return { ret: wasidefs.ERRNO_SUCCESS, data };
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

    // Standard output and standard error both go to the terminal, each
    // write as it comes.
    const output = new ConsoleStdout((bytes) => {
        term.write(new Uint8Array(bytes), () => {
            if (window.dateformsFirstOutput === undefined) {
                window.dateformsFirstOutput = performance.now();
            }
        });
    });

    function written() {
        return new Promise((resolve) => term.write("", resolve));
    }

    // The program's wasm: fetched beside the page, or, from a page opened
    // from the disk (where a browser fetches nothing), taken from a script
    // that holds it in base64.
    async function wasmbytes() {
        if (location.protocol !== "file:") {
            const response = await fetch("dateforms.wasm");
            if (!response.ok) {
                throw new Error(`dateforms.wasm could not be loaded (${response.status})`);
            }
            return response.arrayBuffer();
        }
        await new Promise((resolve, reject) => {
            const script = document.createElement("script");
            script.src = "dateforms.wasm.js";
            script.onload = resolve;
            script.onerror = () => reject(new Error("dateforms.wasm.js could not be loaded"));
            document.body.appendChild(script);
        });
        return Uint8Array.from(atob(window.dateformsWasm), (c) => c.charCodeAt(0));
    }
    const program = wasmbytes().then((bytes) => WebAssembly.compile(bytes));

    // Runs the program once, to its end.
    async function run(module) {
        const input = new TerminalInput();
        const wasi = new WASI(["dateforms"], [], [input, output, output]);
        let exports = null;
        let state = 0; // the page's own memory of Asyncify's state
        const unwinding = 1;
        const rewinding = 2;
        let stack = 0;
        const imports = {
            wasi_snapshot_preview1: Object.assign({}, wasi.wasiImport, {
                fd_read(fd, iovs, count, nread) {
                    if (fd === 0) {
                        if (state === rewinding) {
                            exports.asyncify_stop_rewind();
                            state = 0;
                        } else if (!input.ready()) {
                            exports.asyncify_start_unwind(stack);
                            state = unwinding;
                            return 0;
                        }
                        input.take();
                    }
                    return wasi.wasiImport.fd_read(fd, iovs, count, nread);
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
            if (state !== unwinding) {
                return status;
            }
            exports.asyncify_stop_unwind();
            state = 0;
            // The program's output is shown before it is said to wait; what
            // is typed meanwhile is in the input already.
            await written();
            if (!input.ready()) {
                page.reads = String(Number(page.reads || 0) + 1);
                page.state = "reading";
                await new Promise((resolve) => {
                    wakeup = resolve;
                });
                page.state = "running";
            }
            exports.asyncify_start_rewind(stack);
            state = rewinding;
        }
    }

    async function ended(message) {
        running = false;
        await written();
        const newline = term.buffer.active.cursorX === 0 ? "" : "\r\n";
        term.write(`${newline}\x1b[3m${message} Press Enter to start it again.\x1b[0m\r\n`);
        await written();
        statusline.textContent = message;
        restart.disabled = false;
        page.state = "ended";
    }

    async function start() {
        restart.disabled = true;
        statusline.textContent = "";
        sent.length = 0;
        typed = [];
        term.reset();
        term.focus();
        running = true;
        page.state = "running";
        try {
            const status = await run(await program);
            await ended(`dateforms ended with status ${status}.`);
        } catch (error) {
            await ended(`dateforms stopped: ${error.message}.`);
        }
    }

    restart.addEventListener("click", start);
    start();
})();
