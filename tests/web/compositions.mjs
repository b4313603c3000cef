// Dialogues of compositions, which the page's test gives Chromium (page.mjs)
// and the test of the line discipline gives the discipline in node
// (line.mjs), where Firefox's path for them is held, as its driver cannot
// make one. Steps as page.mjs has them: ["compose", text] is committed,
// ["cancel", text] cancelled, ["recompose", [old, text]] starts over the
// committed text old, as a phone's keyboard re-composes the word that
// Backspace reaches and an input method reconverts one, and commits text;
// ["phone", text] is typed on a phone's keyboard.
export const compositions = [
    {
        name: "compositions committed and cancelled, of wide characters",
        steps: [[["compose", "\u65e5\u672c"], "/4/08\r"], ["7/", ["cancel", "\u304b\u306a"], "4/76\r"], "\x04"],
    },
    {
        name: "committed text re-composed by a phone's keyboard, and reconverted by an input method",
        steps: [[["phone", "12/25/99 today \x7f"], ["recompose", ["today", "tomorrow"]], "\r"],
            [["compose", "\u65e5\u672c"], ["recompose", ["\u65e5\u672c", "\u4e8c\u672c"]], "/4/08\r"], "\x04"],
    },
    {
        name: "a composition of wide characters on a line longer than a row, erased",
        steps: [[`${"1234567890".repeat(7)}12345`, ["compose", "\u65e5\u672c"], "\x7f\x7f8\r"], "\x04"],
    },
];
