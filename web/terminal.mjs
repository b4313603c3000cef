// The terminal's side of the page: every contact with xterm and with the
// DOM that xterm makes, in this one file. Each use of xterm's insides (what
// its typings do not offer) says why, and what public API would replace it;
// tests/web/private.mjs fails on one anywhere else.
//
// openTerminal(box, hooks) makes the terminal in the element box. hooks:
// keys(data), what is typed, as a terminal sends it; paste(text), text
// pasted or dropped; composed(replaced, data), a composition ended;
// resized(), its columns changed; flush(), to write what
// is queued before a resize.

import { TAB_STOP } from "./discipline.mjs";

const MAX_COLS = 80;
const MIN_COLS = 24;
// Private: the pixels that xterm's scroll bar takes, copied from xterm's
// CSS; xterm would tell them by a public measure of its viewport.
const SCROLL_BAR_WIDTH = 14;
const WRITE_SIZE = 65536; // bytes in one write to the terminal at most
const WRITES_IN_TERMINAL = 16; // writes given to xterm and not yet parsed, at most
const KEY_BACKSPACE = 8;
const KEY_C = 67;
const KEY_V = 86;
// The names of xterm's own elements that the page's style sheet reaches
// (index.html's forced colours: CSS can only name them), and the tests'
// list of such names outside this file, are checked by tests/web/private.mjs.

// The columns that xterm gives a character. Private: xterm's own table of
// widths, term._core.unicodeService; xterm has no public query of a width
// (term.unicode names the table in use but does not answer for a character).
export function widthsOf(term) {
    const service = term._core.unicodeService;
    return (character) => service.getStringCellWidth(character);
}

// What a terminal of lines rows, its scrollback and its screen, can still
// show of bytes written at once: from the lines-th line end from the end,
// if the bytes are text, tabs and line ends alone (no escape sequence, no
// other control of C0 or C1, nor a write that ends a character begun
// before). Each line takes a row at least and starts on a new row, so what
// is left out would be pushed out of the scrollback by what follows it.
export function visiblePart(bytes, lines) {
    let at = bytes.length;
    for (let ends = 0; ends < lines; ends += 1) {
        at = at > 0 ? bytes.lastIndexOf(0x0a, at - 1) : -1;
        if (at < 0) {
            return bytes;
        }
    }
    if (bytes[0] >= 0x80 && bytes[0] < 0xc0) {
        return bytes;
    }
    for (let i = 0; i < bytes.length; i += 1) {
        const byte = bytes[i];
        if (byte < 0x20 ? byte !== 0x09 && byte !== 0x0a && byte !== 0x0d :
            byte === 0x7f || (byte === 0xc2 && bytes[i + 1] >= 0x80 && bytes[i + 1] < 0xa0)) {
            return bytes;
        }
    }
    return bytes.subarray(at);
}

export function openTerminal(box, hooks) {
    const term = new window.Terminal({
        cols: MAX_COLS,
        rows: 24,
        convertEol: true,
        fontFamily: "monospace",
        scrollback: 1000,
    });
    term.open(box);
    const width = widthsOf(term);

    // Tab types a tab, as at a terminal, and Shift+Tab its escape sequence,
    // which the line ignores: no key typed in the terminal moves the focus
    // to a button, where the next Space or Enter would press it. The way out
    // is Escape and then Tab or Shift+Tab, as the page says beside the
    // terminal: a lone Escape means nothing on the line. Ctrl+V pastes, and
    // Ctrl+C copies the text selected, as the browser does them (xterm
    // would send them as control characters). The keys are told by keyCode,
    // which is the Latin letter's on any layout (event.key is "м" for Ctrl+V
    // on a Russian one). Ctrl+Backspace erases a word, as browsers keep
    // Ctrl+W for closing the page; xterm would send it as Ctrl+H, which is
    // a plain character of the line.
    let leaving = false; // Escape was the last key
    term.attachCustomKeyEventHandler((event) => {
        const ctrl = event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey;
        if (event.type === "keydown" && !["Shift", "Control", "Alt", "Meta"].includes(event.key)) {
            const left = leaving;
            leaving = event.key === "Escape";
            if (leaving || (left && event.key === "Tab")) {
                return false;
            }
        }
        if (ctrl && event.keyCode === KEY_BACKSPACE) {
            if (event.type === "keydown") {
                event.preventDefault();
                hooks.keys("\x17");
            }
            return false;
        }
        return !((ctrl && event.keyCode === KEY_V) ||
            (ctrl && event.keyCode === KEY_C && term.hasSelection()));
    });
    term.onData((data) => hooks.keys(data));

    // The columns fit the terminal's box, up to 80, so that on a phone's
    // narrow screen nothing is cut or scrolls sideways. A column is as wide
    // as xterm's screen over its columns. The columns are a multiple of 8,
    // so that a tab on a wrapped row ends where it would on one long row.
    // Private: xterm's element .xterm-screen, measured; xterm would tell the
    // cell's size by a public measure (as its fit addon reads it privately).
    function fit() {
        const cell = box.querySelector(".xterm-screen").getBoundingClientRect().width / term.cols;
        const style = getComputedStyle(box);
        const room = box.clientWidth - parseFloat(style.paddingLeft) -
            parseFloat(style.paddingRight) - SCROLL_BAR_WIDTH;
        const fitting = Math.floor(room / cell / TAB_STOP) * TAB_STOP;
        const cols = Math.max(MIN_COLS, Math.min(MAX_COLS, fitting));
        if (cell > 0 && cols !== term.cols) {
            hooks.flush();
            term.resize(cols, term.rows);
            hooks.resized();
        }
    }
    new ResizeObserver(fit).observe(box);

    // Private: xterm throws away what is written while it has some 50 MB
    // still to parse, as a long word's answers can be (its write buffer's
    // discard limit, which no option sets): the page keeps what waits, and
    // gives xterm the next write as it parses the ones before, a few at
    // once. A public limit, or a write that waits for room, would replace it.
    const notGiven = [];
    let writesInTerminal = 0;
    const whenAllWritten = [];
    function giveTerminal() {
        while (notGiven.length > 0 && writesInTerminal < WRITES_IN_TERMINAL) {
            writesInTerminal += 1;
            term.write(notGiven.shift(), () => {
                window.dateformsFirstOutput ??= performance.now();
                writesInTerminal -= 1;
                giveTerminal();
            });
        }
        if (notGiven.length === 0 && writesInTerminal === 0) {
            for (const resolve of whenAllWritten.splice(0)) {
                resolve();
            }
        }
    }
    // Of a large write, xterm is given only what it can still show: it
    // would parse it all, and the program's answers to a paste can be tens
    // of megabytes.
    function write(all) {
        const bytes = visiblePart(all, term.options.scrollback + term.rows);
        for (let at = 0; at < bytes.length; at += WRITE_SIZE) {
            notGiven.push(bytes.subarray(at, at + WRITE_SIZE));
        }
        giveTerminal();
    }
    // Once the page has given xterm all that waits, xterm's own callback
    // tells when it has parsed that and whatever else was written to it.
    function allWritten() {
        return new Promise((resolve) => {
            whenAllWritten.push(() => term.write("", resolve));
            giveTerminal();
        });
    }

    // Text can also come as an input event alone, with no key that xterm
    // handles. A phone keyboard's "a" is a keydown of key 229, which xterm
    // is kept from, then an input event insertText "a"; its Backspace is
    // key 229 and deleteContentBackward. Dictation and emoji pickers give
    // the input event alone. A key that xterm handled, such as "a" on a
    // desktop keyboard, gives keydown, keypress and input insertText "a",
    // whose text xterm has sent already: that input event is left alone, as
    // are those of a composition, whose text is typed when it ends (below),
    // Chromium's deleteContentBackward of a cancelled one among them. Chromium
    // gives a line end of inserted text as insertText without data.
    // Private: the events are taken on the box, in the capture phase, before
    // xterm's own listeners on its textarea see them; xterm would need a
    // public hook for input events and compositions to replace that.
    const inputKeys = { insertLineBreak: "\r", insertParagraph: "\r",
        deleteContentBackward: "\x7f", deleteWordBackward: "\x17",
        deleteSoftLineBackward: "\x15" };
    let keyPressed = false;
    let composing = false;
    // Private: xterm empties its textarea on blur, Enter and Ctrl-C, and a
    // phone's Backspace with nothing to delete there gives no input event: a
    // space is kept before the caret for it to delete. An option to keep
    // the textarea's text would replace it.
    const textarea = term.textarea;
    textarea.setAttribute("aria-describedby", "leave"); // how the keyboard leaves it
    function keepSpaceToDelete() {
        if (textarea.value === "" && !composing) {
            textarea.value = " ";
            textarea.setSelectionRange(1, 1);
        }
    }
    box.addEventListener("focusin", keepSpaceToDelete);

    // A composition's text is typed by the page when the composition ends,
    // from the event, as a paste's is. xterm would take it from its textarea
    // in a task after the end, or at once if a key comes first, as under
    // load: it then reads where the composition's text is not yet known and
    // sends text from before the composition, or none. While the
    // composition is made, its text is shown at the cursor, where xterm
    // keeps its textarea. Private: xterm's own box for it, .composition-view,
    // and its class active; a public way to show a composition would
    // replace them.
    const compositionView = box.querySelector(".composition-view");
    function showComposition(text) {
        compositionView.textContent = text;
        compositionView.classList.toggle("active", text !== "");
        for (const property of ["left", "top", "height", "lineHeight"]) {
            compositionView.style[property] = textarea.style[property];
        }
        compositionView.style.fontFamily = term.options.fontFamily;
        compositionView.style.fontSize = `${term.options.fontSize}px`;
    }
    // compositionstart's data is the text already committed that the
    // composition starts over, if any.
    let replaced = "";
    box.addEventListener("compositionstart", (event) => {
        event.stopPropagation();
        composing = true;
        replaced = event.data ?? "";
    }, true);
    box.addEventListener("compositionupdate", (event) => {
        event.stopPropagation();
        showComposition(event.data);
    }, true);
    box.addEventListener("compositionend", (event) => {
        event.stopPropagation();
        composing = false;
        showComposition("");
        const taken = replaced;
        replaced = "";
        hooks.composed(taken, event.data);
    }, true);
    box.addEventListener("keydown", (event) => {
        keyPressed = false;
        if (event.isComposing || event.keyCode === 229) {
            event.stopPropagation();
            keepSpaceToDelete();
        }
    }, true);
    box.addEventListener("keypress", () => {
        keyPressed = true;
    }, true);
    box.addEventListener("input", (event) => {
        const data = event.inputType === "insertText" ? event.data ?? "\r" :
            inputKeys[event.inputType];
        if (data && !event.isComposing && !composing && !keyPressed) {
            event.stopPropagation();
            hooks.keys(data);
            keepSpaceToDelete();
        }
        keyPressed = false;
    }, true);

    // Pasted text is taken before xterm, which would change its line ends
    // and hand it on as if typed. Text dropped on the terminal is typed as a
    // paste.
    box.addEventListener("paste", (event) => {
        event.preventDefault();
        event.stopPropagation();
        hooks.paste(event.clipboardData ? event.clipboardData.getData("text/plain") : "");
    }, true);
    box.addEventListener("dragover", (event) => {
        event.preventDefault();
    });
    box.addEventListener("drop", (event) => {
        event.preventDefault();
        event.stopPropagation();
        term.focus();
        hooks.paste(event.dataTransfer ? event.dataTransfer.getData("text/plain") : "");
    }, true);

    // A new run: an empty screen, where Backspace at a line's start goes
    // back to the end of the line before, where a long line was wrapped.
    function reset() {
        term.reset();
        term.write("\x1b[?45h");
        fit();
        term.focus();
    }

    return {
        term, width, write, allWritten, reset,
        get cols() { return term.cols; },
        get rows() { return term.rows; },
        // Written at once, after all that waits: the line on how the
        // program ended.
        writeNow(text) { term.write(text); },
    };
}
