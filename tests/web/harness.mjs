// What the page's tests of long words and of accessibility, and the page's
// benchmark (bench/page), share: a server for the page's folder, the system's
// browsers through puppeteer-core, a paste as a person makes it, and a record
// of every byte that the page's program writes.
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
import puppeteer from "puppeteer-core";

// How many times longer every wait is made, as every test's limit is, on a
// slow or loaded machine: DATEFORMS_TEST_TIME_FACTOR (BUILDING.md).
export const slowness = Number(process.env.DATEFORMS_TEST_TIME_FACTOR || 1);

// Serves `folder` under /dateforms/, and under /NAME/ for each entry of
// `variants` too, whose function gives the bytes of dateforms.wasm there.
// Any other path is noted in `strays`.
export async function serve(folder, variants = {}) {
    const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript",
        ".css": "text/css", ".wasm": "application/wasm" };
    const strays = [];
    const server = createServer((request, response) => {
        const path = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
        const [, prefix, ...rest] = path.split("/");
        const name = rest.join("/") || "index.html";
        let body = null;
        if ((prefix === "dateforms" || prefix in variants) && !name.includes("..")) {
            try {
                body = readFileSync(join(folder, name));
                if (prefix in variants && name === "dateforms.wasm") {
                    body = variants[prefix](body);
                }
            } catch {
                body = null;
            }
        }
        if (body === null) {
            strays.push(`the server was asked for ${path}`);
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { "Content-Type": types[extname(name)] ||
            "application/octet-stream" }).end(body);
    });
    await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
    const url = (prefix = "dateforms") => `http://127.0.0.1:${server.address().port}/${prefix}/`;
    return { url, strays, close: () => server.close() };
}

export function launch(kind, executablePath, profile, limit) {
    const options = { executablePath, headless: true, userDataDir: profile, timeout: limit * 3,
        protocolTimeout: 30 * 60000 * slowness };
    if (kind === "firefox") {
        return puppeteer.launch({ ...options, browser: "firefox" });
    }
    const args = ["--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync"];
    // Chromium's sandbox cannot be had as root.
    if (process.getuid() === 0) {
        args.push("--no-sandbox");
    }
    return puppeteer.launch({ ...options, browser: "chrome", args });
}

// Before the page's scripts run: every byte that the program writes to its
// standard output and standard error, in order, is kept in
// window.dateformsWritten. Whatever the page does with it, the program's
// writes are its WASI imports' fd_write, which this wraps.
function record() {
    window.dateformsWritten = [];
    const instantiate = WebAssembly.instantiate;
    WebAssembly.instantiate = async function (module, imports) {
        let memory = null;
        const calls = imports.wasi_snapshot_preview1;
        const write = calls.fd_write;
        calls.fd_write = function (fd, iovs, count, written) {
            if (fd === 1 || fd === 2) {
                const words = new DataView(memory.buffer);
                for (let i = 0; i < count; i += 1) {
                    const at = words.getUint32(iovs + 8 * i, true);
                    const size = words.getUint32(iovs + 8 * i + 4, true);
                    window.dateformsWritten.push(new Uint8Array(memory.buffer, at, size).slice());
                }
            }
            return write.call(this, fd, iovs, count, written);
        };
        const made = await instantiate.call(this, module, imports);
        memory = (made.instance || made).exports.memory;
        return made;
    };
}

// A page that notes in `strays` any request outside `base` (data: URLs are
// no requests) and any error of its scripts, and that keeps what the
// program writes (record) unless told not to.
export async function open(browser, base, label, strays, limit, { record: keep = true } = {}) {
    const page = await browser.newPage();
    page.setDefaultTimeout(limit);
    if (keep) {
        await page.evaluateOnNewDocument(record);
    }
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

// What the program has written: its length, its SHA-256, and its first and
// last bytes as text, to show where it differs.
export function written(page) {
    return page.evaluate(async () => {
        const chunks = window.dateformsWritten;
        const bytes = new Uint8Array(chunks.reduce((sum, chunk) => sum + chunk.length, 0));
        let at = 0;
        for (const chunk of chunks) {
            bytes.set(chunk, at);
            at += chunk.length;
        }
        const hash = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
        const text = (part) => new TextDecoder().decode(part);
        return { length: bytes.length, sha256: [...hash].map((byte) => byte.toString(16).padStart(2, "0")).join(""),
            head: text(bytes.subarray(0, 200)), tail: text(bytes.subarray(-300)) };
    });
}

// The same summary of bytes in node.
export async function summary(bytes) {
    const { createHash } = await import("node:crypto");
    const text = (part) => new TextDecoder().decode(part);
    return { length: bytes.length, sha256: createHash("sha256").update(bytes).digest("hex"),
        head: text(bytes.subarray(0, 200)), tail: text(bytes.subarray(-300)) };
}

// Pastes `text` into the focused element as a person's paste does: a paste
// event carrying it, which the terminal takes. Chromium reads a synthetic
// event's text from its clipboardData, Firefox from its data.
export function paste(page, text) {
    return page.evaluate((text) => {
        const clipboardData = new DataTransfer();
        clipboardData.setData("text/plain", text);
        document.activeElement.dispatchEvent(new ClipboardEvent("paste",
            { clipboardData, dataType: "text/plain", data: text, bubbles: true, cancelable: true }));
    }, text);
}

export function state(page) {
    return page.evaluate(() => document.documentElement.dataset.state);
}

// The terminal's lines, the wrapped ones joined, without trailing spaces
// and without the empty lines at the end.
export function screen(page) {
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

// Results, one line each, and the closing count.
export function results() {
    let passes = 0;
    let failures = 0;
    return {
        check(what, good, detail = "") {
            if (good) {
                passes += 1;
                console.log(`ok: ${what}`);
            } else {
                failures += 1;
                console.log(`FAILED: ${what}${detail ? `\n${detail}` : ""}`);
            }
        },
        close(ran) {
            console.log(`${passes} passed, ${failures} failed`);
            return failures === 0 && ran ? 0 : 1;
        },
    };
}

// Tries the page in each BROWSER=PATH in turn, by `tryin(browser, label,
// kind)`; a browser that fails is a failed check of `what`, and the next is
// tried. Then closes the server and checks that nothing strayed.
export async function inbrowsers(browsers, server, limit, check, what, tryin) {
    try {
        for (const named of browsers) {
            const [kind, path] = named.split("=");
            const profile = mkdtempSync(join(tmpdir(), `dateforms-${kind}-`));
            try {
                const browser = await launch(kind, path, profile, limit);
                try {
                    await tryin(browser, `${kind} ${await browser.version()}`, kind);
                } finally {
                    await browser.close();
                }
            } catch (error) {
                check(`${kind}: ${what}`, false, String(error.stack || error));
            } finally {
                rmSync(profile, { recursive: true, force: true });
            }
        }
    } finally {
        server.close();
    }
    check("no request went outside the page's folder, and no script failed",
        server.strays.length === 0, server.strays.join("\n"));
}
