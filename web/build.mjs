// Makes the web page's folder from its sources, the JavaScript packages that
// npm installed and the page's wasm (already in the folder):
//
//     node build.mjs SOURCE NODE_MODULES LICENSE LIBRARY_NOTICES FOLDER PROGRAM_NOTICES
//
// The page's console.js is bundled by esbuild from page.mjs and the modules
// it imports, one plain script, as a page opened from the disk loads no
// module. xterm's script and style are copied as they are. The WASI shim comes as
// ES modules, which a page opened from the disk cannot load, so esbuild
// makes it one plain script that defines WasiShim. The wasm is also written
// in base64 into dateforms.wasm.js, for a page opened from the disk, where
// fetch() cannot read it. NOTICES says what the folder holds, under which
// licences, with their texts; its part on the program, its libraries' notices,
// is also written whole to PROGRAM_NOTICES, which the WASI program carries,
// so that nothing has to cut it out of NOTICES again. The shim's script is
// minified, as xterm's is.
import { copyFileSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";

const [source, modules, licence, librarynotices, folder, programnotices] = process.argv.slice(2);
const esbuild = createRequire(join(modules, "noop.js"))("esbuild");

copyFileSync(join(source, "index.html"), join(folder, "index.html"));
esbuild.buildSync({
    entryPoints: [join(source, "page.mjs")],
    bundle: true,
    format: "iife",
    outfile: join(folder, "console.js"),
    logLevel: "warning",
});
copyFileSync(licence, join(folder, "LICENSE"));
const xterm = join(modules, "@xterm", "xterm");
copyFileSync(join(xterm, "lib", "xterm.js"), join(folder, "xterm.js"));
copyFileSync(join(xterm, "css", "xterm.css"), join(folder, "xterm.css"));

const shim = join(modules, "@bjorn3", "browser_wasi_shim");
esbuild.buildSync({
    entryPoints: [join(shim, "dist", "index.js")],
    bundle: true,
    format: "iife",
    globalName: "WasiShim",
    minify: true,
    outfile: join(folder, "wasi-shim.js"),
    logLevel: "warning",
});

const wasm = readFileSync(join(folder, "dateforms.wasm"));
writeFileSync(join(folder, "dateforms.wasm.js"),
    `// dateforms.wasm in base64, for the page opened from the disk.\n` +
    `window.dateformsWasm = "${wasm.toString("base64")}";\n`);

// Each package's own licence files, as the package ships them.
const packages = [
    { name: "@xterm/xterm", files: ["xterm.js", "xterm.css"], licences: ["LICENSE"] },
    { name: "@bjorn3/browser_wasi_shim", files: ["wasi-shim.js"],
      licences: ["LICENSE-MIT", "LICENSE-APACHE"] },
];
let list = "";
let texts = "";
for (const { name, files, licences } of packages) {
    const root = join(modules, ...name.split("/"));
    const manifest = JSON.parse(readFileSync(join(root, "package.json"), "utf8"));
    list += `- ${files.join(", ")}: ${name} ${manifest.version}, under the licence ` +
        `${manifest.license}, from npm.\n`;
    for (const file of licences) {
        texts += `\n==== ${name} ${manifest.version}: ${file}\n\n${readFileSync(join(root, file), "utf8")}`;
    }
}
// The licences that Debian's copyright files name by their place on a
// Debian system are given in full, for readers elsewhere (a place that ends
// a sentence, without its full stop).
let libraries = readFileSync(librarynotices, "utf8");
const common = [...new Set(libraries.match(/\/usr\/share\/common-licenses\/[\w.+-]*[\w+-]/g) || [])];
for (const path of common.sort()) {
    libraries += `\n==== ${path}, as Debian has it\n\n${readFileSync(path, "utf8")}`;
}
writeFileSync(programnotices, libraries);
writeFileSync(join(folder, "NOTICES"),
    `This folder is dateforms' web page. dateforms.wasm (and dateforms.wasm.js,
the same in base64) is dateforms, under the MIT licence (see LICENSE), with
libraries linked into it, whose notices come first below. index.html and
console.js are dateforms' own, under its licence. These files are JavaScript
packages, passed on under their own licences, whose texts come last:

${list}
==== The program and the libraries linked into it

${libraries}${texts}`);

// The folder holds the files that web/files lists, and no other.
const listed = readFileSync(join(source, "files"), "utf8").split("\n")
    .filter((line) => line !== "" && !line.startsWith("#")).sort();
const held = readdirSync(folder).sort();
if (JSON.stringify(held) !== JSON.stringify(listed)) {
    throw new Error(`${folder} holds ${held.join(", ")}, where web/files lists ${listed.join(", ")}`);
}
