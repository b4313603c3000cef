#!/usr/bin/env python3
"""A program for the tests of the page's line discipline (line.mjs): it
writes a prompt, and after each read of its standard input writes what it
read and the prompt again, until the end of the input. Ctrl-C ends it as
SIGINT ends a program."""
import os
import signal

PROMPT = b"Type a line, or Ctrl-D to end: "

signal.signal(signal.SIGINT, signal.SIG_DFL)
os.write(1, PROMPT)
while data := os.read(0, 65536):
    os.write(1, data + PROMPT)
