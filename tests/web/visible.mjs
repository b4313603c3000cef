// Of a write larger than xterm's scrollback and screen, the page gives
// xterm only what it can still show (visiblePart in web/terminal.mjs). Here,
// in node, with the page's xterm.js: every row of the scrollback and the
// screen, each cell's character, width and colours, each row's wrap, and
// the cursor, after the whole write and after the part that the page gives,
// must be the same; as must be the write given whole when it holds what
// changes the terminal's state. That a line fewer would differ, the test
// sees too.
//
//     node visible.mjs XTERM_JS
import { createRequire } from "node:module";
import { resolve } from "node:path";
import { visiblePart } from "./terminal.mjs";

const { Terminal } = createRequire(import.meta.url)(resolve(process.argv[2]));
const SCROLLBACK = 1000; // the page's
const ROWS = 24;
const LINES = SCROLLBACK + ROWS;
const encoder = new TextEncoder();

// The terminal after a start (a coloured, unended line, as a state that
// the write must find as it would) and then the bytes.
async function terminalAfter(bytes) {
    const term = new Terminal({ cols: 80, rows: ROWS, convertEol: true, scrollback: SCROLLBACK,
        allowProposedApi: true });
    await new Promise((done) => term.write("\x1b[?45h\x1b[31mbefore\tthe write ", done));
    await new Promise((done) => term.write(bytes, done));
    const buffer = term.buffer.active;
    const rows = [];
    for (let at = 0; at < buffer.length; at += 1) {
        const line = buffer.getLine(at);
        const cells = [];
        for (let x = 0; x < term.cols; x += 1) {
            const cell = line.getCell(x);
            cells.push([cell.getChars(), cell.getWidth(), cell.getFgColor(), cell.getBgColor()]);
        }
        rows.push([line.isWrapped, cells]);
    }
    return JSON.stringify({ rows, x: buffer.cursorX, y: buffer.cursorY, base: buffer.baseY,
        view: buffer.viewportY, length: buffer.length });
}

// Lines of every kind: empty, tabbed, wide, combining, ended by \r\n, of
// one row each; and longer than a row. At the end a prompt, unended.
const short = ["", "6/11/08\t11/06/2008\t11.06.2008", "\u65e5\u672c\u8a9e\t/", "e\u0301a\u200bb",
    "\r", "ok\r"];
const long = [...short, "x".repeat(80), `${"y".repeat(79)}\u65e5`, "z".repeat(200)];
function lines(count, kinds = long) {
    return Array.from({ length: count }, (_, at) => `${at}: ${kinds[at % kinds.length]}`);
}

let failed = 0;
function check(name, ok) {
    console.log(`${ok ? "ok" : "FAIL"} ${name}`);
    failed += ok ? 0 : 1;
}

for (const [name, kinds] of [["rows", short], ["rows and longer lines", long]]) {
    for (const count of [LINES + 1, LINES + 5, 3 * LINES]) {
        const bytes = encoder.encode(`${lines(count, kinds).join("\n")}\nType a date: `);
        const part = visiblePart(bytes, LINES);
        const whole = await terminalAfter(bytes);
        check(`${count} lines of ${name}: a part is left out`, part.length < bytes.length);
        check(`${count} lines of ${name}: the rows and the cursor are those of the whole write`,
            await terminalAfter(part) === whole);
        // With lines of a row each, a line fewer shows the row before the write.
        if (kinds === short) {
            const fewer = bytes.subarray(bytes.indexOf(0x0a, bytes.length - part.length + 1));
            check(`${count} lines of ${name}: a line fewer would differ`,
                await terminalAfter(fewer) !== whole);
        }
    }
}

// A write that holds what changes the terminal's state, anywhere, is given whole.
const text = lines(2 * LINES).join("\n");
for (const [name, changing] of [["an escape sequence", "\x1b[32m"], ["a backspace", "\b"],
    ["a C1 control", "\u009b1A"], ["a shift out", "\x0e"]]) {
    for (const at of [10, text.length - 10]) {
        const bytes = encoder.encode(`${text.slice(0, at)}${changing}${text.slice(at)}\n`);
        check(`${name} at ${at}: the write is given whole`, visiblePart(bytes, LINES) === bytes);
    }
}
const after = encoder.encode(`\u65e5${text}`).subarray(1);
check("a write that ends a character begun before is given whole", visiblePart(after, LINES) === after);
const few = encoder.encode(lines(LINES - 1).join("\n"));
check("a write of fewer lines is given whole", visiblePart(few, LINES) === few);

console.log(`visible.mjs: ${failed === 0 ? "all" : `${failed} failed of the`} checks`);
process.exit(failed === 0 ? 0 : 1);
