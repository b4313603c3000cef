// Where the page's time goes while it answers a paste: pastes INPUT at the
// page as bench/page-in-browsers.mjs does (its first line on its own, then the rest),
// once in each browser, and splits the time from the paste to the
// program's end. In Chromium, by a CPU profile (the DevTools protocol's
// Profiler, a sample every 100 microseconds), each sample given to the
// first of its frames, from the innermost out, that tells what it is: the
// program (its wasm), the page's reads and writes for it (fd_read, fd_write,
// the queue to the terminal, the WASI shim), the line's echo (the paste's
// handler), xterm's parser (its writes) and its renderer (its animation
// frames), the browser's own work (style, layout, paint: "(program)"),
// garbage collection, and idle. In both browsers, by timing marks: the
// program's runs (its _start, less the time in its imports), its imports,
// the paste's handler, xterm's writes and its renders, each summed; and the
// time left, which is idle or the browser's own work; and the idle time
// that requestIdleCallback is given. With a third argument, Chromium's
// profile is written there too (for DevTools' Performance panel).
//
//     node page-profile.mjs FOLDER INPUT [PROFILE] BROWSER=PATH...
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { launch, open, paste, serve } from "./harness.mjs";

const [folder, inputFile, ...rest] = process.argv.slice(2);
const profileFile = rest[0]?.includes("=") ? null : rest.shift();
const input = readFileSync(inputFile, "utf8");
const limit = 30 * 60000;
// With MARK_IMPORTS=1, the program's imports are timed too (which costs
// the page some time of its own at each call); without, the program's time
// holds them.
const markImports = process.env.MARK_IMPORTS === "1";
const server = await serve(resolve(folder));

// Before the page's scripts: timing marks around the program's runs and
// its imports, summed in window.marks.
function mark(markImports) {
    const marks = { program: 0, imports: 0, runs: 0 };
    window.marks = marks;
    const instantiate = WebAssembly.instantiate;
    WebAssembly.instantiate = async function (module, imports) {
        const calls = imports.wasi_snapshot_preview1;
        for (const name of markImports ? Object.keys(calls) : []) {
            const call = calls[name];
            calls[name] = function (...args) {
                const start = performance.now();
                try {
                    return call.apply(this, args);
                } finally {
                    marks.imports += performance.now() - start;
                    marks.inImports = (marks.inImports || 0) + performance.now() - start;
                }
            };
        }
        const made = await instantiate.call(this, module, imports);
        const instance = made.instance || made;
        const exports = { ...instance.exports };
        const run = exports._start;
        exports._start = function () {
            const start = performance.now();
            marks.inImports = 0;
            try {
                return run.call(this);
            } finally {
                marks.program += performance.now() - start - marks.inImports;
                marks.runs += 1;
            }
        };
        const wrapped = { exports };
        return made.instance ? { module: made.module, instance: wrapped } : wrapped;
    };
}

// Once the page waits: timing marks around xterm's writes and renders, and
// the idle time that requestIdleCallback is given, from the paste on; then
// resolves once the program has ended.
function watch() {
    const marks = window.marks;
    Object.assign(marks, { paste: 0, parse: 0, render: 0, idle: 0 });
    const core = window.dateformsTerminal._core;
    const timed = (object, name, field) => {
        const call = object[name];
        object[name] = function (...args) {
            const start = performance.now();
            try {
                return call.apply(this, args);
            } finally {
                marks[field] += performance.now() - start;
            }
        };
    };
    timed(core._writeBuffer, "_innerWrite", "parse");
    timed(core._renderService, "_renderRows", "render");
    let counting = true;
    const idle = (deadline) => {
        marks.idle += deadline.timeRemaining();
        if (counting) {
            requestIdleCallback(idle);
        }
    };
    let start = performance.now();
    document.addEventListener("paste", () => {
        start = performance.now();
        Object.assign(marks, { program: 0, imports: 0, runs: 0, parse: 0, render: 0, idle: 0 });
        requestIdleCallback(idle);
    }, { capture: true, once: true });
    // The page's handler of the paste, timed around it: from the
    // document's listener to one on the terminal's box after the page's
    // own (both in the capture phase).
    let handling = 0;
    document.addEventListener("paste", () => {
        handling = performance.now();
    }, { capture: true });
    document.getElementById("terminal").addEventListener("paste", () => {
        marks.paste += performance.now() - handling;
    }, { capture: true });
    return new Promise((done) => {
        new MutationObserver(() => {
            if (document.documentElement.dataset.state === "ended") {
                counting = false;
                done({ total: performance.now() - start, ...marks });
            }
        }).observe(document.documentElement, { attributes: true });
    });
}

// The sample's kind, from its innermost frame out.
function kinds(profile) {
    const byId = new Map(profile.nodes.map((node) => [node.id, node]));
    const parent = new Map();
    for (const node of profile.nodes) {
        for (const child of node.children || []) {
            parent.set(child, node.id);
        }
    }
    const kindOf = new Map();
    const renderNames = new Set(["_innerRefresh", "_renderRows", "renderRows", "refreshRows"]);
    const echoNames = new Set(["typeKeys", "keys", "paste", "insert", "echo", "caretNotation"]);
    function classify(id) {
        const frames = [];
        for (let at = id; at !== undefined; at = parent.get(at)) {
            frames.push(byId.get(at).callFrame);
        }
        const leaf = frames[0];
        if (["(idle)", "(garbage collector)", "(program)", "(root)"].includes(leaf.functionName)) {
            return leaf.functionName;
        }
        const names = frames.map((frame) => frame.functionName);
        for (const frame of frames) {
            const url = frame.url || "";
            if (url.startsWith("wasm://")) {
                return frame.functionName.startsWith("asyncify_") ? "asyncify's calls" : "program (wasm)";
            }
            if (url.endsWith("/wasi-shim.js")) {
                return "reads and writes (glue)";
            }
            if (url.endsWith("/console.js")) {
                return names.some((name) => echoNames.has(name)) ? "echo (the paste's handler)" :
                    "reads and writes (glue)";
            }
            if (url.endsWith("/xterm.js")) {
                return names.some((name) => renderNames.has(name)) ? "xterm's renderer" :
                    names.includes("_innerWrite") ? "xterm's parser" : "xterm, other";
            }
        }
        return `other: ${leaf.url || leaf.functionName}`;
    }
    return (id) => {
        if (!kindOf.has(id)) {
            kindOf.set(id, classify(id));
        }
        return kindOf.get(id);
    };
}

function split(profile, fromMicroseconds) {
    const kindOf = kinds(profile);
    const sums = new Map();
    let time = profile.startTime;
    for (let index = 0; index < profile.samples.length; index += 1) {
        time += profile.timeDeltas[index];
        const next = index + 1 < profile.samples.length ? time + profile.timeDeltas[index + 1] : profile.endTime;
        if (time < fromMicroseconds) {
            continue;
        }
        const kind = kindOf(profile.samples[index]);
        sums.set(kind, (sums.get(kind) || 0) + (next - time) / 1000);
    }
    return sums;
}

function table(rows, total) {
    for (const [name, ms] of [...rows].sort((a, b) => b[1] - a[1])) {
        console.log(`  ${name.padEnd(36)} ${ms.toFixed(0).padStart(7)} ms ${(100 * ms / total).toFixed(1).padStart(6)} %`);
    }
}

for (const named of rest) {
    const [kind, path] = named.split("=");
    const profileDir = mkdtempSync(join(tmpdir(), `dateforms-${kind}-`));
    const browser = await launch(kind, path, profileDir, limit);
    const strays = [];
    try {
        const label = `${kind} ${await browser.version()}`;
        const page = await open(browser, server.url(), label, strays, limit, { record: false });
        await page.evaluateOnNewDocument(mark, markImports);
        page.on("dialog", (dialog) => dialog.accept());
        await page.goto(`${server.url()}index.html`);
        await page.waitForFunction(() => document.documentElement.dataset.state === "reading");
        const chromium = kind === "chromium";
        let session = null;
        if (chromium) {
            session = await page.createCDPSession();
            await session.send("Profiler.enable");
            await session.send("Profiler.setSamplingInterval", { interval: 100 });
            await session.send("Profiler.start");
        }
        const measures = page.evaluate(watch);
        const end = input.indexOf("\n");
        await paste(page, input.slice(0, end));
        await paste(page, input.slice(end));
        const marks = await measures;
        console.log(`${label}: ${(marks.total / 1000).toFixed(3)} s from the paste to the program's end, ` +
            `${marks.runs} runs of the program`);
        if (session) {
            const { profile } = await session.send("Profiler.stop");
            if (profileFile) {
                writeFileSync(profileFile, JSON.stringify(profile));
            }
            // The profile's clock is the page's monotonic one in
            // microseconds; the paste is found as the first sample of the
            // paste's handler.
            const kindOf = kinds(profile);
            let time = profile.startTime;
            let from = profile.endTime;
            for (let index = 0; index < profile.samples.length; index += 1) {
                time += profile.timeDeltas[index];
                if (kindOf(profile.samples[index]).startsWith("echo")) {
                    from = time;
                    break;
                }
            }
            const sums = split(profile, from);
            const total = [...sums.values()].reduce((sum, ms) => sum + ms, 0);
            console.log(` CPU profile, from the paste on (${total.toFixed(0)} ms):`);
            table(sums, total);
        }
        const known = marks.program + marks.imports + marks.paste + marks.parse + marks.render;
        console.log(` timing marks (${marks.total.toFixed(0)} ms):`);
        table([[markImports ? "program (wasm)" : "program (wasm) and its imports (glue)", marks.program],
            ["its imports (glue)", marks.imports],
            ["the paste's handler (echo)", marks.paste], ["xterm's parser", marks.parse],
            ["xterm's renderer", marks.render], ["left: idle, or the browser's own work", marks.total - known]],
        marks.total);
        console.log(`  requestIdleCallback was given ${marks.idle.toFixed(0)} ms ` +
            `(${(100 * marks.idle / marks.total).toFixed(1)} %)`);
        if (strays.length > 0 || server.strays.length > 0) {
            throw new Error([...strays, ...server.strays].join("\n"));
        }
    } finally {
        await browser.close();
        rmSync(profileDir, { recursive: true, force: true });
    }
}
server.close();
