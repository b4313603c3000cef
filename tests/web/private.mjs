// xterm's insides (term._core, its elements' class names such as
// .xterm-screen, its .composition-view) are used by the page in one file,
// web/terminal.mjs, where each use says why: anywhere else in the page's
// files, its tests or its benchmark, a use fails this check, but for the
// ones listed here, each with its reason. A listed use that is no longer
// there fails it too, so that the list stays true.
//
//     node private.mjs SOURCES
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

const sources = process.argv[2];
const folders = ["web", "tests/web", "bench"];
const terminalside = "web/terminal.mjs";
const here = "tests/web/private.mjs";
const uses = /_core\b|\bxterm-[a-z]+(?:-[a-z]+)*|\bcomposition-view\b/g;

// The uses allowed outside the terminal's side, by file.
const allowed = {
    // A style sheet can reach xterm's cursor and selection by their classes
    // alone, for forced colours.
    "web/index.html": ["xterm-cursor", "xterm-selection"],
    // The browser tests tap and click xterm's screen, find its textarea
    // where the focus is, and measure the composition's box and the colours
    // of the cursor and the selection, as a person sees them.
    "tests/web/page.mjs": ["composition-view", "xterm-screen", "xterm-helper-textarea"],
    "tests/web/axe.mjs": ["xterm-selection", "xterm-cursor"],
    // The page's profiler times xterm's parser and its renderer around
    // their own functions: xterm tells of neither's time.
    "bench/page-profile.mjs": ["_core"],
};

const faults = [];
for (const folder of folders) {
    for (const entry of readdirSync(join(sources, folder), { withFileTypes: true })) {
        const file = `${folder}/${entry.name}`;
        // The pages that tell of the check name what it looks for.
        if (!entry.isFile() || /\.md$|^package-lock\.json$/.test(entry.name) || file === terminalside ||
            file === here) {
            continue;
        }
        const found = new Set(readFileSync(join(sources, file), "utf8").match(uses) ?? []);
        const allowance = allowed[file] ?? [];
        for (const use of found) {
            if (!allowance.includes(use)) {
                faults.push(`${file} uses xterm's ${use}, which only ${terminalside} may use`);
            }
        }
        for (const use of allowance) {
            if (!found.has(use)) {
                faults.push(`${file} no longer uses ${use}: its allowance here goes`);
            }
        }
    }
}
for (const file of Object.keys(allowed)) {
    if (!folders.some((folder) => file.startsWith(`${folder}/`))) {
        faults.push(`${file} is allowed, but not looked at`);
    }
}
for (const fault of faults) {
    console.log(fault);
}
process.exit(faults.length === 0 ? 0 : 1);
