// The page's line discipline (web/discipline.mjs) in node, with no browser,
// against Linux's at a pseudo-terminal: each row's steps are given to the
// discipline, whose echo goes to xterm itself (the page's xterm.js, which
// runs in node without a DOM) and whose lines go to a program that writes
// back what it reads after a prompt (echoing.py); the same keys are typed
// at that program on a pseudo-terminal (console.py). What the program
// wrote and its exit status must be the pseudo-terminal's, and the screen's
// rows those of the pseudo-terminal's lines (its wrapped rows joined) shown
// by xterm as if written once. Firefox cannot be given compositions by its
// driver: these rows are how its path for them, the discipline's, is held.
//
//     node line.mjs XTERM_JS
//
// A step is a list of parts, given when the program waits for input: a
// string of keys (\x7f is Backspace, \r Enter, \x04 Ctrl-D, \x15 Ctrl-U,
// \x17 Ctrl-W, \x03 Ctrl-C), ["paste", text], a composition as
// compositions.mjs has them (whose rows are the browser test's too), or
// ["columns", n], the terminal's columns changed (nothing is typed at the
// pseudo-terminal). Keys after an Enter go in the
// next step, as the program answers the line first, and only they: the
// next step is typed once the program reads again.
import { execFile } from "node:child_process";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { lineDiscipline } from "./discipline.mjs";
import { widthsOf } from "./terminal.mjs";
import { composedkeys, pastedkeys } from "./keys.mjs";
import { compositions } from "./compositions.mjs";

const here = new URL(".", import.meta.url).pathname;
const { Terminal } = createRequire(import.meta.url)(resolve(process.argv[2]));
const slowness = Number(process.env.DATEFORMS_TEST_TIME_FACTOR || 1);
const PROMPT = "Type a line, or Ctrl-D to end: "; // echoing.py's

const long = "1234567890".repeat(9);
const rows = [
    { name: "keys, Backspace, Ctrl-W, Ctrl-U and the end of the input",
        steps: ["6/11/0x\x7f8\r", "one two\x17three\r", "gone\x15kept\r", "half\x04", "\x04"] },
    { name: "Ctrl-C drops the line", steps: ["6/11/08\r", "typed\x03"] },
    { name: "tabs, erased", steps: ["a\tb\t\x7f\x7fc\r", "\t\t\x7fx\r", "\x04"] },
    { name: "a tab at a row's end, erased, and after a full row", columns: 40,
        steps: [`${"x".repeat(5)}\t\x7f\ty\r`, `${"y".repeat(9)}\tz\r`, `${"y".repeat(9)}\t\x7fz\r`, "\x04"] },
    { name: "wide, combining and zero-width characters, erased",
        steps: ["\u65e5\u672c\x7f/4\r", "e\u0301\x7f\x7fa\r", "\u263a\ufe0f\x7f!\r", "a\u200b\x7fb\r", "\x04"] },
    { name: "a wide character wrapped to the next row, typed and composed, erased", columns: 40,
        steps: [`${"w".repeat(8)}\u65e5\x7f.\r`, `${"w".repeat(8)}\u65e5\x7f\x7f.\r`,
            [`${"w".repeat(8)}`, ["compose", "\u65e5\u672c"], "\x7f\x7f.\r"], "\x04"] },
    { name: "a character of no width at a row's start and after the prompt, erased",
        steps: ["\u0301ab\x12\x7f\x7f\x7fc\r", "\u200bab\x12\x7f\x7f\x7f\r", "\u0301\x7fab\r", "\x04"] },
    { name: "a line longer than a row, erased across the rows", columns: 40,
        steps: [`${long}\x7f\x7f\x17end\r`, `${long}\x15short\r`, "\x04"] },
    { name: "pastes, of part of a line, of lines, with control characters",
        steps: [[["paste", "6/11"], "/08\r"], [["paste", "a\tb\nc\r\nd"], "\r"], [["paste", "x\x01y\n"]], "\x04"] },
    { name: "the terminal narrower at the prompt, and while a line is typed", columns: 40,
        steps: [[["columns", 24], "6/11/08\r"], ["a line typed", ["columns", 16], "\x7fs\r"], "\x04"] },
    { name: "what Ctrl-D sent, shown again as the terminal narrows", columns: 40,
        steps: ["half\x04", [["columns", 24], "x\r"], "\x04"] },
    { name: "the terminal wider while a line is typed", columns: 24,
        steps: [["a line typed", ["columns", 40], "\x7fs\r"], "\x04"] },
    ...compositions,
];

// The keys that the pseudo-terminal is typed for a part.
function terminalkeys(part, columns) {
    if (typeof part === "string") {
        return part;
    }
    const [way, ...rest] = part;
    if (way === "paste") {
        return pastedkeys(rest[0]);
    }
    if (way === "compose" || way === "phone") {
        return rest[0];
    }
    if (way === "cancel") {
        return "";
    }
    if (way === "recompose") {
        return composedkeys(...rest[0]);
    }
    columns.push(rest[0]);
    return "";
}

async function atterminal(row) {
    const columns = [row.columns ?? 80];
    const keys = row.steps.map((step) => (typeof step === "string" ? [step] : step)
        .map((part) => terminalkeys(part, columns)).join(""));
    const { stdout } = await promisify(execFile)("python3", [join(here, "console.py"),
        join(here, "echoing.py"), JSON.stringify(keys), String(columns.at(-1))],
    { timeout: 60000 * slowness });
    const answer = JSON.parse(stdout);
    // The page shows the line again without echoing a ^R first.
    answer.screen = answer.screen.map((line) => line.replace(/\^R$/, ""));
    return { ...answer, columns: columns.at(-1) };
}

// The same at the discipline, with xterm for its terminal.
async function atpage(row) {
    const term = new Terminal({ cols: row.columns ?? 80, rows: 24, convertEol: true, scrollback: 1000 });
    let parsed = Promise.resolve();
    const write = (data) => {
        parsed = new Promise((done) => term.write(data, done));
    };
    write("\x1b[?45h"); // as the page sets it: Backspace wraps back
    const decoder = new TextDecoder();
    let said = "";
    let status = null;
    const answers = []; // what the program has read and not yet answered
    const line = lineDiscipline({
        width: widthsOf(term),
        cols: () => term.cols,
        rows: () => term.rows,
        write,
        send: (chunk) => answers.push(chunk),
        interrupt: () => {
            status = 130;
        },
    });
    const encoder = new TextEncoder();
    // The program: each read, a line at most, as at a terminal, written back
    // once a line has ended, as echoing.py does.
    let pending = "";
    function program(text) {
        said += text;
        line.output(encoder.encode(text));
    }
    program(PROMPT);
    for (const step of row.steps) {
        for (const part of typeof step === "string" ? [step] : step) {
            if (typeof part === "string") {
                line.keys(part);
            } else if (part[0] === "paste") {
                line.paste(part[1]);
            } else if (part[0] === "compose") {
                line.composed("", part[1]);
            } else if (part[0] === "cancel") {
                line.composed("", "");
            } else if (part[0] === "recompose") {
                line.composed(...part[1]);
            } else if (part[0] === "phone") {
                line.keys(part[1]);
            } else {
                await parsed;
                term.resize(part[1], term.rows);
                line.resized();
            }
        }
        while (answers.length > 0 && status === null) {
            const chunk = answers.shift();
            if (chunk === null) {
                status = 0;
            } else {
                for (const read of decoder.decode(chunk, { stream: true }).split(/(?<=\n)/)) {
                    pending += read;
                    if (pending.endsWith("\n")) {
                        program(pending + PROMPT);
                        pending = "";
                    }
                }
            }
        }
    }
    await parsed;
    return { screen: rowsof(term), said, status };
}

// The terminal's rows, as they wrap (↪ starts a row wrapped from the one
// before): what a person sees.
function rowsof(term) {
    const buffer = term.buffer.active;
    const shown = [];
    for (let at = 0; at < buffer.length; at += 1) {
        const line = buffer.getLine(at);
        shown.push(`${line.isWrapped ? "\u21aa" : ""}${line.translateToString(true).trimEnd()}`);
    }
    while (shown.length > 0 && shown.at(-1) === "") {
        shown.pop();
    }
    return shown;
}

// The rows of a terminal of `cols` columns that shows `lines`, written
// whole: a line erased or shown again must leave the rows that it would
// have had if typed once as it stands.
async function written(lines, cols) {
    const term = new Terminal({ cols, rows: 24, convertEol: true, scrollback: 1000 });
    await new Promise((done) => term.write(lines.join("\n"), done));
    return rowsof(term);
}

const started = performance.now();
const outcomes = await Promise.all(rows.map(async (row) => {
    const [want, got] = await Promise.all([atterminal(row), atpage(row)]);
    want.screen = await written(want.screen, want.columns);
    const faults = ["screen", "said", "status"].filter((what) =>
        JSON.stringify(want[what]) !== JSON.stringify(got[what]));
    for (const what of faults) {
        console.log(`FAIL ${row.name}: ${what}\n  terminal: ${JSON.stringify(want[what])}\n` +
            `  page:     ${JSON.stringify(got[what])}`);
    }
    return faults.length === 0;
}));
const failed = outcomes.filter((ok) => !ok).length;
console.log(`line.mjs: ${rows.length - failed} of ${rows.length} rows as at a terminal, in ` +
    `${((performance.now() - started) / 1000).toFixed(1)} s`);
process.exit(failed === 0 ? 0 : 1);
