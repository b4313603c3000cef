// dateforms' web page against axe-core's rules of WCAG 2.2 A and AA, in the
// system's own Chromium and Firefox, headless: at a desktop's width and at a
// phone's (393 CSS pixels, with touch in Chromium; Firefox's driver takes
// the width alone), with the program waiting for its first date, and after
// a dialogue that ends it. No rule may be broken. In Chromium, whose
// DevTools protocol can emulate it, the page is checked in forced colours
// (high contrast) too, where the terminal's cursor and its selection must
// stand out from its background.
//
//     node axe.mjs FOLDER BROWSER=PATH...
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { resolve } from "node:path";
import { inbrowsers, open, results, serve, slowness } from "./harness.mjs";

const [folderArgument, ...browsers] = process.argv.slice(2);
const folder = resolve(folderArgument);
const limit = 20000 * slowness; // milliseconds for any one wait
const axe = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const tags = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"];
const widths = [
    { name: "a desktop's width", viewport: { width: 1280, height: 800 } },
    { name: "a phone's width", viewport: { width: 393, height: 852, isMobile: true, hasTouch: true,
        deviceScaleFactor: 2.75 } },
];

// The rules broken, each with the elements that break it.
async function violations(page) {
    await page.addScriptTag({ content: axe });
    const found = await page.evaluate((tags) => window.axe.run(document,
        { runOnly: { type: "tag", values: tags } }), tags);
    return found.violations.map((rule) => `${rule.id} (${rule.impact}): ${rule.help}\n` +
        rule.nodes.map((node) => `    ${node.target.join(" ")}: ${node.failureSummary}`).join("\n"));
}

async function waitfor(page, state, count) {
    await page.waitForFunction((state, count) => {
        const page = document.documentElement.dataset;
        return page.state === state && Number(page.reads || 0) > count;
    }, {}, state, count);
}

const { check, close } = results();
const server = await serve(folder);

async function tryin(browser, label, kind) {
    for (const { name, viewport } of widths) {
        const page = await open(browser, server.url(), label, server.strays, limit);
        await page.setViewport(kind === "firefox" ?
            { width: viewport.width, height: viewport.height } : viewport);
        await page.goto(`${server.url()}index.html`);
        await waitfor(page, "reading", 0);
        let found = await violations(page);
        check(`${label}, at ${name}: no WCAG 2.2 AA violation with the program waiting`,
            found.length === 0, found.join("\n"));

        await page.keyboard.type("6/11/08");
        await page.keyboard.press("Enter");
        await waitfor(page, "reading", 1);
        await page.keyboard.type("quit");
        await page.keyboard.press("Enter");
        await waitfor(page, "ended", 0);
        found = await violations(page);
        check(`${label}, at ${name}: no WCAG 2.2 AA violation after a dialogue`,
            found.length === 0, found.join("\n"));
        await page.close();
    }
    if (kind === "chromium") {
        await forced(browser, label);
    }
}

// Forced colours, at a desktop's width: axe-core's rules, and the cursor and
// a selection's outline drawn in other colours than the terminal's background.
async function forced(browser, label) {
    const page = await open(browser, server.url(), label, server.strays, limit);
    const session = await page.createCDPSession();
    await session.send("Emulation.setEmulatedMedia",
        { features: [{ name: "forced-colors", value: "active" }] });
    await page.goto(`${server.url()}index.html`);
    await waitfor(page, "reading", 0);
    const found = await violations(page);
    check(`${label}, in forced colours: no WCAG 2.2 AA violation`, found.length === 0,
        found.join("\n"));
    const colours = await page.evaluate(async () => {
        window.dateformsTerminal.select(0, 0, 5);
        await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));
        const style = (selector) => {
            const element = document.querySelector(selector);
            return element ? getComputedStyle(element) : {};
        };
        const selection = style("#terminal .xterm-selection div");
        return { terminal: style("#terminal").backgroundColor,
            cursor: style("#terminal .xterm-cursor").backgroundColor,
            selection: selection.outlineStyle === "solid" ? selection.outlineColor : "none" };
    });
    const seen = (colour) => colour && colour !== colours.terminal && !/^rgba\(.*, 0\)$/.test(colour);
    check(`${label}, in forced colours: the cursor and the selection are seen`,
        seen(colours.cursor) && seen(colours.selection), JSON.stringify(colours));
    await page.close();
}

await inbrowsers(browsers, server, limit, check, "the page could be checked with axe-core", tryin);
process.exit(close(browsers.length > 0));
