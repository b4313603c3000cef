// dateforms' web page: the WebAssembly program runs in a terminal as at a
// console. The page plays the part of the terminal's line discipline, as
// Linux's canonical mode does: what is typed is echoed and edited on its
// line (Backspace, Ctrl-U, Ctrl-W), the program gets the line when Enter is
// pressed, Ctrl-D sends it as it stands or, on an empty line, ends the input,
// and Ctrl-C interrupts the program. Pasted text is typed as it is, every
// character of it, with its line ends.
//
// The program reads its standard input with blocking reads, which a page
// cannot make. Its wasm is made with Binaryen's Asyncify, so that a read that
// has nothing to give unwinds the program's stack, the page waits for the
// line, and the program's stack is then rewound into the same read. That
// needs nothing but WebAssembly itself, in every browser and from any server.
// The same unwinding lets the page handle its events while the program
// answers a long paste: a read unwinds once the program has run for a while.
"use strict";

(function () {
    const { WASI, Fd, Inode, ConsoleStdout, wasi: wasidefs } = window.WasiShim;
    const page = document.documentElement.dataset;
    const box = document.getElementById("terminal");
    const spoken = document.getElementById("spoken");
    const statusline = document.getElementById("status");
    const restart = document.getElementById("restart");
    const endinput = document.getElementById("endinput");
    const save = document.getElementById("save");

    const term = new Terminal({
        cols: 80,
        rows: 24,
        convertEol: true,
        fontFamily: "monospace",
        scrollback: 1000,
    });
    term.open(box);
    // Tab would only part words, as a space does: it moves the focus on
    // instead, so that the keyboard can leave the terminal. Ctrl+V pastes,
    // and Ctrl+C copies the text selected, as the browser does them (xterm
    // would send them as control characters).
    term.attachCustomKeyEventHandler((event) => {
        const key = event.key.toLowerCase();
        const ctrl = event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey;
        return !(key === "tab" || (ctrl && key === "v") ||
            (ctrl && key === "c" && term.hasSelection()));
    });
    // For tests and the curious: the terminal; window.dateformsFirstOutput,
    // the time from the start of the page's load to the program's first
    // output in the terminal; and the page's data-state ("running",
    // "reading" while the program waits for input, "ended") and data-reads
    // (how many times it has waited).
    window.dateformsTerminal = term;

    // The columns fit the terminal's box, up to 80, so that on a phone's
    // narrow screen nothing is cut or scrolls sideways. A column is as wide
    // as xterm's screen over its columns; the scroll bar takes 14 pixels.
    function fit() {
        const cell = box.querySelector(".xterm-screen").getBoundingClientRect().width / term.cols;
        const style = getComputedStyle(box);
        const room = box.clientWidth - parseFloat(style.paddingLeft) -
            parseFloat(style.paddingRight) - 14;
        const cols = Math.max(20, Math.min(80, Math.floor(room / cell)));
        if (cell > 0 && cols !== term.cols) {
            term.resize(cols, term.rows);
        }
    }
    new ResizeObserver(fit).observe(box);

    // What goes to the terminal, the echo and the program's output in the
    // order they came, is written in large writes, of 64 KiB at most, as
    // xterm parses each write in one task. The dialogue keeps every byte for
    // the button that saves it.
    const encoder = new TextEncoder();
    let unwritten = [];
    let dialogue = [];
    function show(bytes) {
        unwritten.push(bytes);
    }
    function echo(text) {
        show(encoder.encode(text));
    }
    function joined(parts) {
        const all = new Uint8Array(parts.reduce((size, part) => size + part.length, 0));
        let at = 0;
        for (const part of parts) {
            all.set(part, at);
            at += part.length;
        }
        return all;
    }
    function flush() {
        if (unwritten.length > 0) {
            const all = joined(unwritten);
            unwritten = [];
            dialogue.push(all);
            for (let at = 0; at < all.length; at += 65536) {
                term.write(all.subarray(at, at + 65536));
            }
            if (window.dateformsFirstOutput === undefined) {
                term.write("", () => {
                    window.dateformsFirstOutput ??= performance.now();
                });
            }
        }
        tell();
    }
    function written() {
        return new Promise((resolve) => term.write("", resolve));
    }

    // What a screen reader is told, in the page's own live region (xterm's
    // rows are hidden from it): the program's output as it comes, up to 20
    // lines (and 4096 characters) after each line typed. What is typed is
    // left out, as a screen reader speaks it itself.
    const decoder = new TextDecoder();
    const tellable = 4096;
    let untold = "";
    let told = 0;
    function tell() {
        if (untold === "" || told > 20) {
            return;
        }
        const lines = untold.split("\n");
        let text = lines.slice(0, 21 - told).join("\n");
        told += lines.length - 1;
        if (told > 20 || text.length > tellable) {
            text = `${text.slice(0, tellable)}\nThere is more: the button Save the dialogue keeps it all.`;
            told = 21;
        }
        untold = "";
        const entry = document.createElement("p");
        entry.textContent = text;
        spoken.append(entry);
        while (spoken.childElementCount > 100) {
            spoken.firstElementChild.remove();
        }
    }

    // The input, as the program reads it: chunks of bytes sent and not yet
    // read, oldest first; null stands for the end of the input.
    const sent = [];
    let wakeup = null;
    let running = false;
    let interrupted = false;
    function wake() {
        if (wakeup) {
            const resume = wakeup;
            wakeup = null;
            resume();
        }
    }
    function send(chunk) {
        sent.push(chunk);
        told = 0;
        wake();
    }

    // The line being typed, and the columns that each of its tabs took.
    let typed = "";
    let tabs = [];
    let linestart = 0;

    // The columns that a character's echo takes: a control character is
    // echoed as ^ and a letter; the letters of East Asian scripts and emoji
    // take two; a combining mark takes none.
    const wide = /[\u1100-\u115f\u2e80-\u303e\u3041-\u33ff\u3400-\u4dbf\u4e00-\u9fff\ua000-\ua4cf\uac00-\ud7a3\uf900-\ufaff\ufe30-\ufe4f\uff00-\uff60\uffe0-\uffe6\u{1f300}-\u{1f64f}\u{1f900}-\u{1f9ff}\u{20000}-\u{3fffd}]/u;
    function width(character) {
        if (character < " " || character === "\x7f") {
            return 2;
        }
        if (/[\p{Mn}\p{Me}\p{Cf}]/u.test(character)) {
            return 0;
        }
        return wide.test(character) ? 2 : 1;
    }
    function controls(text) {
        return text.replace(/[\x00-\x08\x0a-\x1f\x7f]/g, (character) =>
            `^${String.fromCharCode(character.charCodeAt(0) ^ 0x40)}`);
    }

    // Adds text to the line as it is, each character echoed as a terminal
    // shows it: a tab moves to the next multiple of 8 columns.
    function insert(text, column = term.buffer.active.cursorX) {
        if (text === "") {
            return;
        }
        if (typed === "") {
            linestart = column;
        }
        for (const part of text.split(/(\t)/)) {
            if (part === "\t") {
                const before = typed.lastIndexOf("\t");
                let at = before < 0 ? linestart : 0;
                for (const character of typed.slice(before + 1)) {
                    at += width(character);
                }
                tabs.push(8 - (at % 8));
            }
            typed += part;
        }
        echo(controls(text));
    }

    // Erases the last `count` characters of the line (all of them for
    // Infinity), echoing what Linux does: each column of a character is
    // backed over and blanked, a tab's are backed over.
    function erase(count) {
        const characters = [...typed];
        let gone = "";
        let text = "";
        for (let left = count; left > 0 && characters.length > 0; left -= 1) {
            const character = characters.pop();
            gone += character === "\t" ? "\b".repeat(tabs.pop()) :
                "\b \b".repeat(width(character));
            text = character + text;
        }
        typed = typed.slice(0, typed.length - text.length);
        echo(gone);
    }

    // Ctrl-W erases the last word as Linux does: back over what is not a
    // word, then over the word (letters, digits, _ and any character beyond
    // ASCII), so that of 6/11/08 it leaves 6/11/.
    function eraseword() {
        const characters = [...typed];
        let count = 0;
        let seen = false;
        for (let at = characters.length - 1; at >= 0; at -= 1) {
            const word = /[\w\u0080-\u{10ffff}]/u.test(characters[at]);
            if (!word && seen) {
                break;
            }
            seen = seen || word;
            count += 1;
        }
        erase(count);
    }

    function endline() {
        echo("\n");
        send(encoder.encode(`${typed}\n`));
        typed = "";
        tabs = [];
    }

    // As at a terminal: on an empty line Ctrl-D ends the input, elsewhere it
    // sends the line as it stands.
    function endofinput() {
        send(typed === "" ? null : encoder.encode(typed));
        typed = "";
        tabs = [];
    }

    // Ctrl-C: what was typed and not yet read is dropped and the program
    // ends, as SIGINT ends it at a terminal.
    function interrupt() {
        echo("^C");
        sent.length = 0;
        typed = "";
        tabs = [];
        interrupted = true;
        wake();
    }

    // What is typed: keys as the control characters that a terminal sends
    // for them, and text.
    function type(data) {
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
            if (!running || interrupted) {
                break;
            }
            if (key === "\r" || key === "\n") {
                endline();
            } else if (key === "\x7f") {
                erase(1);
            } else if (key === "\x17" || key === "\b") {
                // Ctrl+Backspace sends ^H: it erases a word too, as browsers
                // keep Ctrl+W for closing the page.
                eraseword();
            } else if (key === "\x15") {
                erase(Infinity);
            } else if (key === "\x04") {
                endofinput();
            } else if (key === "\x03") {
                interrupt();
            } else if (key >= " ") {
                insert(key);
            }
        }
        flush();
    }
    // xterm gives the keys, and the text of compositions (a dead key and a
    // letter, a word of an input method).
    term.onData(type);
    // Text inserted without a key that xterm handles comes as an input event:
    // from an input method, dictation, a character picker or a phone's
    // keyboard, whose keys are all key 229 (and whose Backspace deletes what
    // it inserted). xterm would drop some of it, so the page takes it, and
    // leaves xterm out of those keys. The input that follows a key press is
    // the key's text, which xterm has sent already (it does not cancel the
    // key press): that one the page leaves alone.
    let pressed = false;
    box.addEventListener("keydown", (event) => {
        pressed = false;
        if (event.isComposing || event.keyCode === 229) {
            event.stopPropagation();
        }
    }, true);
    box.addEventListener("keypress", () => {
        pressed = true;
    }, true);
    const inputs = { insertLineBreak: "\r", insertParagraph: "\r", deleteContentBackward: "\x7f" };
    box.addEventListener("input", (event) => {
        const data = event.inputType === "insertText" ? event.data : inputs[event.inputType];
        if (data && !event.isComposing && !pressed) {
            event.stopPropagation();
            type(data);
        }
        pressed = false;
    }, true);

    // Pasted text is typed as it is, every character of it; a line end (LF,
    // CR LF or CR) ends a line as Enter does. It is taken before xterm, which
    // would change its line ends and hand it on as if typed.
    box.addEventListener("paste", (event) => {
        event.preventDefault();
        event.stopPropagation();
        const text = event.clipboardData ? event.clipboardData.getData("text/plain") : "";
        if (!running || interrupted || text === "") {
            return;
        }
        const lines = text.split(/\r\n|\r|\n/);
        const last = lines.pop();
        let column;
        if (lines.length > 0) {
            // The whole lines go to the program in one piece, and the rest
            // starts a line at the terminal's first column.
            echo(`${lines.map(controls).join("\n")}\n`);
            send(encoder.encode(`${typed}${lines.join("\n")}\n`));
            typed = "";
            tabs = [];
            column = 0;
        }
        insert(last, column);
        flush();
    }, true);

    // The button that ends the input, for keyboards without Ctrl: what is on
    // the line is sent, and then the end of the input.
    endinput.addEventListener("click", () => {
        if (running && !interrupted) {
            if (typed !== "") {
                endofinput();
            }
            endofinput();
        }
    });

    // The button that saves the dialogue: every byte written to the terminal
    // in this run, the echo and the program's output, as text.
    save.addEventListener("click", () => {
        flush();
        const link = document.createElement("a");
        link.href = URL.createObjectURL(new Blob(dialogue, { type: "text/plain;charset=utf-8" }));
        link.download = "dateforms.txt";
        link.click();
        setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    });

    // Standard input: a terminal, as the program sees it (a character
    // device that cannot seek). A read takes what was sent, as much as it
    // asks for, up to the end of the input.
    class TerminalInput extends Fd {
        constructor() {
            super();
            this.ino = Inode.issue_ino();
        }
        ready() {
            return sent.length > 0;
        }
        fd_read(size) {
            const parts = [];
            let length = 0;
            while (length < size && sent.length > 0 && sent[0] !== null) {
                const part = sent[0].subarray(0, size - length);
                parts.push(part);
                length += part.length;
                if (part.length === sent[0].length) {
                    sent.shift();
                } else {
                    sent[0] = sent[0].subarray(part.length);
                }
            }
            if (length === 0 && sent[0] === null) {
                sent.shift();
            }
            return { ret: wasidefs.ERRNO_SUCCESS, data: joined(parts) };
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

    // Standard output and standard error both go to the terminal.
    const output = new ConsoleStdout((bytes) => {
        show(bytes);
        if (told <= 20 && untold.length <= tellable) {
            untold += decoder.decode(bytes, { stream: true });
        }
    });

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

    // The program runs for this many milliseconds at most before the page
    // handles its events again: a long task would freeze the page.
    const slice = 30;

    // Runs the program once, to its end; an interrupted program ends with
    // the status that a shell shows for SIGINT.
    async function run(module) {
        const input = new TerminalInput();
        const wasi = new WASI(["dateforms"], [], [input, output, output]);
        let exports = null;
        let state = 0; // the page's own memory of Asyncify's state
        const unwinding = 1;
        const rewinding = 2;
        let stack = 0;
        let deadline = performance.now() + slice;
        const imports = {
            wasi_snapshot_preview1: Object.assign({}, wasi.wasiImport, {
                fd_read(fd, iovs, count, nread) {
                    if (fd === 0) {
                        if (state === rewinding) {
                            exports.asyncify_stop_rewind();
                            state = 0;
                        } else if (!input.ready() || performance.now() > deadline) {
                            exports.asyncify_start_unwind(stack);
                            state = unwinding;
                            return 0;
                        }
                    }
                    return wasi.wasiImport.fd_read(fd, iovs, count, nread);
                },
            }),
        };
        const instance = await WebAssembly.instantiate(module, imports);
        exports = instance.exports;
        // Asyncify keeps the unwound stack in a page of memory of its own,
        // taken before the program's allocator takes any.
        stack = exports.memory.grow(1) * 65536;
        new Int32Array(exports.memory.buffer, stack, 2).set([stack + 8, stack + 65536]);

        for (;;) {
            const status = wasi.start(instance);
            if (state !== unwinding) {
                return status;
            }
            exports.asyncify_stop_unwind();
            state = 0;
            // The program's output is shown before it is said to wait; what
            // is typed meanwhile is in the input already.
            flush();
            await written();
            if (!input.ready() && !interrupted) {
                page.reads = String(Number(page.reads || 0) + 1);
                page.state = "reading";
                await new Promise((resolve) => {
                    wakeup = resolve;
                });
                page.state = "running";
            }
            // The program goes on in a task of its own, after the page's
            // other work.
            await new Promise((resolve) => setTimeout(resolve));
            if (interrupted) {
                return 130;
            }
            deadline = performance.now() + slice;
            exports.asyncify_start_rewind(stack);
            state = rewinding;
        }
    }

    async function ended(message) {
        running = false;
        endinput.disabled = true;
        flush();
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
        typed = "";
        tabs = [];
        unwritten = [];
        dialogue = [];
        untold = "";
        told = 0;
        interrupted = false;
        spoken.replaceChildren();
        term.reset();
        // Backspace at a line's start goes back to the end of the line
        // before, where a long line was wrapped.
        term.write("\x1b[?45h");
        fit();
        term.focus();
        running = true;
        endinput.disabled = false;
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
