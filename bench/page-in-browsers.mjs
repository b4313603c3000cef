// The web page's part of bench/page: pastes INPUT at the page in each
// browser, headless, and times it from the paste to the program's end (the
// input ends with quit; its first line is pasted on its own, and its line
// end with the rest), ROUNDS times, after one round that checks that the
// program wrote the SHA-256 given, the native program's. Prints one line of
// for each browser, its fields parted by tabs: the browser, the median time
// in seconds, the longest task in milliseconds (Chromium's
// PerformanceObserver's longtask entries; "-" in Firefox, which has none),
// the longest gap between the callbacks of a timer of 10 ms in milliseconds
// (in both: how long the page went without answering), then the same three
// for Save of the dialogue at the program's end (the seconds to the file's
// link, which is not followed), and its version.
//
//     node page-in-browsers.mjs FOLDER INPUT SHA256 ROUNDS BROWSER=PATH...
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { launch, open, paste, serve, written } from "./harness.mjs";

const [folder, inputFile, sha256, roundsArgument, ...browsers] = process.argv.slice(2);
const input = readFileSync(inputFile, "utf8");
const rounds = Number(roundsArgument);
const limit = 30 * 60000; // milliseconds for a round
const server = await serve(resolve(folder));

// Gives the page watchtasks(), which follows the page's tasks from then on
// and returns a function that stops and resolves to the longest task in
// milliseconds (Chromium's PerformanceObserver's longtask entries; 0 in
// Firefox, which has none) and the longest gap between the callbacks of a
// timer of 10 ms (in both: how long the page went without answering).
function addwatch() {
    window.watchtasks = () => {
        let longtask = 0;
        if (PerformanceObserver.supportedEntryTypes.includes("longtask")) {
            new PerformanceObserver((list) => {
                for (const entry of list.getEntries()) {
                    longtask = Math.max(longtask, entry.duration);
                }
            }).observe({ type: "longtask" });
        }
        let last = performance.now();
        let gap = 0;
        const timer = setInterval(() => {
            const now = performance.now();
            gap = Math.max(gap, now - last);
            last = now;
        }, 10);
        return () => {
            clearInterval(timer);
            gap = Math.max(gap, performance.now() - last);
            // The longtask entries of the last task come after it.
            return new Promise((done) => setTimeout(() => done({ longtask, gap }), 100));
        };
    };
}

// Once the program waits for its first date: pastes the input, and measures
// until the page says that the program has ended.
async function round(page) {
    // Leaving the last round's dialogue, the page asks first.
    if (page.listenerCount("dialog") === 0) {
        page.on("dialog", (dialog) => dialog.accept());
    }
    await page.goto(`${server.url()}index.html`);
    await page.waitForFunction(() => document.documentElement.dataset.state === "reading");
    await page.evaluate(addwatch);
    const measures = page.evaluate(() => new Promise((done) => {
        const stop = window.watchtasks();
        // From the paste on.
        let start = performance.now();
        document.addEventListener("paste", () => {
            start = performance.now();
        }, { capture: true, once: true });
        new MutationObserver(async () => {
            if (document.documentElement.dataset.state === "ended") {
                const seconds = (performance.now() - start) / 1000;
                done({ seconds, ...await stop() });
            }
        }).observe(document.documentElement, { attributes: true });
    }));
    // In two pastes: the first line without its end, typed into the line
    // as text is (the whole of a one-line input), and then the rest.
    const end = input.indexOf("\n");
    await paste(page, input.slice(0, end));
    await paste(page, input.slice(end));
    return { ...await measures, ...await save(page) };
}

// Save, timed from the click to the link of the file.
function save(page) {
    return page.evaluate(() => new Promise((done) => {
        const stop = window.watchtasks();
        const start = performance.now();
        const follow = HTMLAnchorElement.prototype.click;
        HTMLAnchorElement.prototype.click = async function () {
            HTMLAnchorElement.prototype.click = follow;
            const saveSeconds = (performance.now() - start) / 1000;
            const { longtask, gap } = await stop();
            done({ saveSeconds, saveLongtask: longtask, saveGap: gap });
        };
        document.getElementById("save").click();
    }));
}

for (const named of browsers) {
    const [kind, path] = named.split("=");
    const profile = mkdtempSync(join(tmpdir(), `dateforms-${kind}-`));
    const browser = await launch(kind, path, profile, limit);
    const strays = [];
    try {
        const label = `${kind} ${await browser.version()}`;
        const checked = await open(browser, server.url(), label, strays, limit);
        await round(checked);
        const got = await written(checked);
        if (got.sha256 !== sha256) {
            throw new Error(`in ${label} the program wrote other bytes than the native program ` +
                `(${got.length} bytes, ending ${JSON.stringify(got.tail)})`);
        }
        await checked.close();
        // The timed rounds keep no record of the program's writes.
        const page = await open(browser, server.url(), label, strays, limit, { record: false });
        const results = [];
        for (let count = 0; count < rounds; count += 1) {
            results.push(await round(page));
        }
        if (strays.length > 0 || server.strays.length > 0) {
            throw new Error([...strays, ...server.strays].join("\n"));
        }
        const median = (field) => {
            const sorted = results.map((result) => result[field]).sort((a, b) => a - b);
            const middle = Math.floor(rounds / 2);
            return rounds % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
        };
        const longest = (field) => Math.max(...results.map((result) => result[field])).toFixed(0);
        const chromium = kind === "chromium";
        console.log([kind, median("seconds").toFixed(3), chromium ? longest("longtask") : "-", longest("gap"),
            median("saveSeconds").toFixed(3), chromium ? longest("saveLongtask") : "-", longest("saveGap"),
            label].join("\t"));
    } finally {
        await browser.close();
        rmSync(profile, { recursive: true, force: true });
    }
}
server.close();
