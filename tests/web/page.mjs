// Tries dateforms' web page in real browsers, headless, through
// puppeteer-core: the system's own Chromium and Firefox, no browser of its
// own. The page's folder is served on 127.0.0.1 by a small server of the
// test's, and opened from the disk too. Dialogues are given to the page's
// terminal as people give text: keys, inserted text, compositions of input
// methods, a phone's keyboard, pastes by each of their keys and a paste
// event. What the terminal then holds must be what a terminal shows for the
// same keys typed at the native program (console.py), followed by the page's
// line on how the program ended; what the page's live region tells a screen
// reader must be what the program wrote; and the dialogue that the page
// saves must be that terminal's text, line by line. The page is tried at
// phones' widths too, and with its timers late, as on a loaded machine. Any
// request outside the page's folder fails the test.
//
//     node page.mjs FOLDER PROGRAM BROWSER=PATH...
//
// BROWSER is chromium or firefox. The time from the start of the page's load
// to the first prompt is measured over several loads in each. With
// DATEFORMS_SCREENSHOTS=FOLDER set, the page at phones' widths is
// photographed there.
import { execFileSync } from "node:child_process";
import { readFileSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { KnownDevices } from "puppeteer-core";
import { composedkeys, pastedkeys } from "./keys.mjs";
import { compositions } from "./compositions.mjs";
import { inbrowsers, open as openof, results, screen, serve, slowness } from "./harness.mjs";

const [folderArgument, program, ...browsers] = process.argv.slice(2);
const folder = resolve(folderArgument);
const here = new URL(".", import.meta.url).pathname;
const limit = 20000 * slowness; // milliseconds for any one wait
const loads = 5; // page loads for the time to the first prompt

// Each dialogue is a list of steps, each given when the program waits for
// input. A step is a list of parts: a string of keys (\t is Tab, \x7f is Backspace, \r
// Enter, \x04 Ctrl-D, \x15 Ctrl-U, \x17 Ctrl-W, \b Ctrl+Backspace, \x03
// Ctrl-C), or [way, text] for text given another way (see `ways`). A string
// alone is a step of one part. Keys typed after an Enter belong to the next
// step: the program answers the line as they are typed, and its answer and
// their echo would part each other's text as the machine's load has it.
// After each dialogue the focus must be where the keyboard can start the
// program again.
const rows = Array.from({ length: 15 }, (_, row) => Array.from({ length: 10 },
    (_, column) => `${column + 1}/${row + 10}/${(row * 10 + column) % 100}`).join("\t"));
const dialogues = [
    {
        name: "dates, a Backspace, words parted by spaces and by Tab, and quit",
        steps: ["6/11/08\r", "10/3/2\x7f07\r", "7/4/76 13/1/99\r", "6/11/08\t1/2/03 4/5/06\r",
            "1/2/03 4/5/06 7/4/76 8/9/10 11/12/13\r", "quit\r"],
    },
    {
        name: "letters beyond ASCII as keys, one erased, a combining mark and a variation selector " +
            "erased, a word ended by Ctrl-D, then the end of the input",
        steps: ["12/25/99\r", "3/\u00e4\u20ac\u00e9\x7f/08\r", "3/e\u0301\x7f/08\r",
            "\u263a\ufe0f\x7f 1/2/03\r", "5/5/55\x04", "\x04"],
    },
    { name: "the end of the input at once, by the button pressed from the keyboard", steps: [[["end key"]]] },
    // Empty lines stay in the saved dialogue where the terminal shows them,
    // however the page's work on the saved text is sliced.
    { name: "empty lines, then a date and quit", steps: ["\r", "\r", "6/11/08\r", "quit\r"] },
    {
        name: "each way of giving text, with letters beyond ASCII",
        steps: [
            [["insert", "\u00e9\u{1f600}/5/08"], "\r"],
            [["compose", "\u65e5\u672c"], "/4/08\r"],
            [["dead", "\u00e9"], "/6/07\r"],
            [["phone", "\u00e4/7/06"], "\r"],
            [["ctrl+v", "\u00fc/8/05\t12/25/99\n"]],
            [["ctrl+shift+v", "\u00f6/9/\x1504\n"]],
            [["shift+insert", "\u00f1/10/03\n"]],
            [["drop", "\u00e7/12/01\t2/3/04\n"]],
            [["paste event", "\u00df/11/02\r\n1/1/01\rquit\r\n"]],
        ],
    },
    {
        name: "inserted text erased, with tabs and line ends, a cancelled composition, Ctrl+V on a Russian layout",
        steps: [
            [["insert", "6/11/0\u{1f600}"], "\x7f8\r"],
            [["insert", "6/11/08\t12/25/99\n"]],
            [["insert at once", "1/2/03\t4/5/06\n7/4/76\n"]],
            ["7/", ["cancel", "\u304b\u306a"], "4/76\r"],
            [["ctrl+v russian", "6/11/08\n"]],
            ["quit\r"],
        ],
    },
    {
        name: "Ctrl-W, Ctrl+Backspace, Ctrl-U, a pasted tab erased, a pasted DEL, a tab at the row's end " +
            "erased, a pasted colour, a line that starts with a character of no width, and Ctrl-C",
        steps: ["6/11/0x\x1708\r", "1/2/03 junk\b\x7f\r", "wrong 4/5/06\x157/4/76\r",
            [["paste event", "1/2/\t"], "\x7f03\r"], ["1/2/03", ["ctrl+h"], "\r"],
            [["paste event", "1/2/\x7f03\n"]], "1234567890123456789012345\t\x7fyz\r",
            [["paste event", "\x1b[31m1/2/03\n"]], [["paste event", "\u200b1/2/03\n"]], "12/2\x03"],
    },
    {
        name: "committed text re-composed: a word reconverted, and a phone's keyboard's word that Backspace reached",
        steps: [[["compose", "\u65e5\u672c"], ["recompose", ["\u65e5\u672c", "\u4e8c\u672c"]], "/4/08\r"],
            [["phone", "12/25/99 today \x7f"], ["recompose", ["today", "today"]], "\r"], "quit\r"],
    },
    {
        name: "text selected, copied by Ctrl+C and pasted",
        steps: ["6/11/08\r", [["copy", "11-6-08"], "\r"], "\x04"],
    },
    {
        name: "150 dates pasted in rows of tab-separated columns",
        steps: [[["ctrl+v", `${rows.join("\n")}\n`]], "\x04"],
        // A terminal echoes a paste this long as the program reads it, between
        // its answers; the page echoes it at once, before them. A screen
        // reader is told the start of the answers.
        pasted: `${rows.join("\n")}\n`,
        untold: true,
    },
    // Those that line.mjs gives the line discipline in node too.
    ...compositions,
];
// At a phone's width: a phone's keyboard (\x7f its Backspace, \x17 its
// word erased), also after the terminal has lost the focus and has it
// again; a line erased across the row where it wrapped; a tab pasted on a
// wrapped row and erased; a prompt written on the phone turned on its side,
// whole once the phone is turned back; a line that the phone, turned, shows
// again; and
// the button that ends the input.
const phone = {
    name: "a phone's keyboard, wrapped lines erased, the phone turned, and the button that ends the input",
    steps: [[["phone", "6/11/0x\x7f8"], "\r"], [["phone", "1/2/0x"], ["refocus"], ["phone", "\x7f3 junk\x17"], "\r"],
        ["a line long enough to wrap\x154/5/06\r"],
        ["1234567890123456789", ["paste event", "\t"], "\x7fab\r"],
        [["turn"], "6/11/08\r"], [["turn back"], "1/2/03\r"],
        ["a line long enough to wrap 7/4/7x", ["turn"], "\x7f6", ["end"]]],
};

// At a phone's width, where Linux's echo of its erase is not too long for
// it: a line longer than the screen, erased, then a long word answered. The
// terminal keeps the rows that left the screen: the screen is what must
// match.
const longline = {
    name: "a line longer than the screen, pasted and erased by Ctrl-U, and a long word",
    steps: [[["paste event", "1234567890".repeat(85)], "\x156/11/08\r"], `${"1234567890".repeat(6)}\r`, "quit\r"],
    view: true,
};

// On a machine under load, where a page's timers run late and the next key
// comes before them: compositions, cancelled, committed and of a dead key,
// each followed at once by keys, after inserted text that stays in the
// terminal's textarea.
const loaded = {
    name: "compositions followed at once by keys, the page's timers late as under load",
    steps: [[["insert", "6/11/08\n"]], ["7/", ["cancel", "\u304b\u306a"], "4/76\r"],
        [["compose", "\u65e5\u672c"], "/4/08\r"], [["dead", "\u00e9"], "/6/07\r"], "quit\r"],
};
const late = 100; // milliseconds that each timer of the page is late

// The same keys at a terminal: Ctrl+Backspace is Ctrl-W there, the button is
// two Ctrl-Ds, the phone turned is nothing (the page writes the line again
// over its rows, as wide as the terminal's new rows), and pasted text is typed with each line end as Enter and each
// other control character but a tab after a Ctrl-V, which makes it a
// character of the line.
// A composition over committed text is that text erased and the new typed.
const terminalways = { "end": "\x04\x04", "end key": "\x04\x04", "ctrl+h": "\b", "turn": "",
    "turn back": "", "refocus": "", "cancel": "" };
function terminalkeys(part) {
    if (typeof part === "string") {
        return part.replace(/\x08/g, "\x17");
    }
    const [way, text] = part;
    if (way === "recompose") {
        return composedkeys(...text);
    }
    if (way in terminalways) {
        return terminalways[way];
    }
    if (pastes.includes(way)) {
        return pastedkeys(text);
    }
    return text;
}
const pastes = ["ctrl+v", "ctrl+shift+v", "shift+insert", "paste event", "ctrl+v russian", "drop"];
function partsof(step) {
    return typeof step === "string" ? [step] : step;
}
// What a terminal shows for the steps, typed at the native program.
const answers = new Map();
function answer(steps) {
    const keys = steps.map((step) => partsof(step).map(terminalkeys).join(""));
    const key = JSON.stringify(keys);
    if (!answers.has(key)) {
        // console.py limits each of its waits, in its two runs of the keys,
        // to 20 seconds times the factor: this is only beyond all of them.
        const answered = JSON.parse(execFileSync("python3", [join(here, "console.py"), program,
            key], { encoding: "utf8", timeout: 2 * (keys.length + 2) * 20000 * slowness }));
        // The page shows the line again without echoing a ^R first.
        answered.screen = answered.screen.map((line) => line.replace(/\^R$/, ""));
        answers.set(key, answered);
    }
    return answers.get(key);
}

// The server answers for the folder under /dateforms/, and under /flaky/,
// where the first dateforms.wasm asked for is cut short.
let flakes = 1;
const server = await serve(folder, { flaky: (wasm) => (flakes-- > 0 ? wasm.subarray(0, 100) : wasm) });
const served = server.url();
const { check, close } = results();

// A page that fails the test on any request outside `base` and on any error
// of its scripts.
function open(browser, base, label) {
    return openof(browser, base, label, server.strays, limit, { record: false });
}

async function reads(page) {
    return page.evaluate(() => Number(document.documentElement.dataset.reads || 0));
}

// Waits until the program waits for input again, after `count` waits.
async function waitforread(page, count) {
    await page.waitForFunction((count) => {
        const state = document.documentElement.dataset;
        return state.state === "reading" && Number(state.reads) > count;
    }, {}, count);
}

async function chord(page, modifiers, key) {
    for (const modifier of modifiers) {
        await page.keyboard.down(modifier);
    }
    await page.keyboard.press(key);
    for (const modifier of modifiers.reverse()) {
        await page.keyboard.up(modifier);
    }
}

async function cdp(page, work) {
    const session = await page.createCDPSession();
    try {
        await work(session);
    } finally {
        await session.detach();
    }
}

const pause = (milliseconds) => new Promise((wait) => setTimeout(wait, milliseconds));

// Keys as a keyboard sends them. A letter beyond ASCII is a key of a layout
// that has it, in Chromium, where puppeteer would insert it as text.
const controls = { "\t": ["Tab"], "\x7f": ["Backspace"], "\r": ["Enter"], "\x04": ["Control", "KeyD"],
    "\x15": ["Control", "KeyU"], "\x17": ["Control", "KeyW"], "\b": ["Control", "Backspace"],
    "\x03": ["Control", "KeyC"] };
async function typekeys(page, keys) {
    for (const key of keys) {
        if (controls[key]) {
            const chord_ = controls[key];
            await chord(page, chord_.slice(0, -1), chord_[chord_.length - 1]);
        } else if (key > "\x7f" && page.browser().protocol === "cdp") {
            await cdp(page, async (session) => {
                for (const type of ["keyDown", "keyUp"]) {
                    await session.send("Input.dispatchKeyEvent",
                        { type, key, text: key, unmodifiedText: key });
                }
            });
        } else {
            await page.keyboard.type(key);
        }
    }
}

// Puts text on the clipboard as a person does: selected in a text field of
// another page and copied with Ctrl+C.
async function clip(page, text) {
    const other = await page.browser().newPage();
    await other.evaluate((text) => {
        const field = document.createElement("textarea");
        field.value = text;
        document.body.append(field);
        field.select();
    }, text);
    await chord(other, ["Control"], "KeyC");
    await other.close();
    await page.bringToFront();
    await page.evaluate(() => window.dateformsTerminal.focus());
}

// The ways of giving text other than keys; the ones that need Chromium's
// DevTools protocol (text inserted at once, compositions, dead keys, key 229,
// a key's letter of another layout) have none in Firefox through WebDriver
// BiDi.
const ways = {
    // Insert-text, a character at a time: Chromium's Input.insertText, and in
    // Firefox what puppeteer offers for it, an insertText command.
    async insert(page, text) {
        for (const character of text) {
            await page.keyboard.sendCharacter(character);
        }
    },
    // Insert-text, all at once.
    async "insert at once"(page, text) {
        await page.keyboard.sendCharacter(text);
    },
    // An input method's composition, as it grows, then committed. While it
    // is made, its text is shown at the terminal's cursor.
    async compose(page, text) {
        await cdp(page, async (session) => {
            for (let length = 1; length <= text.length; length += 1) {
                await session.send("Input.imeSetComposition", { text: text.slice(0, length),
                    selectionStart: length, selectionEnd: length });
            }
            const shown = await page.evaluate(() => {
                const term = window.dateformsTerminal;
                const view = document.querySelector(".composition-view");
                const box = view.getBoundingClientRect();
                const screen = document.querySelector(".xterm-screen").getBoundingClientRect();
                const cell = { width: screen.width / term.cols, height: screen.height / term.rows };
                const cursor = { left: screen.left + term.buffer.active.cursorX * cell.width,
                    top: screen.top + term.buffer.active.cursorY * cell.height };
                const there = box.width > 0 && Math.abs(box.left - cursor.left) < cell.width / 2 &&
                    Math.abs(box.top - cursor.top) < cell.height / 2;
                return there ? view.textContent : null;
            });
            if (shown !== text) {
                throw new Error(`the composition being made shows ${JSON.stringify(shown)} at the cursor`);
            }
            await session.send("Input.insertText", { text });
        });
    },
    // A composition that starts over the committed text `old` at the end of
    // the terminal's textarea, as a phone's keyboard re-composes a word that
    // Backspace reaches and an input method reconverts one, then committed
    // as `text`.
    async recompose(page, [old, text]) {
        const end = await page.evaluate(() => document.activeElement.value.length);
        await cdp(page, async (session) => {
            await session.send("Input.imeSetComposition", { text: old, selectionStart: old.length,
                selectionEnd: old.length, replacementStart: end - old.length, replacementEnd: end });
            await session.send("Input.imeSetComposition", { text, selectionStart: text.length,
                selectionEnd: text.length });
            await session.send("Input.insertText", { text });
        });
    },
    // An input method's composition, as it grows, then cancelled.
    async cancel(page, text) {
        await cdp(page, async (session) => {
            for (let length = 1; length <= text.length; length += 1) {
                await session.send("Input.imeSetComposition", { text: text.slice(0, length),
                    selectionStart: length, selectionEnd: length });
            }
            await session.send("Input.imeSetComposition", { text: "", selectionStart: 0,
                selectionEnd: 0 });
        });
    },
    // A dead key (´) and then the letter, as the layout's composition of them.
    async dead(page, text) {
        await cdp(page, async (session) => {
            const key = { key: "Dead", code: "Quote", windowsVirtualKeyCode: 222 };
            await session.send("Input.dispatchKeyEvent", { type: "keyDown", ...key });
            await session.send("Input.imeSetComposition",
                { text: "\u00b4", selectionStart: 1, selectionEnd: 1 });
            await session.send("Input.dispatchKeyEvent", { type: "keyUp", ...key });
            await session.send("Input.insertText", { text });
        });
    },
    // A phone's keyboard: each key is key 229, its text inserted, at a
    // person's pace; its Backspace (\x7f) deletes what it inserted, and its
    // word erase (\x17) the word before.
    async phone(page, text) {
        await cdp(page, async (session) => {
            const key = { key: "Unidentified", windowsVirtualKeyCode: 229 };
            const erases = { "\x7f": "deleteBackward", "\x17": "deleteWordBackward" };
            for (const character of text) {
                const erase = erases[character] ? { commands: [erases[character]] } : {};
                await session.send("Input.dispatchKeyEvent", { type: "keyDown", ...key, ...erase });
                if (!erases[character]) {
                    await session.send("Input.insertText", { text: character });
                }
                await session.send("Input.dispatchKeyEvent", { type: "keyUp", ...key });
                await pause(60);
            }
        });
    },
    async "ctrl+v"(page, text) {
        await clip(page, text);
        await chord(page, ["Control"], "KeyV");
    },
    // Ctrl+V where the key's letter is the Russian layout's "м".
    async "ctrl+v russian"(page, text) {
        await clip(page, text);
        await cdp(page, async (session) => {
            const key = { key: "\u043c", code: "KeyV", windowsVirtualKeyCode: 86, modifiers: 2 };
            await session.send("Input.dispatchKeyEvent", { type: "rawKeyDown", key: "Control",
                code: "ControlLeft", windowsVirtualKeyCode: 17, modifiers: 2 });
            await session.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...key });
            await session.send("Input.dispatchKeyEvent", { type: "keyUp", ...key });
            await session.send("Input.dispatchKeyEvent", { type: "keyUp", key: "Control",
                code: "ControlLeft", windowsVirtualKeyCode: 17 });
        });
    },
    async "ctrl+h"(page) {
        await chord(page, ["Control"], "KeyH");
    },
    async "ctrl+shift+v"(page, text) {
        await clip(page, text);
        await chord(page, ["Control", "Shift"], "KeyV");
    },
    async "shift+insert"(page, text) {
        await clip(page, text);
        await chord(page, ["Shift"], "Insert");
    },
    // A paste event, as a menu's Paste gives it, which keeps any line end.
    async "paste event"(page, text) {
        await page.evaluate((text) => {
            // Firefox keeps the event's own data, which is filled here.
            const event = new ClipboardEvent("paste",
                { clipboardData: new DataTransfer(), bubbles: true, cancelable: true });
            event.clipboardData.setData("text/plain", text);
            document.activeElement.dispatchEvent(event);
        }, text);
    },
    // Text dragged from elsewhere and dropped on the terminal.
    async drop(page, text) {
        await page.evaluate((text) => {
            const dataTransfer = new DataTransfer();
            dataTransfer.setData("text/plain", text);
            document.querySelector(".xterm-screen").dispatchEvent(new DragEvent("drop",
                { dataTransfer, bubbles: true, cancelable: true }));
        }, text);
    },
    // The first text on the terminal that is `text` is selected, copied by
    // Ctrl+C and pasted by Ctrl+V.
    async copy(page, text) {
        await page.evaluate((text) => {
            const term = window.dateformsTerminal;
            const buffer = term.buffer.active;
            for (let row = 0; row < buffer.length; row += 1) {
                const column = buffer.getLine(row).translateToString(true).indexOf(text);
                if (column >= 0) {
                    term.select(column, row, text.length);
                    return;
                }
            }
        }, text);
        await chord(page, ["Control"], "KeyC");
        await chord(page, ["Control"], "KeyV");
    },
    // The terminal loses the focus and is tapped again.
    async refocus(page) {
        await page.evaluate(() => document.activeElement.blur());
        await page.tap(".xterm-screen");
    },
    // The phone turned on its side, and its terminal given more columns.
    async turn(page) {
        const cols = await page.evaluate(() => window.dateformsTerminal.cols);
        const { width, height } = page.viewport();
        await page.setViewport({ ...page.viewport(), width: height, height: width, isLandscape: true });
        await page.waitForFunction((cols) => window.dateformsTerminal.cols > cols, {}, cols);
    },
    // The phone turned upright again, and its terminal given fewer columns.
    async "turn back"(page) {
        const cols = await page.evaluate(() => window.dateformsTerminal.cols);
        const { width, height } = page.viewport();
        await page.setViewport({ ...page.viewport(), width: height, height: width, isLandscape: false });
        await page.waitForFunction((cols) => window.dateformsTerminal.cols < cols, {}, cols);
    },
    // The button that ends the input, reached by Escape and Shift+Tab, the
    // way out that the page gives beside the terminal, and pressed by Enter.
    async "end key"(page) {
        await page.keyboard.press("Escape");
        await chord(page, ["Shift"], "Tab");
        await page.keyboard.press("Enter");
    },
    // The button that ends the input: tapped, on a page with touch.
    async end(page) {
        if (page.viewport() && page.viewport().hasTouch) {
            await page.tap("#endinput");
        } else {
            await page.click("#endinput");
        }
    },
};
const cdponly = ["insert at once", "compose", "recompose", "cancel", "dead", "phone", "ctrl+v russian"];

// The steps that the browser has a way to give, and the ways it has none for.
function given(steps, page) {
    const cannot = (part) => typeof part !== "string" && cdponly.includes(part[0]) &&
        page.browser().protocol !== "cdp";
    const missing = new Set(steps.flatMap(partsof).filter(cannot).map((part) => part[0]));
    return { steps: steps.filter((step) => !partsof(step).some(cannot)), missing: [...missing] };
}

async function give(page, step) {
    for (const part of partsof(step)) {
        if (typeof part === "string") {
            await typekeys(page, part);
        } else {
            await ways[part[0]](page, part[1]);
        }
    }
}

// What the page tells a screen reader, in its live region, and that its
// input is named.
function told(page) {
    return page.evaluate(() => ({ text: document.getElementById("spoken").textContent,
        name: document.querySelector(".xterm-helper-textarea").getAttribute("aria-label") }));
}

// The dialogue that the button Save the dialogue saves: the file's name and
// text, from the link that the page makes for it (which is not followed),
// once the page has made the text.
function saved(page) {
    return page.evaluate(async () => {
        const link = await new Promise((made) => {
            const follow = HTMLAnchorElement.prototype.click;
            HTMLAnchorElement.prototype.click = function () {
                HTMLAnchorElement.prototype.click = follow;
                made(this);
            };
            document.getElementById("save").click();
        });
        return { name: link.download, text: await (await fetch(link.href)).text() };
    });
}

// The lines on the terminal's screen, its wrapped rows joined.
function inview(page) {
    return page.evaluate(() => {
        const term = window.dateformsTerminal;
        const buffer = term.buffer.active;
        const lines = [];
        for (let row = buffer.viewportY; row < buffer.viewportY + term.rows; row += 1) {
            const line = buffer.getLine(row);
            if (line.isWrapped && lines.length > 0) {
                lines[lines.length - 1] += line.translateToString(true);
            } else {
                lines.push(line.translateToString(true));
            }
        }
        while (lines.length > 0 && lines[lines.length - 1] === "") {
            lines.pop();
        }
        return lines.map((line) => line.trimEnd());
    });
}

// The terminal's lines, then the page's line on how the program ended.
function expected(screenlines, status) {
    const lines = screenlines.slice();
    while (lines.length > 0 && lines[lines.length - 1] === "") {
        lines.pop();
    }
    return [...lines, `dateforms ended with status ${status}. Press Enter to start it again.`];
}

// A line as a terminal of 80 columns shows it, its rows joined: each tab as
// spaces to the next multiple of 8, or to its row's last column.
function tabsexpanded(line) {
    let shown = "";
    for (const character of line) {
        const next = shown.length + 8 - shown.length % 8;
        shown += character === "\t" ? " ".repeat((next % 80 === 0 ? Math.max(next - 1, shown.length) : next) -
            shown.length) : character;
    }
    return shown.trimEnd();
}

function difference(want, got) {
    return `expected:\n${want.join("\n")}\ngot:\n${got.join("\n")}`;
}

// Gives one dialogue to a page whose program has just started, and checks
// the terminal, what a screen reader is told, the status line and the saved
// dialogue when it has ended.
async function converse(page, dialogue, label) {
    const { steps, missing } = given(dialogue.steps, page);
    if (missing.length > 0) {
        console.log(`${label}: no way to send ${missing.join(", ")} here: left out of ` +
            `"${dialogue.name}"`);
    }
    const answered = { ...answer(steps) };
    let shown = answered.screen;
    if (dialogue.pasted) {
        const prompt = answered.said.indexOf(": ") + 2;
        shown = (answered.said.slice(0, prompt) + dialogue.pasted + answered.said.slice(prompt))
            .split("\n").map(tabsexpanded);
        answered.screen = null;
    }
    // The wait in which the program is now counts as a new one.
    let count = await reads(page) - 1;
    let doing = "";
    try {
        for (const step of steps) {
            doing = `waiting for a read before giving ${JSON.stringify(step)}`;
            await waitforread(page, count);
            count = await reads(page);
            doing = `giving ${JSON.stringify(step)}`;
            await give(page, step);
        }
        doing = "waiting for the program's end";
        await page.waitForFunction(() => document.documentElement.dataset.state === "ended");
    } catch (error) {
        const state = await page.evaluate(() => JSON.stringify(document.documentElement.dataset));
        throw new Error(`${error.message}, ${doing} (${state}); the terminal shows:\n` +
            (await screen(page)).join("\n"));
    }
    if (answered.screen) {
        let want = expected(answered.screen, answered.status);
        let got = await screen(page);
        if (dialogue.view) {
            got = await inview(page);
            want = want.slice(-got.length);
        }
        check(`${label}: ${dialogue.name}`, JSON.stringify(got) === JSON.stringify(want),
            difference(want, got));
    }
    // The page's log of the output breaks a long word: the page keeps its width.
    const widths = await page.evaluate(() => [document.documentElement.scrollWidth, innerWidth]);
    check(`${label}: ${dialogue.name}: nothing scrolls sideways`, widths[0] <= widths[1], JSON.stringify(widths));
    const status = await page.$eval("#status", (element) => element.textContent);
    check(`${label}: the status line says how the program ended`,
        status === `dateforms ended with status ${answered.status}.`, status);
    // Of a long answer, a screen reader is told the start and that there is more.
    const { text, name } = await told(page);
    const more = "\nThere is more: the button Save the dialogue keeps it all.";
    const start = text.slice(0, text.indexOf(more));
    check(`${label}: a screen reader is told what the program wrote, and the input's name`,
        (dialogue.untold ? text.includes(more) && answered.said.startsWith(start) &&
            start.split("\n").length < 30 : text === answered.said) && Boolean(name),
        `expected:\n${answered.said}\ngot:\n${text}\nname: ${name}`);
    const file = await saved(page) || {};
    const want = `${expected(shown, answered.status).join("\n")}\n`;
    let at = 0;
    while (at < want.length && file.text && want[at] === file.text[at]) {
        at += 1;
    }
    check(`${label}: the dialogue saved as dateforms.txt is the terminal's text`,
        file.name === "dateforms.txt" && file.text === want,
        `${file.name}, from character ${at} on: expected\n` +
        `${JSON.stringify(want.slice(at, at + 300))}\ngot\n` +
        `${JSON.stringify((file.text || "").slice(at, at + 300))}`);
    const focus = await page.evaluate(() => document.activeElement.id ||
        document.activeElement.className);
    check(`${label}: the focus is on the terminal or the button that starts it again`,
        ["xterm-helper-textarea", "restart"].includes(focus), focus);
}

// Run in the page before its scripts: every timer runs `late` milliseconds
// after it is due.
function lateTimers(late) {
    const onTime = window.setTimeout;
    window.setTimeout = (handler, delay = 0, ...rest) => onTime(handler, Number(delay) + late, ...rest);
}

async function started(page) {
    await page.waitForFunction(() => document.documentElement.dataset.state === "reading");
}

// At phones' widths, 360 and 430 CSS pixels, with touch: the terminal's
// columns fit its box and nothing scrolls sideways, a tap on the terminal
// gives it the focus (which opens a phone's keyboard), and a dialogue is
// typed on a phone's keyboard. Firefox is given the width.
const phones = [{ name: "Galaxy S8", width: 360, height: 740 },
    { name: "iPhone 15 Pro Max", width: 430, height: 932 }];
// Gives the page a phone's screen.
async function asphone(page, { name, width, height }) {
    if (page.browser().protocol === "cdp") {
        await page.emulate(KnownDevices[name]);
    } else {
        await page.setViewport({ width, height, hasTouch: true, isMobile: true });
    }
}
async function onphones(browser, label) {
    const shots = process.env.DATEFORMS_SCREENSHOTS;
    for (const device of phones) {
        const { width } = device;
        const page = await open(browser, served, label);
        await asphone(page, device);
        await page.goto(`${served}index.html`);
        await started(page);
        const at = `${label} at ${width} pixels`;
        const fit = await page.evaluate(() => {
            const box = document.getElementById("terminal");
            const room = box.getBoundingClientRect();
            const screen = box.querySelector(".xterm-screen").getBoundingClientRect();
            const root = document.documentElement;
            return { width: innerWidth, cols: window.dateformsTerminal.cols,
                inside: screen.left >= room.left && screen.right <= room.right,
                sideways: root.scrollWidth > root.clientWidth || box.scrollWidth > box.clientWidth };
        });
        check(`${at}: the terminal's ${fit.cols} columns fit its box, and nothing scrolls sideways`,
            fit.width === width && fit.cols < 80 && fit.inside && !fit.sideways, JSON.stringify(fit));
        // The buttons are on the screen at load, each tall enough for a finger.
        const buttons = await page.$$eval("button", (all) => all.map((button) => {
            const box = button.getBoundingClientRect();
            return { id: button.id, height: box.height, bottom: box.bottom, screen: innerHeight };
        }));
        check(`${at}: the buttons are on the screen at load, 44 pixels tall at least`,
            buttons.length === 3 && buttons.every((button) => button.height >= 44 &&
                button.bottom <= button.screen), JSON.stringify(buttons));
        await page.evaluate(() => document.activeElement.blur());
        if (page.viewport().hasTouch) {
            await page.tap(".xterm-screen");
        } else {
            await page.click(".xterm-screen");
        }
        const focus = await page.evaluate(() => document.activeElement.className);
        check(`${at}: a tap on the terminal gives it the focus`,
            focus === "xterm-helper-textarea", focus);
        await converse(page, phone, at);
        await asphone(page, device);
        if (width === phones[0].width) {
            await page.waitForFunction((cols) => window.dateformsTerminal.cols === cols, {}, fit.cols);
            await page.keyboard.press("Enter");
            await started(page);
            await converse(page, longline, at);
        }
        if (shots) {
            await page.screenshot({ path: join(shots, `${label.split(" ")[0]}-${width}.png`) });
        }
        await page.close();
    }
}

async function tryin(browser, label) {
    const page = await open(browser, served, label);
    await page.goto(`${served}index.html`);
    await started(page);
    const focus = () => page.evaluate(() => document.activeElement.id ||
        document.activeElement.className);
    check(`${label}: the terminal has the focus`,
        (await focus()) === "xterm-helper-textarea", await focus());
    await converse(page, dialogues[0], label);

    // Escape and Shift+Tab leave the terminal for the button, which starts
    // it again.
    await page.keyboard.press("Escape");
    await chord(page, ["Shift"], "Tab");
    check(`${label}: Escape and Shift+Tab move to the button`, (await focus()) === "restart",
        await focus());
    await page.keyboard.press("Enter");
    await started(page);
    check(`${label}: the button starts the program again, in the focused terminal`,
        (await focus()) === "xterm-helper-textarea", await focus());
    await converse(page, dialogues[1], label);

    // Enter in the terminal starts it again, too.
    for (const dialogue of dialogues.slice(2)) {
        if (given(dialogue.steps, page).steps.length === 0) {
            console.log(`${label}: no way to send "${dialogue.name}" here`);
            continue;
        }
        await page.keyboard.press("Enter");
        await started(page);
        await converse(page, dialogue, label);
    }
    // Closing the page with a dialogue on it asks first.
    const asked = new Promise((resolve) => {
        page.once("dialog", async (dialog) => {
            resolve(dialog.type());
            await dialog.accept();
        });
        page.once("close", () => resolve("no question"));
    });
    await page.close({ runBeforeUnload: true });
    const question = await asked;
    check(`${label}: closing the page with a dialogue on it asks first`,
        question === "beforeunload", question);

    const loadedpage = await open(browser, served, label);
    await loadedpage.evaluateOnNewDocument(lateTimers, late);
    await loadedpage.goto(`${served}index.html`);
    await started(loadedpage);
    await converse(loadedpage, loaded, `${label}, its timers late`);
    await loadedpage.close();

    await onphones(browser, label);

    // Opened from the disk.
    const disk = pathToFileURL(join(folder, "index.html")).href;
    const diskpage = await open(browser, pathToFileURL(folder).href + "/", `${label} (disk)`);
    await diskpage.goto(disk);
    await started(diskpage);
    await converse(diskpage, dialogues[0], `${label}, from the disk`);
    await diskpage.close();

    // A program that failed to load is loaded again at the next start.
    const flaky = await open(browser, served.replace("/dateforms/", "/flaky/"), `${label} (flaky)`);
    flakes = 1;
    await flaky.goto(`${served.replace("/dateforms/", "/flaky/")}index.html`);
    await flaky.waitForFunction(() => document.documentElement.dataset.state === "ended");
    const failed = await flaky.$eval("#status", (element) => element.textContent);
    await flaky.keyboard.press("Enter");
    await flaky.waitForFunction(() => document.documentElement.dataset.state !== "running");
    const again = await flaky.evaluate(() => document.documentElement.dataset.state);
    check(`${label}: a program that failed to load says so, and loads at the next start`,
        failed.startsWith("dateforms could not be loaded (") && again === "reading",
        `${failed} then ${again}`);
    await flaky.close();

    // Without xterm.js the page says that it has no terminal.
    const bare = await open(browser, served, `${label} (no xterm.js)`);
    await bare.evaluateOnNewDocument(() => Object.defineProperty(window, "Terminal",
        { get: () => undefined, set: () => {} }));
    await bare.goto(`${served}index.html`);
    const notice = await bare.evaluate(() => ({ status: document.getElementById("status").textContent,
        save: document.getElementById("save").disabled }));
    check(`${label}: without xterm.js the page says so, and offers no button`,
        notice.status.includes("xterm.js") && notice.save, JSON.stringify(notice));
    await bare.close();

    {
        const times = [];
        for (let load = 0; load < loads; load += 1) {
            const timed = await open(browser, served, label);
            await timed.goto(`${served}index.html`);
            await started(timed);
            times.push(await timed.evaluate(() => window.dateformsFirstOutput));
            await timed.close();
        }
        times.sort((a, b) => a - b);
        console.log(`time to the first prompt in ${label}, headless: median ` +
            `${times[Math.floor(loads / 2)].toFixed(0)} ms of ${loads} loads ` +
            `(${times.map((time) => time.toFixed(0)).join(", ")} ms)`);
    }
}

await inbrowsers(browsers, server, limit, check, "the page could be tried", tryin);
// The page's files, as web/files lists them (tests/web/run copies it here).
const sizes = readFileSync(join(here, "files"), "utf8").split("\n")
    .filter((name) => name !== "" && !name.startsWith("#"))
    .map((name) => `${name} ${statSync(join(folder, name)).size}`);
console.log(`the page's files, in bytes: ${sizes.join(", ")}`);
process.exit(close(browsers.length > 0));
