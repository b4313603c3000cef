// dateforms' web page: the WebAssembly program runs in a terminal as at a
// console. The parts: the line discipline (discipline.mjs, no DOM), the
// terminal (terminal.mjs, all that touches xterm), the program
// (program.mjs, WASI and Asyncify), and this, the page: its buttons, what a
// screen reader is told, the saved dialogue and the program's runs.
// web/build.mjs bundles them into console.js, one plain script, which a page
// opened from the disk can load.
import { lineDiscipline, shownLine } from "./discipline.mjs";
import { openTerminal } from "./terminal.mjs";
import { concatenated, program } from "./program.mjs";

const TOLD_LINES_OF_A_PASTE = 20;
const TOLD_CHARACTERS = 4096; // told between two waits for input at most
const SPOKEN_ENTRIES = 100; // entries kept in the live region
const SAVE_SLICE = 30; // milliseconds of work on the saved text between events

const pageData = document.documentElement.dataset;
const box = document.getElementById("terminal");
const spoken = document.getElementById("spoken");
const statusLine = document.getElementById("status");
const restartButton = document.getElementById("restart");
const endInputButton = document.getElementById("endinput");
const saveButton = document.getElementById("save");

function main() {
    // Without its scripts the page has no terminal: it says so, rather than
    // show an empty box and buttons that do nothing.
    if (typeof window.Terminal !== "function" || !window.WasiShim) {
        const missing = typeof window.Terminal !== "function" ? "xterm.js" : "wasi-shim.js";
        const message = `The page could not load its terminal: ${missing} is missing or ` +
            "broken. Reload the page to try again.";
        box.textContent = message;
        statusLine.textContent = message;
        saveButton.disabled = true;
        pageData.state = "broken";
        return;
    }
    const encoder = new TextEncoder();
    let running = false;
    let dialogueTyped = false; // whether anything has been typed in this run

    // What goes to the terminal, the echo and the program's output in the
    // order they came, is queued and written in large writes, as xterm
    // parses each write in one task. The dialogue keeps every byte written,
    // and the terminal's columns (a number) where they change, for the saved
    // text.
    let unwritten = [];
    let dialogue = [];
    let closingLine = "";
    // DEL (0x7f), which a terminal ignores, is left out of what xterm is
    // given: it logs a parsing error for each. It is never part of a UTF-8
    // sequence of more bytes.
    function withoutDel(bytes) {
        return bytes.includes(0x7f) ? bytes.filter((byte) => byte !== 0x7f) : bytes;
    }
    function writeQueued() {
        if (unwritten.length > 0) {
            const all = concatenated(unwritten);
            unwritten = [];
            dialogue.push(all);
            terminal.write(withoutDel(all));
        }
        tellScreenReader();
    }

    const terminal = openTerminal(box, {
        keys(data) {
            if (running) {
                typeKeys(data);
            } else if (data === "\r" && !restartButton.disabled) {
                start(); // Enter, once the program has ended, starts it again
            }
        },
        paste(text) {
            if (running && !line.interrupted && text !== "") {
                dialogueTyped = true;
                if (line.paste(text)) {
                    startTelling(TOLD_LINES_OF_A_PASTE);
                }
                writeQueued();
            }
        },
        composed(replaced, data) {
            if (running) {
                line.composed(replaced, data);
                dialogueTyped = true;
                writeQueued();
            }
        },
        flush: writeQueued,
        resized() {
            dialogue.push(terminal.cols);
            if (running) {
                line.resized();
                writeQueued();
            }
        },
    });
    const { width } = terminal;
    // For tests and the curious: the terminal; window.dateformsFirstOutput,
    // the time from the start of the page's load to the program's first
    // output in the terminal; and the page's data-state ("running",
    // "reading" while the program waits for input, "ended") and data-reads
    // (how many times it has waited).
    window.dateformsTerminal = terminal.term;

    const dateforms = program({
        output(bytes) {
            line.output(bytes);
            if (!toldInPart && untoldText.length <= TOLD_CHARACTERS) {
                untoldText += tellDecoder.decode(bytes, { stream: true });
            }
        },
        async shown() {
            writeQueued();
            await terminal.allWritten();
        },
        waiting() {
            startTelling(Infinity);
            pageData.reads = String(Number(pageData.reads || 0) + 1);
            pageData.state = "reading";
        },
        running() {
            pageData.state = "running";
        },
    });
    const line = lineDiscipline({
        width,
        cols: () => terminal.cols,
        rows: () => terminal.rows,
        write: (bytes) => unwritten.push(bytes),
        send: dateforms.send,
        interrupt: dateforms.interrupt,
    });

    function typeKeys(data) {
        dialogueTyped = line.keys(data) || dialogueTyped;
        writeQueued();
    }

    // What a screen reader is told, in the page's own live region (xterm's
    // rows are hidden from it): the program's output as it comes, up to
    // 4096 characters between two waits for input, and of the answers to a
    // paste of whole lines, 20 lines. What is typed is left out, as a screen
    // reader speaks it itself.
    const tellDecoder = new TextDecoder();
    let untoldText = "";
    let toldLines = 0;
    let toldCharacters = 0;
    let toldLinesAtMost = Infinity;
    let toldInPart = false;
    function startTelling(linesAtMost) {
        toldLines = 0;
        toldCharacters = 0;
        toldLinesAtMost = linesAtMost;
        toldInPart = false;
    }
    function tellScreenReader() {
        if (untoldText === "" || toldInPart) {
            return;
        }
        const lines = untoldText.split("\n");
        let text = lines.slice(0, toldLinesAtMost - toldLines + 1).join("\n");
        toldLines += lines.length - 1;
        if (toldLines > toldLinesAtMost || toldCharacters + text.length > TOLD_CHARACTERS) {
            text = `${text.slice(0, TOLD_CHARACTERS - toldCharacters)}\n` +
                "There is more: the button Save the dialogue keeps it all.";
            toldInPart = true;
        }
        toldCharacters += text.length;
        untoldText = "";
        const entry = document.createElement("p");
        entry.textContent = text;
        spoken.append(entry);
        while (spoken.childElementCount > SPOKEN_ENTRIES) {
            spoken.firstElementChild.remove();
        }
    }

    // Leaving or closing the page once something has been typed asks first:
    // the dialogue would be lost.
    window.addEventListener("beforeunload", (event) => {
        if (dialogueTyped) {
            event.preventDefault();
            event.returnValue = "";
        }
    });

    // The button that ends the input, for keyboards without Ctrl: what is on
    // the line is sent, and then the end of the input.
    endInputButton.addEventListener("click", () => {
        if (running && !line.interrupted) {
            if (line.typed !== "") {
                line.endOfInput();
            }
            line.endOfInput();
        }
    });

    // The dialogue as lines of text, as the terminal shows them, and the
    // line that says how the program ended, in parts of a Blob. It is made in
    // slices of SAVE_SLICE, each slice's lines encoded at its end, so that a
    // long dialogue does not freeze the page.
    async function shownText() {
        let lines = [];
        const made = []; // the encoded lines, but the empty ones at the end
        function encodeLines() {
            let last = lines.length;
            while (last > 0 && lines[last - 1] === "") {
                last -= 1;
            }
            if (last > 0) {
                made.push(encoder.encode(`${lines.slice(0, last).join("\n")}\n`));
                lines = lines.slice(last);
            }
        }
        let cols = terminal.cols;
        let lineCols = cols; // the columns where the line being put together started
        let rest = []; // the line being put together, in parts
        const decoder = new TextDecoder();
        let deadline = performance.now() + SAVE_SLICE;
        async function add(text) {
            const parts = text.split("\n");
            for (let index = 0; index < parts.length - 1; index += 1) {
                if (performance.now() > deadline) {
                    encodeLines();
                    await new Promise((resolve) => setTimeout(resolve));
                    deadline = performance.now() + SAVE_SLICE;
                }
                const joined = rest.join("") + parts[index];
                lines.push(/[^ -~]/.test(joined) ? shownLine(joined, lineCols, width) : joined.trimEnd());
                rest = [];
                lineCols = cols;
            }
            rest.push(parts[parts.length - 1]);
        }
        for (const entry of dialogue) {
            if (typeof entry === "number") {
                cols = entry;
                lineCols = rest.join("") === "" ? cols : lineCols;
            } else {
                await add(decoder.decode(entry, { stream: true }));
            }
        }
        await add(`${decoder.decode()}\n`);
        // The empty lines at the end go; those before a line of text stay,
        // whether or not encodeLines has taken the lines before them.
        while (lines.length > 0 && lines[lines.length - 1] === "") {
            lines.pop();
        }
        if (closingLine) {
            lines.push(closingLine);
        }
        encodeLines();
        return made;
    }

    // The button that saves the dialogue, as text.
    saveButton.addEventListener("click", async () => {
        writeQueued();
        const parts = await shownText();
        const link = document.createElement("a");
        link.href = URL.createObjectURL(new Blob(parts, { type: "text/plain;charset=utf-8" }));
        link.download = "dateforms.txt";
        link.click();
        setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    });

    // Says how the program ended. The focus, if it was on the button that
    // ends the input, moves to the one that starts the program again.
    async function showEnd(message, again = "Press Enter to start it again.") {
        running = false;
        const focused = document.activeElement === endInputButton;
        endInputButton.disabled = true;
        writeQueued();
        await terminal.allWritten();
        closingLine = `${message} ${again}`;
        const newline = line.column === 0 ? "" : "\r\n";
        terminal.writeNow(`${newline}\x1b[3m${closingLine}\x1b[0m\r\n`);
        line.reset();
        await terminal.allWritten();
        statusLine.textContent = message;
        restartButton.disabled = false;
        if (focused) {
            restartButton.focus();
        }
        pageData.state = "ended";
    }

    async function start() {
        restartButton.disabled = true;
        statusLine.textContent = "";
        dateforms.reset();
        line.reset();
        unwritten = [];
        dialogue = [];
        closingLine = "";
        untoldText = "";
        startTelling(Infinity);
        dialogueTyped = false;
        spoken.replaceChildren();
        terminal.reset();
        dialogue = [terminal.cols];
        running = true;
        endInputButton.disabled = false;
        pageData.state = "running";
        let module = null;
        try {
            module = await dateforms.compiled();
        } catch (error) {
            await showEnd(`dateforms could not be loaded (${error.message}).`,
                "Press Enter to try again.");
            return;
        }
        try {
            const status = await dateforms.run(module);
            await showEnd(`dateforms ended with status ${status}.`);
        } catch (error) {
            await showEnd(`dateforms stopped: ${error.message}.`);
        }
    }

    restartButton.addEventListener("click", start);
    start();
}

main();
