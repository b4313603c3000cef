// The keys that a terminal is typed for what the page is given another way,
// for the tests that compare the page with the native program at a
// terminal (page.mjs, line.mjs).

// Pasted text, typed: each line end as Enter, and each other control
// character but a tab after a Ctrl-V, which makes it a character of the line.
export function pastedkeys(text) {
    return text.replace(/\r\n|\r|\n/g, "\r").replace(/[\x00-\x08\x0b-\x0c\x0e-\x1f\x7f]/g,
        (character) => `\x16${character}`);
}

// A composition that started over `replaced`, text already typed, and
// committed `data`: that text erased, a character at a time, and the new
// typed.
export function composedkeys(replaced, data) {
    return "\x7f".repeat([...replaced].length) + data;
}
