// dateforms' web page: the WebAssembly program runs in a terminal as at a
// console. The page plays the part of the terminal's line discipline, after
// Linux's canonical mode: what is typed is echoed and edited on its line
// (Backspace, Ctrl-U, Ctrl-W), the program gets the line when Enter is
// pressed, Ctrl-D sends it as it stands or, on an empty line, ends the input,
// and Ctrl-C interrupts the program. Pasted text is typed as it is, every
// character of it, with its line ends.
//
// The program reads its standard input with blocking reads, which a page
// cannot make. Its wasm is made with Binaryen's Asyncify, so that a read that
// has nothing to give unwinds the program's stack, the page waits for the
// line, and the program's stack is then rewound into the same read. That
// needs nothing but WebAssembly itself, in every browser and from any server.
// The same unwinding lets the page handle its events while the program
// answers a long paste: a read unwinds once the program has run for a while.
"use strict";

(function () {
    const pageData = document.documentElement.dataset;
    const box = document.getElementById("terminal");
    const spoken = document.getElementById("spoken");
    const statusLine = document.getElementById("status");
    const restartButton = document.getElementById("restart");
    const endInputButton = document.getElementById("endinput");
    const saveButton = document.getElementById("save");
    // Without its scripts the page has no terminal: it says so, rather than
    // show an empty box and buttons that do nothing.
    if (typeof window.Terminal !== "function" || !window.WasiShim) {
        const missing = typeof window.Terminal !== "function" ? "xterm.js" : "wasi-shim.js";
        const message = `The page could not load its terminal: ${missing} is missing or ` +
            "broken. Reload the page to try again.";
        box.textContent = message;
        statusLine.textContent = message;
        saveButton.disabled = true;
        pageData.state = "broken";
        return;
    }
    const { WASI, Fd, Inode, ConsoleStdout, wasi: wasidefs } = window.WasiShim;

    const MAX_COLS = 80;
    const MIN_COLS = 24;
    const TAB_STOP = 8; // columns between tab stops
    const HEAD_SIZE = 1024; // characters of a prompt kept, to show it again
    const SCROLL_BAR_WIDTH = 14; // pixels that xterm's scroll bar takes
    const WRITE_SIZE = 65536; // bytes in one write to the terminal at most
    const WRITES_IN_TERMINAL = 16; // writes given to xterm and not yet parsed, at most
    const TOLD_LINES_OF_A_PASTE = 20;
    const TOLD_CHARACTERS = 4096; // told between two waits for input at most
    const SPOKEN_ENTRIES = 100; // entries kept in the live region
    const RUN_SLICE = 30; // milliseconds that the program runs between events
    const KEY_BACKSPACE = 8;
    const KEY_C = 67;
    const KEY_V = 86;

    const term = new Terminal({
        cols: MAX_COLS,
        rows: 24,
        convertEol: true,
        fontFamily: "monospace",
        scrollback: 1000,
    });
    term.open(box);
    const cellWidths = term._core.unicodeService; // xterm's own table of widths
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
                typeKeys("\x17");
            }
            return false;
        }
        return !((ctrl && event.keyCode === KEY_V) ||
            (ctrl && event.keyCode === KEY_C && term.hasSelection()));
    });
    // For tests and the curious: the terminal; window.dateformsFirstOutput,
    // the time from the start of the page's load to the program's first
    // output in the terminal; and the page's data-state ("running",
    // "reading" while the program waits for input, "ended") and data-reads
    // (how many times it has waited).
    window.dateformsTerminal = term;

    // The columns fit the terminal's box, up to 80, so that on a phone's
    // narrow screen nothing is cut or scrolls sideways. A column is as wide
    // as xterm's screen over its columns. The columns are a multiple of 8,
    // so that a tab on a wrapped row ends where it would on one long row.
    function fit() {
        const cell = box.querySelector(".xterm-screen").getBoundingClientRect().width / term.cols;
        const style = getComputedStyle(box);
        const room = box.clientWidth - parseFloat(style.paddingLeft) -
            parseFloat(style.paddingRight) - SCROLL_BAR_WIDTH;
        const fitting = Math.floor(room / cell / TAB_STOP) * TAB_STOP;
        const cols = Math.max(MIN_COLS, Math.min(MAX_COLS, fitting));
        if (cell > 0 && cols !== term.cols) {
            writeQueued();
            term.resize(cols, term.rows);
            dialogue.push(cols);
            // xterm rewraps the row of the cursor: its column on the new rows.
            cursor.x = cursor.column === 0 ? 0 : (cursor.column - 1) % cols + 1;
            // xterm moves the rows of the line being typed as it rewraps
            // them, and Backspace would no longer find them: the line is
            // shown again on a row of its own, as Ctrl-R does at a terminal.
            reprintLine();
        }
    }
    new ResizeObserver(fit).observe(box);

    // What goes to the terminal, the echo and the program's output in the
    // order they came, is queued and written in large writes, as xterm
    // parses each write in one task. The dialogue keeps every byte written,
    // and the terminal's columns (a number) where they change, for the saved
    // text.
    const encoder = new TextEncoder();
    let unwritten = [];
    let dialogue = [];
    let closingLine = "";
    function queue(bytes) {
        trackBytes(bytes);
        unwritten.push(bytes);
    }
    function queueEcho(text) {
        track(text);
        unwritten.push(encoder.encode(text));
    }

    // Where xterm's cursor will be once all that is queued is written
    // (xterm's own is behind while writes wait), worked out as text is
    // queued, from what follows its last line end, so that the work is
    // linear in what is written: x, the column on the screen's row, where
    // term.cols stands for a row filled and not yet wrapped (as in xterm),
    // and column, the column on a row of unlimited width. escape is the part
    // of an escape sequence seen so far, which moves nothing.
    // head is the program's output since its last line end (the prompt),
    // up to HEAD_SIZE characters.
    const cursor = { x: 0, column: 0, escape: "", head: "" };
    const trackDecoder = new TextDecoder();
    function restartTracking() {
        cursor.x = 0;
        cursor.column = 0;
        cursor.escape = "";
        cursor.head = "";
    }
    function trackBytes(bytes) {
        const lineEnd = Math.max(bytes.lastIndexOf(10), bytes.lastIndexOf(13));
        if (lineEnd >= 0) {
            trackDecoder.decode(); // what came before the line end is done with
            restartTracking();
        }
        const text = trackDecoder.decode(bytes.subarray(lineEnd + 1), { stream: true });
        track(text);
        cursor.head = cursor.head.length + text.length <= HEAD_SIZE ? cursor.head + text : "";
    }
    function track(text) {
        const lineEnd = Math.max(text.lastIndexOf("\n"), text.lastIndexOf("\r"));
        if (lineEnd >= 0) {
            restartTracking();
        }
        const cols = term.cols;
        for (const character of lineEnd >= 0 ? text.slice(lineEnd + 1) : text) {
            if (cursor.escape !== "") {
                cursor.escape = escapeGoesOn(cursor.escape + character) ? cursor.escape + character : "";
            } else if (character === "\x1b") {
                cursor.escape = character;
            } else if (character === "\b") {
                // Backspace at a row's start goes to the end of the row that
                // wrapped to it (the page sets reverse wraparound).
                cursor.x = cursor.x > 0 ? cursor.x - 1 : cursor.column > 0 ? cols - 1 : 0;
                cursor.column = Math.max(cursor.column - 1, 0);
            } else if (character === "\t") {
                // xterm's tab stops at the row's last column, and never wraps.
                cursor.x = Math.min(cursor.x - cursor.x % TAB_STOP + TAB_STOP, cols - 1);
                cursor.column += TAB_STOP - cursor.column % TAB_STOP;
            } else if (character >= " " && character !== "\x7f" && !(character >= "\x80" && character <= "\x9f")) {
                // At a row's start, xterm gives a character of no width a cell.
                const width = character < "\x7f" ? 1 :
                    Math.max(cellWidths.getStringCellWidth(character), cursor.x === 0 ? 1 : 0);
                if (width > 0 && cursor.x + width > cols) {
                    cursor.x = 0; // wrapped
                }
                cursor.x += width;
                cursor.column += width;
            }
        }
    }
    // Whether text that starts with ESC is an escape sequence not yet ended:
    // ESC [ and parameters, ESC ] and a string up to BEL or ESC \, or ESC and
    // the one character that ends it.
    function escapeGoesOn(sequence) {
        if (sequence.length < 2) {
            return true;
        }
        if (sequence[1] === "[") {
            return sequence.length === 2 || !/[@-~]$/.test(sequence);
        }
        if (sequence[1] === "]") {
            return !sequence.endsWith("\x07") && !sequence.endsWith("\x1b\\");
        }
        return false;
    }
    function concatenated(parts) {
        const all = new Uint8Array(parts.reduce((size, part) => size + part.length, 0));
        let at = 0;
        for (const part of parts) {
            all.set(part, at);
            at += part.length;
        }
        return all;
    }
    // DEL (0x7f), which a terminal ignores, is left out of what xterm is
    // given: it logs a parsing error for each. It is never part of a UTF-8
    // sequence of more bytes.
    function withoutDel(bytes) {
        return bytes.includes(0x7f) ? bytes.filter((byte) => byte !== 0x7f) : bytes;
    }
    function writeQueued() {
        if (unwritten.length > 0) {
            const all = concatenated(unwritten);
            unwritten = [];
            dialogue.push(all);
            const shown = withoutDel(all);
            for (let at = 0; at < shown.length; at += WRITE_SIZE) {
                notGiven.push(shown.subarray(at, at + WRITE_SIZE));
            }
            giveTerminal();
        }
        tellScreenReader();
    }
    // xterm throws away what is written while it has some 50 MB still to
    // parse, as a long word's answers can be: the page keeps what waits, and
    // gives xterm the next write as it parses the ones before, a few at once.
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
    // Once the page has given xterm all that waits, xterm's own callback
    // tells when it has parsed that and whatever else was written to it.
    function allWritten() {
        return new Promise((resolve) => {
            whenAllWritten.push(() => term.write("", resolve));
            giveTerminal();
        });
    }

    // What a screen reader is told, in the page's own live region (xterm's
    // rows are hidden from it): the program's output as it comes, up to
    // 4096 characters between two waits for input, and of the answers to a
    // paste of whole lines, 20 lines. What is typed is left out, as a screen
    // reader speaks it itself.
    const tellDecoder = new TextDecoder();
    let untoldText = "";
    let toldLines = 0;
    let toldCharacters = 0;
    let toldLinesAtMost = Infinity;
    let toldInPart = false;
    function startTelling(linesAtMost) {
        toldLines = 0;
        toldCharacters = 0;
        toldLinesAtMost = linesAtMost;
        toldInPart = false;
    }
    function tellScreenReader() {
        if (untoldText === "" || toldInPart) {
            return;
        }
        const lines = untoldText.split("\n");
        let text = lines.slice(0, toldLinesAtMost - toldLines + 1).join("\n");
        toldLines += lines.length - 1;
        if (toldLines > toldLinesAtMost || toldCharacters + text.length > TOLD_CHARACTERS) {
            text = `${text.slice(0, TOLD_CHARACTERS - toldCharacters)}\n` +
                "There is more: the button Save the dialogue keeps it all.";
            toldInPart = true;
        }
        toldCharacters += text.length;
        untoldText = "";
        const entry = document.createElement("p");
        entry.textContent = text;
        spoken.append(entry);
        while (spoken.childElementCount > SPOKEN_ENTRIES) {
            spoken.firstElementChild.remove();
        }
    }

    // The input, as the program reads it: chunks of bytes sent and not yet
    // read, oldest first; null stands for the end of the input.
    const unreadInput = [];
    let wakeProgram = null;
    let running = false;
    let interrupted = false;
    function wake() {
        if (wakeProgram) {
            const resume = wakeProgram;
            wakeProgram = null;
            resume();
        }
    }
    function send(chunk) {
        unreadInput.push(chunk);
        wake();
    }

    // The line being typed, and the columns that each of its tabs took;
    // whether anything has been typed in this run.
    let typed = "";
    let dialogueTyped = false;
    let tabWidths = [];
    function clearLine() {
        typed = "";
        tabWidths = [];
    }

    // The columns that a character's echo takes, as xterm counts them: a
    // control character is echoed as ^ and a letter.
    function echoWidth(character) {
        return character < " " || character === "\x7f" ? 2 :
            cellWidths.getStringCellWidth(character);
    }
    // Text as the terminal echoes it: a control character but a tab as ^
    // and a letter (^C for \x03); a C1 control (U+0080 to U+009F), which
    // xterm would obey (U+009B starts a command), is left out.
    function caretNotation(text) {
        return text.replace(/[\x00-\x08\x0a-\x1f\x7f]|[\x80-\x9f]/g, (character) =>
            character >= "\x80" ? "" : `^${String.fromCharCode(character.charCodeAt(0) ^ 0x40)}`);
    }

    // Adds text to the line as it is, each character echoed as the terminal
    // shows it: a tab moves to the next tab stop.
    function insert(text) {
        const echo = [];
        for (const part of text.split(/(\t)/)) {
            const before = cursor.x;
            const shown = part === "\t" ? part : caretNotation(part);
            track(shown);
            echo.push(shown);
            if (part === "\t") {
                tabWidths.push(Math.max(cursor.x - before, 0));
            }
        }
        typed += text;
        unwritten.push(encoder.encode(echo.join("")));
    }

    // The length, in UTF-16 code units, of the character before typed[end].
    function lengthBefore(end) {
        const code = typed.charCodeAt(end - 1);
        return end > 1 && code >= 0xdc00 && code <= 0xdfff ? 2 : 1;
    }

    // Erases the line from typed[end] on, a character (a code point, as
    // Linux erases) at a time: each column of a character is backed over and
    // blanked (Linux backs over one column a character), a tab's are backed
    // over. A character of no width, such as a combining mark or a variation
    // selector, is drawn into the cell of the character before it: that
    // character is written again without it.
    function eraseFrom(end) {
        const echoes = [];
        for (let at = typed.length; at > end;) {
            const character = typed.slice(at - lengthBefore(at), at);
            at -= character.length;
            const width = echoWidth(character);
            if (character === "\t") {
                echoes.push("\b".repeat(tabWidths.pop()));
            } else if (width > 0) {
                echoes.push("\b \b".repeat(width));
            } else {
                const cell = cellBefore(at);
                echoes.push("\b".repeat(echoWidth(cell.slice(0, lengthAfter(cell)))), caretNotation(cell));
            }
        }
        const echo = echoes.join("");
        if (climbsOutOfView(echo)) {
            redrawLine(end);
            return;
        }
        typed = typed.slice(0, end);
        queueEcho(echo);
    }
    // Whether an erase's echo backs over more rows than the screen has:
    // Backspace stops at its top row, and the rows above it would stay, as
    // would the line's start.
    function climbsOutOfView(echo) {
        const backs = echo.length - echo.replaceAll("\b", "").length;
        return backs > cursor.x && Math.ceil((backs - cursor.x) / term.cols) > term.rows - 1;
    }
    // The line kept as typed[0..end), shown again at the screen's top with
    // the prompt before it, on an emptied screen: what was erased leaves the
    // view. The saved dialogue reads ESC [ H and ESC [ J as the terminal does.
    function redrawLine(end) {
        const kept = typed.slice(0, end);
        const head = cursor.head;
        clearLine();
        unwritten.push(encoder.encode("\x1b[H\x1b[J"));
        restartTracking();
        queue(encoder.encode(head));
        insert(kept);
    }
    // What the cell ending at typed[end] holds: a character of one or two
    // columns and the characters of no width after it, or "" where there is
    // no such character (a tab, a control character or the line's start).
    function cellBefore(end) {
        let start = end;
        while (start > 0) {
            const character = typed.slice(start - lengthBefore(start), start);
            start -= character.length;
            if (character === "\t" || character < " " || character === "\x7f") {
                return "";
            }
            if (echoWidth(character) > 0) {
                return typed.slice(start, end);
            }
        }
        return "";
    }
    // The length, in UTF-16 code units, of the first character of text.
    function lengthAfter(text) {
        return text.codePointAt(0) > 0xffff ? 2 : 1;
    }

    function eraseCharacter() {
        if (typed !== "") {
            eraseFrom(typed.length - lengthBefore(typed.length));
        }
    }

    // Ctrl-W erases the last word: back over what is not a word, then over
    // the word (letters, digits, _ and any character beyond ASCII), so that
    // of 6/11/08 it leaves 6/11/. Linux's is the same for ASCII.
    function eraseWord() {
        let end = typed.length;
        let seen = false;
        while (end > 0) {
            const length = lengthBefore(end);
            const word = /[\w\u0080-\u{10ffff}]/u.test(typed.slice(end - length, end));
            if (!word && seen) {
                break;
            }
            seen = seen || word;
            end -= length;
        }
        eraseFrom(end);
    }

    // The line typed so far, shown again on a row of its own.
    function reprintLine() {
        if (running && typed !== "") {
            const line = typed;
            clearLine();
            queueEcho("\r\n");
            insert(line);
            writeQueued();
        }
    }

    function endLine() {
        queueEcho("\n");
        send(encoder.encode(`${typed}\n`));
        clearLine();
    }

    // As at a terminal: on an empty line Ctrl-D ends the input, elsewhere it
    // sends the line as it stands.
    function endOfInput() {
        send(typed === "" ? null : encoder.encode(typed));
        clearLine();
    }

    // Ctrl-C: what was typed and not yet read is dropped and the program
    // ends, as SIGINT ends it at a terminal.
    function interrupt() {
        queueEcho("^C");
        unreadInput.length = 0;
        clearLine();
        interrupted = true;
        wake();
    }

    // What is typed: keys as the control characters that a terminal sends
    // for them, and text. Any other character, a control character too, is
    // a character of the line.
    function typeKeys(data) {
        // The keys that send escape sequences (arrows, function keys) have
        // no meaning on the line.
        if (!running || data.startsWith("\x1b")) {
            return;
        }
        dialogueTyped = true;
        for (const key of data) {
            if (!running || interrupted) {
                break;
            }
            if (key === "\r" || key === "\n") {
                endLine();
            } else if (key === "\x7f") {
                eraseCharacter();
            } else if (key === "\x17") {
                eraseWord();
            } else if (key === "\x15") {
                eraseFrom(0);
            } else if (key === "\x12") {
                reprintLine();
            } else if (key === "\x04") {
                endOfInput();
            } else if (key === "\x03") {
                interrupt();
            } else {
                insert(key);
            }
        }
        writeQueued();
    }
    // xterm gives the keys. Enter, once the program has ended, starts it
    // again.
    term.onData((data) => {
        if (running) {
            typeKeys(data);
        } else if (data === "\r" && !restartButton.disabled) {
            start();
        }
    });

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
    const inputKeys = { insertLineBreak: "\r", insertParagraph: "\r",
        deleteContentBackward: "\x7f", deleteWordBackward: "\x17",
        deleteSoftLineBackward: "\x15" };
    let keyPressed = false;
    let composing = false;
    // xterm empties its textarea on blur, Enter and Ctrl-C, and a phone's
    // Backspace with nothing to delete there gives no input event: a space
    // is kept before the caret for it to delete.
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
    // keeps its textarea, in xterm's own box for it.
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
    // A composition can start over text already committed: a phone's
    // keyboard re-composes the word that Backspace reaches, and an input
    // method reconverts a word. compositionstart's data is that text, which
    // the composition replaces: it is taken back from the line, if the line
    // ends with it, before the composition's own text is typed.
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
        if (running && !interrupted && replaced !== "" && typed.endsWith(replaced)) {
            eraseFrom(typed.length - replaced.length);
        }
        replaced = "";
        typeKeys(event.data);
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
            typeKeys(data);
            keepSpaceToDelete();
        }
        keyPressed = false;
    }, true);

    // Pasted text is typed as it is, every character of it; a line end (LF,
    // CR LF or CR) ends a line as Enter does. It is taken before xterm, which
    // would change its line ends and hand it on as if typed. Text dropped on
    // the terminal is typed as a paste.
    function typePaste(text) {
        if (!running || interrupted || text === "") {
            return;
        }
        dialogueTyped = true;
        const lines = text.split(/\r\n|\r|\n/);
        const last = lines.pop();
        if (lines.length > 0) {
            // The whole lines go to the program in one piece.
            queueEcho(`${lines.map(caretNotation).join("\n")}\n`);
            send(encoder.encode(`${typed}${lines.join("\n")}\n`));
            clearLine();
            startTelling(TOLD_LINES_OF_A_PASTE);
        }
        insert(last);
        writeQueued();
    }
    box.addEventListener("paste", (event) => {
        event.preventDefault();
        event.stopPropagation();
        typePaste(event.clipboardData ? event.clipboardData.getData("text/plain") : "");
    }, true);
    box.addEventListener("dragover", (event) => {
        event.preventDefault();
    });
    box.addEventListener("drop", (event) => {
        event.preventDefault();
        event.stopPropagation();
        term.focus();
        typePaste(event.dataTransfer ? event.dataTransfer.getData("text/plain") : "");
    }, true);

    // Leaving or closing the page once something has been typed asks first:
    // the dialogue would be lost.
    window.addEventListener("beforeunload", (event) => {
        if (dialogueTyped) {
            event.preventDefault();
            event.returnValue = "";
        }
    });

    // The button that ends the input, for keyboards without Ctrl: what is on
    // the line is sent, and then the end of the input.
    endInputButton.addEventListener("click", () => {
        if (running && !interrupted) {
            if (typed !== "") {
                endOfInput();
            }
            endOfInput();
        }
    });

    // A line as the terminal shows it, on rows of `cols` columns joined:
    // what was erased is gone, a tab is the spaces it took, and an escape
    // sequence (a colour) shows nothing.
    function shownLine(line, cols) {
        const cells = []; // a character in each; "" after a wide one
        let at = 0;
        let escape = "";
        for (const character of line) {
            if (escape !== "") {
                const sequence = escape + character;
                escape = escapeGoesOn(sequence) ? sequence : "";
                if (sequence === "\x1b[H") {
                    at = 0; // the line shown again at the top (redrawLine)
                } else if (sequence === "\x1b[J") {
                    cells.length = Math.min(cells.length, at);
                }
            } else if (character === "\x1b") {
                escape = character;
            } else if (character === "\r") {
                at = 0;
            } else if (character === "\b") {
                at = Math.max(at - 1, 0);
            } else if (character === "\t") {
                // As on the screen, a tab stops at its row's last column.
                const next = at + TAB_STOP - at % TAB_STOP;
                at = next % cols === 0 ? Math.max(at, next - 1) : next;
            } else if (character >= " " && character !== "\x7f") {
                // A character of no width joins the cell before it; at the
                // row's start, xterm gives it a cell of its own.
                const width = character < "\x7f" ? 1 :
                    Math.max(cellWidths.getStringCellWidth(character), at === 0 ? 1 : 0);
                if (width === 0) {
                    cells[at - 1] = (cells[at - 1] ?? " ") + character;
                    continue;
                }
                while (cells.length < at) {
                    cells.push(" ");
                }
                if (cells[at] === "") {
                    cells[at - 1] = " "; // half of a wide character overwritten
                }
                if (cells[at + width] === "") {
                    cells[at + width] = " ";
                }
                cells[at] = character;
                if (width === 2) {
                    cells[at + 1] = "";
                }
                at += width;
            }
        }
        return cells.join("").trimEnd();
    }

    // The dialogue as lines of text, as the terminal shows them, and the
    // line that says how the program ended, in parts of a Blob. It is made in
    // slices of RUN_SLICE, each slice's lines encoded at its end, so that a
    // long dialogue does not freeze the page.
    async function shownText() {
        let lines = [];
        const made = []; // the encoded lines, but the empty ones at the end
        function encodeLines() {
            let last = lines.length;
            while (last > 0 && lines[last - 1] === "") {
                last -= 1;
            }
            if (last > 0) {
                made.push(encoder.encode(`${lines.slice(0, last).join("\n")}\n`));
                lines = lines.slice(last);
            }
        }
        let cols = term.cols;
        let lineCols = cols; // the columns where the line being put together started
        let rest = []; // the line being put together, in parts
        const decoder = new TextDecoder();
        let deadline = performance.now() + RUN_SLICE;
        async function add(text) {
            const parts = text.split("\n");
            for (let index = 0; index < parts.length - 1; index += 1) {
                if (performance.now() > deadline) {
                    encodeLines();
                    await new Promise((resolve) => setTimeout(resolve));
                    deadline = performance.now() + RUN_SLICE;
                }
                const line = rest.join("") + parts[index];
                lines.push(/[^ -~]/.test(line) ? shownLine(line, lineCols) : line.trimEnd());
                rest = [];
                lineCols = cols;
            }
            rest.push(parts[parts.length - 1]);
        }
        for (const entry of dialogue) {
            if (typeof entry === "number") {
                cols = entry;
                lineCols = rest.join("") === "" ? cols : lineCols;
            } else {
                await add(decoder.decode(entry, { stream: true }));
            }
        }
        await add(`${decoder.decode()}\n`);
        lines = lines.filter((line) => line !== ""); // the empty lines at the end
        if (closingLine) {
            lines.push(closingLine);
        }
        encodeLines();
        return made;
    }

    // The button that saves the dialogue, as text.
    saveButton.addEventListener("click", async () => {
        writeQueued();
        const parts = await shownText();
        const link = document.createElement("a");
        link.href = URL.createObjectURL(new Blob(parts, { type: "text/plain;charset=utf-8" }));
        link.download = "dateforms.txt";
        link.click();
        setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    });

    // Standard input: a terminal, as the program sees it (a character
    // device that cannot seek). A read takes what was sent, as much as it
    // asks for, up to the end of the input.
    class TerminalInput extends Fd {
        constructor() {
            super();
            this.ino = Inode.issue_ino();
        }
        ready() {
            return unreadInput.length > 0;
        }
        fd_read(size) {
            const parts = [];
            let length = 0;
            while (length < size && unreadInput.length > 0 && unreadInput[0] !== null) {
                const part = unreadInput[0].subarray(0, size - length);
                parts.push(part);
                length += part.length;
                if (part.length === unreadInput[0].length) {
                    unreadInput.shift();
                } else {
                    unreadInput[0] = unreadInput[0].subarray(part.length);
                }
            }
            if (length === 0 && unreadInput[0] === null) {
                unreadInput.shift();
            }
            return { ret: wasidefs.ERRNO_SUCCESS, data: concatenated(parts) };
        }
        fd_fdstat_get() {
            const fdstat = new wasidefs.Fdstat(wasidefs.FILETYPE_CHARACTER_DEVICE, 0);
            fdstat.fs_rights_base = BigInt(wasidefs.RIGHTS_FD_READ);
            return { ret: wasidefs.ERRNO_SUCCESS, fdstat };
        }
        fd_filestat_get() {
            const filestat = new wasidefs.Filestat(this.ino, wasidefs.FILETYPE_CHARACTER_DEVICE, 0n);
            return { ret: wasidefs.ERRNO_SUCCESS, filestat };
        }
    }

    // Standard output and standard error both go to the terminal.
    const output = new ConsoleStdout((bytes) => {
        queue(bytes);
        if (!toldInPart && untoldText.length <= TOLD_CHARACTERS) {
            untoldText += tellDecoder.decode(bytes, { stream: true });
        }
    });

    // The program's wasm: fetched beside the page, or, from a page opened
    // from the disk (where a browser fetches nothing), taken from a script
    // that holds it in base64.
    async function wasmBytes() {
        if (location.protocol !== "file:") {
            const response = await fetch("dateforms.wasm");
            if (!response.ok) {
                throw new Error(`the server answered ${response.status} for dateforms.wasm`);
            }
            return response.arrayBuffer();
        }
        await new Promise((resolve, reject) => {
            const script = document.createElement("script");
            script.src = "dateforms.wasm.js";
            script.onload = resolve;
            script.onerror = () => reject(new Error("dateforms.wasm.js is missing"));
            document.body.appendChild(script);
        });
        return Uint8Array.from(atob(window.dateformsWasm), (c) => c.charCodeAt(0));
    }
    // The program, compiled, is loaded once; a load that failed is tried
    // again at the next start.
    let compiledProgram = null;
    function compiled() {
        compiledProgram ??= wasmBytes().then((bytes) => WebAssembly.compile(bytes))
            .catch((error) => {
                compiledProgram = null;
                throw error;
            });
        return compiledProgram;
    }

    // Runs the program once, to its end; an interrupted program ends with
    // the status that a shell shows for SIGINT.
    async function run(module) {
        const input = new TerminalInput();
        const wasi = new WASI(["dateforms"], [], [input, output, output]);
        let exports = null;
        const unwinding = 1; // as asyncify_get_state() says
        const rewinding = 2;
        let stack = 0;
        // The program runs for RUN_SLICE at most before the page handles its
        // events again: a long task would freeze the page.
        let deadline = performance.now() + RUN_SLICE;
        const imports = {
            wasi_snapshot_preview1: Object.assign({}, wasi.wasiImport, {
                fd_read(fd, iovs, count, nread) {
                    if (fd === 0) {
                        if (exports.asyncify_get_state() === rewinding) {
                            exports.asyncify_stop_rewind();
                        } else if (!input.ready() || performance.now() > deadline) {
                            exports.asyncify_start_unwind(stack);
                            return 0;
                        }
                    }
                    return wasi.wasiImport.fd_read(fd, iovs, count, nread);
                },
            }),
        };
        const instance = await WebAssembly.instantiate(module, imports);
        exports = instance.exports;
        // Asyncify keeps the unwound stack in room that the program keeps
        // for it, which its allocator never hands out (src/main.cpp).
        stack = exports.dateforms_asyncify_data.value;

        for (;;) {
            const status = wasi.start(instance);
            if (exports.asyncify_get_state() !== unwinding) {
                return status;
            }
            exports.asyncify_stop_unwind();
            // The program's output is shown before it is said to wait; what
            // is typed meanwhile is in the input already.
            writeQueued();
            await allWritten();
            if (!input.ready() && !interrupted) {
                startTelling(Infinity);
                pageData.reads = String(Number(pageData.reads || 0) + 1);
                pageData.state = "reading";
                await new Promise((resolve) => {
                    wakeProgram = resolve;
                });
                pageData.state = "running";
            }
            // The program goes on in a task of its own, after the page's
            // other work.
            await new Promise((resolve) => setTimeout(resolve));
            if (interrupted) {
                return 130;
            }
            deadline = performance.now() + RUN_SLICE;
            exports.asyncify_start_rewind(stack);
        }
    }

    // Says how the program ended. The focus, if it was on the button that
    // ends the input, moves to the one that starts the program again.
    async function showEnd(message, again = "Press Enter to start it again.") {
        running = false;
        const focused = document.activeElement === endInputButton;
        endInputButton.disabled = true;
        writeQueued();
        await allWritten();
        closingLine = `${message} ${again}`;
        const newline = cursor.column === 0 ? "" : "\r\n";
        term.write(`${newline}\x1b[3m${closingLine}\x1b[0m\r\n`);
        await allWritten();
        statusLine.textContent = message;
        restartButton.disabled = false;
        if (focused) {
            restartButton.focus();
        }
        pageData.state = "ended";
    }

    async function start() {
        restartButton.disabled = true;
        statusLine.textContent = "";
        unreadInput.length = 0;
        clearLine();
        unwritten = [];
        dialogue = [];
        closingLine = "";
        untoldText = "";
        startTelling(Infinity);
        interrupted = false;
        dialogueTyped = false;
        spoken.replaceChildren();
        term.reset();
        restartTracking();
        // Backspace at a line's start goes back to the end of the line
        // before, where a long line was wrapped.
        term.write("\x1b[?45h");
        fit();
        dialogue = [term.cols];
        term.focus();
        running = true;
        endInputButton.disabled = false;
        pageData.state = "running";
        let module = null;
        try {
            module = await compiled();
        } catch (error) {
            await showEnd(`dateforms could not be loaded (${error.message}).`,
                "Press Enter to try again.");
            return;
        }
        try {
            const status = await run(module);
            await showEnd(`dateforms ended with status ${status}.`);
        } catch (error) {
            await showEnd(`dateforms stopped: ${error.message}.`);
        }
    }

    restartButton.addEventListener("click", start);
    start();
})();
