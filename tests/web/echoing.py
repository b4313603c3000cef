#!/usr/bin/env python3
"""A program for the tests of the page's line discipline (line.mjs): it
writes a prompt, and after each read of its standard input that ends a line
writes what it read since the last such read and the prompt again, until the
end of the input; a read without a line end (Ctrl-D after some text) it
answers at the next line's end, as dateforms answers a word at its end.
Ctrl-C ends it as SIGINT ends a program."""
import os
import signal

PROMPT = b"Type a line, or Ctrl-D to end: "

signal.signal(signal.SIGINT, signal.SIG_DFL)
os.write(1, PROMPT)
pending = b""
while data := os.read(0, 65536):
    pending += data
    if pending.endswith(b"\n"):
        os.write(1, pending + PROMPT)
        pending = b""
