// The page's line discipline, after Linux's canonical mode, with no DOM and
// no terminal of its own: what is typed is echoed and edited on its line
// (Backspace, Ctrl-U, Ctrl-W), the program gets the line when Enter is
// pressed, Ctrl-D sends it as it stands or, on an empty line, ends the input,
// and Ctrl-C interrupts the program. Pasted text is typed as it is, every
// character of it, with its line ends. A composition is data: the text that
// it replaces and the text that it commits.
//
// It is given, as functions: width(character), the columns that the
// terminal gives a printable character; cols() and rows(), the terminal's
// size; write(bytes), what goes to the terminal, in order; send(chunk), the
// program's input (null is the end of the input); and interrupt(), Ctrl-C.
// The program's output comes in by output(bytes), so that the discipline
// knows where the cursor is and what the prompt was.

export const TAB_STOP = 8; // columns between tab stops
const HEAD_SIZE = 1024; // characters of a prompt kept, to show it again

// Whether text that starts with ESC is an escape sequence not yet ended:
// ESC [ and parameters, ESC ] and a string up to BEL or ESC \, or ESC and
// the one character that ends it.
export function escapeGoesOn(sequence) {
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

// Text as the terminal echoes it: a control character but a tab as ^ and a
// letter (^C for \x03); a C1 control (U+0080 to U+009F), which the terminal
// would obey (U+009B starts a command), is left out.
export function caretNotation(text) {
    return text.replace(/[\x00-\x08\x0a-\x1f\x7f]|[\x80-\x9f]/g, (character) =>
        character >= "\x80" ? "" : `^${String.fromCharCode(character.charCodeAt(0) ^ 0x40)}`);
}

export function lineDiscipline({ width, cols, rows, write, send, interrupt }) {
    const encoder = new TextEncoder();
    // Where the terminal's cursor will be once all that is written is
    // parsed, worked out as text is written, from what follows its last line
    // end, so that the work is linear in what is written: x, the column on
    // the screen's row, where cols() stands for a row filled and not yet
    // wrapped; column, the column on a row of unlimited width; row, the rows
    // that the line has wrapped to. escape is the part of an escape sequence
    // seen so far, which moves nothing. head
    // is the program's output since its last line end (the prompt), up to
    // HEAD_SIZE characters.
    const cursor = { x: 0, column: 0, row: 0, escape: "", head: "" };
    const trackDecoder = new TextDecoder();
    let trackHeld = false; // whether trackDecoder may hold part of a character
    // The line being typed, the columns that each of its tabs took, for each
    // of its characters of no width whether it has a cell of its own, and
    // for each of two columns whether it left a row's last column empty.
    let typed = "";
    let tabWidths = [];
    let ownCells = [];
    let gaps = [];
    let interrupted = false;

    function restartTracking() {
        cursor.x = 0;
        cursor.column = 0;
        cursor.row = 0;
        cursor.escape = "";
        cursor.head = "";
    }
    function output(bytes) {
        // The last line end, by one scan from the end: most writes are whole
        // lines, which end with it.
        let lineEnd = bytes.length - 1;
        while (lineEnd >= 0 && bytes[lineEnd] !== 10 && bytes[lineEnd] !== 13) {
            lineEnd -= 1;
        }
        if (lineEnd >= 0) {
            if (trackHeld) {
                trackDecoder.decode(); // what came before the line end is done with
                trackHeld = false;
            }
            restartTracking();
        }
        // What follows the line end, if anything, is decoded to follow the
        // cursor; a write that ends with its line end leaves nothing to decode.
        if (lineEnd < bytes.length - 1) {
            trackHeld = true;
            const text = trackDecoder.decode(bytes.subarray(lineEnd + 1), { stream: true });
            track(text);
            cursor.head = cursor.head.length + text.length <= HEAD_SIZE ? cursor.head + text : "";
        }
        write(bytes);
    }
    function echo(text) {
        track(text);
        write(encoder.encode(text));
    }
    function track(text) {
        const lineEnd = Math.max(text.lastIndexOf("\n"), text.lastIndexOf("\r"));
        if (lineEnd >= 0) {
            restartTracking();
        }
        const columns = cols();
        for (const character of lineEnd >= 0 ? text.slice(lineEnd + 1) : text) {
            if (cursor.escape !== "") {
                cursor.escape = escapeGoesOn(cursor.escape + character) ? cursor.escape + character : "";
            } else if (character === "\x1b") {
                cursor.escape = character;
            } else if (character === "\b") {
                // Backspace at a row's start goes to the end of the row that
                // wrapped to it (the terminal is set to reverse wraparound).
                if (cursor.x === 0 && cursor.column > 0) {
                    cursor.row -= 1;
                }
                cursor.x = cursor.x > 0 ? cursor.x - 1 : cursor.column > 0 ? columns - 1 : 0;
                cursor.column = Math.max(cursor.column - 1, 0);
            } else if (character === "\t") {
                // The terminal's tab stops at the row's last column, and never wraps.
                cursor.x = Math.min(cursor.x - cursor.x % TAB_STOP + TAB_STOP, columns - 1);
                cursor.column += TAB_STOP - cursor.column % TAB_STOP;
            } else if (character >= " " && character !== "\x7f" && !(character >= "\x80" && character <= "\x9f")) {
                // At a row's start, the terminal gives a character of no width a cell.
                const cells = character < "\x7f" ? 1 : Math.max(width(character), cursor.x === 0 ? 1 : 0);
                if (cells > 0 && cursor.x + cells > columns) {
                    cursor.x = 0; // wrapped
                    cursor.row += 1;
                }
                cursor.x += cells;
                cursor.column += cells;
            }
        }
    }

    function clearLine() {
        typed = "";
        tabWidths = [];
        ownCells = [];
        gaps = [];
    }
    // The columns that a character's echo takes: a control character is
    // echoed as ^ and a letter.
    function echoWidth(character) {
        return character < " " || character === "\x7f" ? 2 : width(character);
    }

    // Adds text to the line as it is, each character echoed as the terminal
    // shows it: a tab moves to the next tab stop. On a full row, where the
    // terminal's tab would stay, a space first wraps to the next row (on
    // one long row it is the tab's first column).
    function insert(text) {
        const echoes = [];
        function echoed(shown) {
            track(shown);
            echoes.push(shown);
        }
        for (const part of text.split(/(\t)/)) {
            const before = cursor.x;
            if (part === "\t") {
                echoed(before === cols() ? " \t" : part);
                tabWidths.push(cursor.x < before ? cursor.x : cursor.x - before);
            } else if (/[^ -~]/.test(part)) {
                // Each character of no width, and whether the terminal gave
                // it a cell of its own, at a row's start (a C1 control is
                // not echoed); each of two columns, and whether it wrapped
                // from a row's last column, which it left empty.
                for (const character of part) {
                    const cells = echoWidth(character);
                    if (cells === 0) {
                        ownCells.push(cursor.x === 0 && character > "\x9f");
                    } else if (cells === 2) {
                        gaps.push(character > "\x7f" && cursor.x === cols() - 1);
                    }
                    echoed(caretNotation(character));
                }
            } else {
                echoed(part);
            }
        }
        typed += text;
        write(encoder.encode(echoes.join("")));
    }

    // The length, in UTF-16 code units, of the character before typed[end].
    function lengthBefore(end) {
        const code = typed.charCodeAt(end - 1);
        return end > 1 && code >= 0xdc00 && code <= 0xdfff ? 2 : 1;
    }
    // The length, in UTF-16 code units, of the first character of text.
    function lengthAfter(text) {
        return text.codePointAt(0) > 0xffff ? 2 : 1;
    }

    // Erases the line from typed[end] on, a character (a code point, as
    // Linux erases) at a time: each column of a character is backed over and
    // blanked (Linux backs over one column a character), a tab's are backed
    // over. A character of no width, such as a combining mark or a variation
    // selector, is drawn into the cell of the character before it: that
    // character is written again without it; at a row's start it has a cell
    // of its own, which is blanked.
    function eraseFrom(end) {
        const echoes = [];
        let gapsBacked = 0;
        for (let at = typed.length; at > end;) {
            const character = typed.slice(at - lengthBefore(at), at);
            at -= character.length;
            const cells = echoWidth(character);
            if (character === "\t") {
                echoes.push("\b".repeat(tabWidths.pop()));
            } else if (cells > 0) {
                // Back to the end of the row before, to the column that a
                // wide character left empty when it wrapped: xterm's Backspace
                // goes past it, to the character before, and ESC [ C comes back.
                const gap = cells === 2 && gaps.pop();
                echoes.push("\b \b".repeat(cells), gap ? "\b\x1b[C" : "");
                gapsBacked += gap ? 1 : 0;
            } else if (ownCells.pop()) {
                echoes.push("\b \b");
            } else {
                const cell = cellBefore(at);
                if (cell !== "") {
                    echoes.push("\b".repeat(echoWidth(cell.slice(0, lengthAfter(cell)))), caretNotation(cell));
                } else if (at === 0 && /[ -~]$/.test(cursor.head)) {
                    echoes.push("\b", cursor.head.at(-1)); // drawn into the prompt's last cell
                }
            }
        }
        const text = echoes.join("");
        if (climbsOutOfView(text)) {
            redrawLine(end);
            return;
        }
        typed = typed.slice(0, end);
        echo(text);
        cursor.column += gapsBacked; // an empty column is no column of the line
    }
    // Whether an erase's echo backs over more rows than the screen has:
    // Backspace stops at its top row, and the rows above it would stay, as
    // would the line's start.
    function climbsOutOfView(text) {
        const backs = text.length - text.replaceAll("\b", "").length;
        return backs > cursor.x && Math.ceil((backs - cursor.x) / cols()) > rows() - 1;
    }
    // The line kept as typed[0..end), shown again at the screen's top with
    // the prompt before it, on an emptied screen: what was erased leaves the
    // view. The saved dialogue reads ESC [ H and ESC [ J as the terminal does.
    function redrawLine(end) {
        const kept = typed.slice(0, end);
        const head = cursor.head;
        clearLine();
        write(encoder.encode("\x1b[H\x1b[J"));
        restartTracking();
        output(encoder.encode(head));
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
        if (typed !== "") {
            const line = typed;
            clearLine();
            echo("\r\n");
            insert(line);
        }
    }

    function endLine() {
        echo("\n");
        send(encoder.encode(`${typed}\n`));
        clearLine();
    }
    // As at a terminal: on an empty line Ctrl-D ends the input, elsewhere it
    // sends the line as it stands.
    function endOfInput() {
        send(typed === "" ? null : encoder.encode(typed));
        // What was sent stays on the row after the prompt, and is shown
        // again with it.
        const shown = caretNotation(typed);
        cursor.head = cursor.head.length + shown.length <= HEAD_SIZE ? cursor.head + shown : "";
        clearLine();
    }

    // What is typed: keys as the control characters that a terminal sends
    // for them, and text. Any other character, a control character too, is
    // a character of the line. The keys that send escape sequences (arrows,
    // function keys) have no meaning on the line: whether the keys were
    // taken.
    function keys(data) {
        if (data.startsWith("\x1b")) {
            return false;
        }
        for (const key of data) {
            if (interrupted) {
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
                // What was typed and not yet read is dropped by interrupt().
                echo("^C");
                clearLine();
                interrupted = true;
                interrupt();
            } else {
                insert(key);
            }
        }
        return true;
    }

    // Pasted text is typed as it is, every character of it; a line end (LF,
    // CR LF or CR) ends a line as Enter does, and the whole lines go to the
    // program in one piece. Whether whole lines were sent.
    function paste(text) {
        if (interrupted || text === "") {
            return false;
        }
        const lines = text.split(/\r\n|\r|\n/);
        const last = lines.pop();
        if (lines.length > 0) {
            echo(`${lines.map(caretNotation).join("\n")}\n`);
            send(encoder.encode(`${typed}${lines.join("\n")}\n`));
            clearLine();
        }
        insert(last);
        return lines.length > 0;
    }

    // A composition ended: it committed `data`, and replaced `replaced`,
    // text already typed that it started over (a phone's keyboard
    // re-composes the word that Backspace reaches, and an input method
    // reconverts a word), which is taken back from the line if the line ends
    // with it. A cancelled composition commits "".
    function composed(replaced, data) {
        if (!interrupted && replaced !== "" && typed.endsWith(replaced)) {
            eraseFrom(typed.length - replaced.length);
        }
        keys(data);
    }

    // The terminal's columns changed to cols(). The terminal
    // rewraps every row but those of the cursor's line, which stay as they
    // were, cut at a narrower width: the line (the prompt and what is typed)
    // is written again from its first row, where it wraps as at the new
    // width, or on a row of its own if that row has left the screen.
    function resized() {
        if (cursor.column === 0) {
            return;
        }
        const head = cursor.head;
        const line = typed;
        const up = cursor.row;
        clearLine();
        write(encoder.encode(up >= rows() ? "\r\n" : `${up > 0 ? `\x1b[${up}A` : ""}\r\x1b[J`));
        restartTracking();
        output(encoder.encode(head));
        insert(line);
    }

    // A new run: nothing typed, the cursor at the screen's start.
    function reset() {
        clearLine();
        restartTracking();
        interrupted = false;
    }

    return {
        output, keys, paste, composed, resized, reset,
        // Ctrl-D as the button that ends the input gives it.
        endOfInput,
        get typed() { return typed; },
        get interrupted() { return interrupted; },
        get column() { return cursor.column; },
    };
}

// A line as the terminal shows it, on rows of `cols` columns joined: what
// was erased is gone, a tab is the spaces it took, and an escape sequence (a
// colour) shows nothing. width(character) is the terminal's.
export function shownLine(line, cols, width) {
    const row = []; // a character in each; "" after a wide one
    let at = 0;
    let escape = "";
    for (const character of line) {
        if (escape !== "") {
            const sequence = escape + character;
            escape = escapeGoesOn(sequence) ? sequence : "";
            if (sequence === "\x1b[H") {
                at = 0; // the line shown again at the top (redrawLine)
            } else if (sequence === "\x1b[J") {
                row.length = Math.min(row.length, at);
            } else if (sequence === "\x1b[C") {
                at += 1; // back from the column before an empty one (eraseFrom)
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
            // row's start, the terminal gives it a cell of its own.
            const cells = character < "\x7f" ? 1 : Math.max(width(character), at === 0 ? 1 : 0);
            if (cells === 0) {
                row[at - 1] = (row[at - 1] ?? " ") + character;
                continue;
            }
            while (row.length < at) {
                row.push(" ");
            }
            if (row[at] === "") {
                row[at - 1] = " "; // half of a wide character overwritten
            }
            if (row[at + cells] === "") {
                row[at + cells] = " ";
            }
            row[at] = character;
            if (cells === 2) {
                row[at + 1] = "";
            }
            at += cells;
        }
    }
    return row.join("").trimEnd();
}
