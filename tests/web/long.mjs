// Long words pasted at dateforms' web page, in the system's own Chromium and
// Firefox, headless: each word, with dates after it in the same paste, must
// get the bytes that PROGRAM, the native program, writes for the same input,
// and the terminal must show the answers to the dates after it; the program
// then waits for more, as Asyncify unwinds it, and ends at quit. With the
// page's memory held to a limit (its module served with a maximum), a word
// that does not fit ends the program with its own line and status 1, never a
// trap.
//
//     node long.mjs FOLDER PROGRAM BROWSER=PATH...
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { inbrowsers, open, paste, results, screen, serve, slowness, state, summary, written } from "./harness.mjs";
import { withmemorylimit } from "./wasm-memory.mjs";

const [folderArgument, program, ...browsers] = process.argv.slice(2);
const folder = resolve(folderArgument);
const limit = 20000 * slowness; // milliseconds for any one wait, and as much again for each MiB pasted
const mib = 1 << 20;

// The words pasted, each of digits alone, as the longest field of a date
// would be: the page must answer words of 1 MiB and of 16 MiB, whose answers
// are more than xterm holds unparsed. 16 KiB is the size that first stopped
// the program when the allocator could hand out the memory that Asyncify
// unwinds into.
const words = [16 * 1024, 1 * mib, 16 * mib];
// With the page's memory held to `memory` bytes, a word of `bytes` does not fit.
const capped = { memory: 512 * 1024, bytes: 256 * 1024 };
// The dates pasted with each word; the program then waits for more, and is
// given quit in another paste.
const after = "6/11/08 12/25/99\n";
// The prompt, as the model of the tool's rules gives it to every test
// (tests/web/run puts its header beside this file).
const model = readFileSync(new URL("model.hpp", import.meta.url), "utf8");
const prompt = JSON.parse(model.match(/\bprompt = ("[^"\\]*");/)[1]);

const word = (bytes) => "0123456789".repeat(Math.ceil(bytes / 10)).slice(0, bytes);
const size = (bytes) => (bytes >= mib ? `${bytes / mib} MiB` : `${bytes / 1024} KiB`);

function same(want, got) {
    return want.length === got.length && want.sha256 === got.sha256;
}

function difference(want, got) {
    const show = (summary) => `${summary.length} bytes, starting ${JSON.stringify(summary.head)}, ` +
        `ending ${JSON.stringify(summary.tail)}`;
    return `expected: ${show(want)}\ngot: ${show(got)}`;
}

// Waits until the program has ended, saying where it stood if it does not.
async function ended(page, bytes) {
    try {
        await page.waitForFunction(() => document.documentElement.dataset.state === "ended",
            { timeout: limit + limit * bytes / mib, polling: 100 });
    } catch (error) {
        throw new Error(`${error.message}: the page is ${await state(page)}, its status line says ` +
            `${JSON.stringify(await page.$eval("#status", (element) => element.textContent))}`);
    }
}

// Gives each step once the program waits for input, after the last one has
// been read: each of its texts is pasted, and endofline is Ctrl-D, which
// sends the line as it stands. Then waits for the program's end.
const endofline = Symbol("Ctrl-D");
async function pasted(page, steps, bytes) {
    let reads = 0;
    for (const step of steps) {
        await page.waitForFunction((reads) => {
            const page = document.documentElement.dataset;
            return page.state === "ended" || (page.state === "reading" && Number(page.reads) > reads);
        }, { timeout: limit + limit * bytes / mib, polling: 100 }, reads);
        if (await state(page) === "ended") {
            break;
        }
        reads = await page.evaluate(() => Number(document.documentElement.dataset.reads));
        for (const text of step) {
            if (text === endofline) {
                await page.keyboard.down("Control");
                await page.keyboard.press("KeyD");
                await page.keyboard.up("Control");
            } else {
                await paste(page, text);
            }
        }
    }
    await ended(page, bytes);
    const status = await page.$eval("#status", (element) => element.textContent);
    return { status, got: await written(page), lines: await screen(page) };
}

const { check, close } = results();
const server = await serve(folder,
    { capped: (bytes) => withmemorylimit(bytes, capped.memory) });

async function tryin(browser, label) {
    for (const bytes of words) {
        const input = `${word(bytes)}\n${after}quit\n`;
        const answer = execFileSync(program, { input, maxBuffer: 1 << 30 });
        const want = await summary(answer);
        const page = await open(browser, server.url(), label, server.strays, limit);
        await page.goto(`${server.url()}index.html`);
        const start = Date.now();
        const { status, got, lines } = await pasted(page, [[`${word(bytes)}\n${after}`], ["quit\n"]], bytes);
        const name = `${label}: a word of ${size(bytes)} and two dates, pasted`;
        check(`${name}, get the native program's bytes (${((Date.now() - start) / 1000).toFixed(1)} s)`,
            same(want, got), difference(want, got));
        // The last date's report, the prompt that quit answered, and the page's line.
        const tail = answer.subarray(-1000).toString().split("\n").slice(-6, -1);
        const shown = lines.slice(-7, -2);
        check(`${name}: the terminal shows the last date's answer`,
            JSON.stringify(shown) === JSON.stringify(tail) && lines.at(-2).startsWith(prompt.trimEnd()),
            `expected:\n${tail.join("\n")}\ngot:\n${lines.slice(-7).join("\n")}`);
        check(`${name}: the program ended with status 0`,
            status === "dateforms ended with status 0.", status);
        await page.close();
    }

    const page = await open(browser, server.url("capped"), label, server.strays, limit);
    await page.goto(`${server.url("capped")}index.html`);
    // The word comes in two halves, the first sent by Ctrl-D, so that the
    // program waits in its midst.
    const half = word(capped.bytes / 2);
    const { status, got, lines } = await pasted(page, [[half, endofline], [`${half}\n${after}`]],
        capped.bytes);
    const want = await summary(Buffer.from(`${prompt}dateforms: out of memory\n`));
    const name = `${label}, memory held to ${size(capped.memory)}: a word of ${size(capped.bytes)}`;
    check(`${name} ends the program with its line on running out of memory`,
        same(want, got), difference(want, got));
    check(`${name}: the page says that it ended with status 1, and shows the line`,
        status === "dateforms ended with status 1." &&
        lines.at(-2) === "dateforms: out of memory", `${status}\n${lines.slice(-3).join("\n")}`);
    await page.close();
}

await inbrowsers(browsers, server, limit, check, "the page could be tried with long words", tryin);
process.exit(close(browsers.length > 0));
