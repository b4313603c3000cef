// Tries dateforms' web page in real browsers, headless, through
// puppeteer-core: the system's own Chromium and Firefox, no browser of its
// own. The page's folder is served on 127.0.0.1 by a small server of the
// test's, and opened from the disk too. Dialogues are typed at the page's
// terminal from the keyboard alone, and what the terminal then holds must be
// what a terminal shows for the same keys typed at the native program
// (console.py), followed by the page's line on how the program ended. Any
// request outside the page's folder fails the test.
//
//     node page.mjs FOLDER PROGRAM BROWSER=PATH...
//
// BROWSER is chromium or firefox. The time from the start of the page's load
// to the first prompt is measured over several loads in each.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

const [folderArgument, program, ...browsers] = process.argv.slice(2);
const folder = resolve(folderArgument);
const here = new URL(".", import.meta.url).pathname;
const limit = 20000; // milliseconds for any one wait
const loads = 5; // page loads for the time to the first prompt

// Each dialogue is a list of steps, each typed when the program waits for
// input: \x7f is Backspace, \r is Enter and \x04 is Ctrl-D.
const dialogues = [
    {
        name: "dates, a Backspace, two words on a line, and quit",
        keys: ["6/11/08\r", "10/3/2\x7f07\r", "7/4/76 13/1/99\r", "quit\r"],
    },
    {
        name: "letters beyond ASCII, a word ended by Ctrl-D, then the end of the input",
        keys: ["12/25/99\r", "3/\u00e4\u20ac/08\r", "5/5/55\x04", "\x04"],
    },
    { name: "the end of the input at once", keys: ["\x04"] },
];
for (const dialogue of dialogues) {
    const answer = execFileSync("python3", [join(here, "console.py"), program,
        JSON.stringify(dialogue.keys)], { encoding: "utf8", timeout: 60000 });
    Object.assign(dialogue, JSON.parse(answer));
}

// The server answers for the folder under /dateforms/ alone; it notes any
// other path that it is asked for.
const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript",
    ".css": "text/css", ".wasm": "application/wasm" };
const strays = [];
const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    const name = path.startsWith("/dateforms/") ? path.slice("/dateforms/".length) : null;
    let body = null;
    if (name !== null && !name.includes("..")) {
        try {
            body = readFileSync(join(folder, name || "index.html"));
        } catch {
            body = null;
        }
    }
    if (body === null) {
        strays.push(`the server was asked for ${path}`);
        response.writeHead(404).end();
        return;
    }
    response.writeHead(200, { "Content-Type": types[extname(name || ".html")] ||
        "application/octet-stream" }).end(body);
});
await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
const served = `http://127.0.0.1:${server.address().port}/dateforms/`;

let failures = 0;
let passes = 0;
function check(what, good, detail = "") {
    if (good) {
        passes += 1;
        console.log(`ok: ${what}`);
    } else {
        failures += 1;
        console.log(`FAILED: ${what}${detail ? `\n${detail}` : ""}`);
    }
}

function launch(kind, executablePath, profile) {
    if (kind === "firefox") {
        return puppeteer.launch({ browser: "firefox", executablePath, headless: true,
            userDataDir: profile, timeout: limit * 3 });
    }
    const args = ["--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync"];
    // Chromium's sandbox cannot be had as root.
    if (process.getuid() === 0) {
        args.push("--no-sandbox");
    }
    return puppeteer.launch({ browser: "chrome", executablePath, headless: true,
        userDataDir: profile, args, timeout: limit * 3 });
}

// A page that fails the test on any request outside `base` (data: URLs are
// no requests) and on any error of its scripts.
async function open(browser, base, label) {
    const page = await browser.newPage();
    page.setDefaultTimeout(limit);
    await page.setRequestInterception(true);
    page.on("request", (request) => {
        const url = request.url();
        if (url.startsWith(base) || url.startsWith("data:")) {
            request.continue();
        } else {
            strays.push(`${label} asked for ${url}`);
            request.abort();
        }
    });
    page.on("pageerror", (error) => strays.push(`${label}: ${error.message}`));
    page.on("console", (message) => {
        if (message.type() === "error") {
            strays.push(`${label} logged: ${message.text()}`);
        }
    });
    return page;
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

// A letter beyond ASCII is typed as a keyboard whose layout has it types it
// (a key that gives the letter): puppeteer would insert it as text in
// Chromium, as an input method does, which xterm's screen-reader mode leaves
// to the screen reader.
async function typekeys(page, keys) {
    for (const key of keys) {
        if (key > "\x7f" && page.browser().protocol === "cdp") {
            const session = await page.createCDPSession();
            for (const type of ["keyDown", "keyUp"]) {
                await session.send("Input.dispatchKeyEvent",
                    { type, key, text: key, unmodifiedText: key });
            }
            await session.detach();
        } else if (key === "\x7f") {
            await page.keyboard.press("Backspace");
        } else if (key === "\r") {
            await page.keyboard.press("Enter");
        } else if (key === "\x04") {
            await page.keyboard.down("Control");
            await page.keyboard.press("KeyD");
            await page.keyboard.up("Control");
        } else {
            await page.keyboard.type(key);
        }
    }
}

// The terminal's lines, the wrapped ones joined, without trailing spaces
// and without the empty lines at the end.
async function screen(page) {
    return page.evaluate(() => {
        const buffer = window.dateformsTerminal.buffer.active;
        const lines = [];
        for (let row = 0; row < buffer.length; row += 1) {
            const line = buffer.getLine(row);
            const text = line.translateToString(true);
            if (line.isWrapped && lines.length > 0) {
                lines[lines.length - 1] += text;
            } else {
                lines.push(text);
            }
        }
        while (lines.length > 0 && lines[lines.length - 1] === "") {
            lines.pop();
        }
        return lines.map((line) => line.trimEnd());
    });
}

// What a screen reader is given: the rows of the terminal's accessibility
// tree, against the rows of the terminal on view.
function readable(page) {
    return page.evaluate(() => {
        const term = window.dateformsTerminal;
        const buffer = term.buffer.active;
        const shown = [];
        for (let row = 0; row < term.rows; row += 1) {
            const line = buffer.getLine(buffer.viewportY + row);
            shown.push(line ? line.translateToString(true).trimEnd() : "");
        }
        const tree = document.querySelector(".xterm-accessibility-tree");
        const rows = tree ? [...tree.children].map((row) => row.textContent.trimEnd()) : [];
        return { shown, rows: rows.slice(0, term.rows) };
    });
}

function expected(dialogue) {
    const lines = dialogue.screen.slice();
    while (lines.length > 0 && lines[lines.length - 1] === "") {
        lines.pop();
    }
    return [...lines,
        `dateforms ended with status ${dialogue.status}. Press Enter to start it again.`];
}

function difference(want, got) {
    return `expected:\n${want.join("\n")}\ngot:\n${got.join("\n")}`;
}

// Types one dialogue into a page whose program has just started, and
// checks the terminal and what a screen reader reads when it has ended.
async function converse(page, dialogue, label) {
    // The wait in which the program is now counts as a new one.
    let count = await reads(page) - 1;
    let step = "";
    try {
        for (const keys of dialogue.keys) {
            step = `waiting for a read before typing ${JSON.stringify(keys)}`;
            await waitforread(page, count);
            count = await reads(page);
            await typekeys(page, keys);
        }
        step = "waiting for the program's end";
        await page.waitForFunction(() => document.documentElement.dataset.state === "ended");
    } catch (error) {
        const state = await page.evaluate(() => JSON.stringify(document.documentElement.dataset));
        throw new Error(`${error.message}, ${step} (${state}); the terminal shows:\n` +
            (await screen(page)).join("\n"));
    }
    const want = expected(dialogue);
    const got = await screen(page);
    check(`${label}: ${dialogue.name}`, JSON.stringify(got) === JSON.stringify(want),
        difference(want, got));
    // The tree follows the terminal a moment later.
    const same = ({ shown, rows }) => JSON.stringify(shown) === JSON.stringify(rows);
    let tree = await readable(page);
    for (const start = Date.now(); !same(tree) && Date.now() - start < limit;) {
        await new Promise((wait) => setTimeout(wait, 50));
        tree = await readable(page);
    }
    check(`${label}: a screen reader reads the terminal's rows`, same(tree),
        difference(tree.shown, tree.rows));
    const status = await page.$eval("#status", (element) => element.textContent);
    check(`${label}: the status line says how the program ended`,
        status === `dateforms ended with status ${dialogue.status}.`, status);
}

async function started(page) {
    await page.waitForFunction(() => document.documentElement.dataset.state === "reading");
}

async function tryin(kind, executablePath) {
    const profile = mkdtempSync(join(tmpdir(), `dateforms-${kind}-`));
    const browser = await launch(kind, executablePath, profile);
    const label = `${kind} ${await browser.version()}`;
    try {
        const page = await open(browser, served, label);
        await page.goto(`${served}index.html`);
        await started(page);
        const focus = () => page.evaluate(() => document.activeElement.id ||
            document.activeElement.className);
        check(`${label}: the terminal has the focus`,
            (await focus()) === "xterm-helper-textarea", await focus());
        await converse(page, dialogues[0], label);

        // Tab leaves the terminal for the button, which starts it again.
        await page.keyboard.press("Tab");
        check(`${label}: Tab moves to the button`, (await focus()) === "restart", await focus());
        await page.keyboard.press("Enter");
        await started(page);
        check(`${label}: the button starts the program again, in the focused terminal`,
            (await focus()) === "xterm-helper-textarea", await focus());
        await converse(page, dialogues[1], label);

        // Enter in the terminal starts it again, too.
        await page.keyboard.press("Enter");
        await started(page);
        await converse(page, dialogues[2], label);
        await page.close();

        // Opened from the disk.
        const disk = pathToFileURL(join(folder, "index.html")).href;
        const diskpage = await open(browser, pathToFileURL(folder).href + "/", `${label} (disk)`);
        await diskpage.goto(disk);
        await started(diskpage);
        await converse(diskpage, dialogues[0], `${label}, from the disk`);
        await diskpage.close();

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
    } finally {
        await browser.close();
        rmSync(profile, { recursive: true, force: true });
    }
}

try {
    for (const named of browsers) {
        const [kind, path] = named.split("=");
        try {
            await tryin(kind, path);
        } catch (error) {
            check(`${kind}: the page could be tried`, false, String(error.stack || error));
        }
    }
} finally {
    server.close();
}
check("no request went outside the page's folder, and no script failed",
    strays.length === 0, strays.join("\n"));
const sizes = ["index.html", "console.js", "xterm.js", "xterm.css", "wasi-shim.js",
    "dateforms.wasm", "dateforms.wasm.js", "NOTICES", "LICENSE"]
    .map((name) => `${name} ${statSync(join(folder, name)).size}`);
console.log(`the page's files, in bytes: ${sizes.join(", ")}`);
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 && browsers.length > 0 ? 0 : 1);
