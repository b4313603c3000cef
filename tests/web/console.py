#!/usr/bin/env python3
"""Types keys into a program at a terminal, as a person would, and prints
what the terminal then shows, with the program's exit status, as JSON:

    console.py PROGRAM '["6/11/08\\r", "quit\\r"]'

The program runs on a pseudo-terminal in its usual (canonical) mode, whose
line discipline echoes and edits what is typed. Each string of keys is typed
once the program waits in a read of its standard input, as a person types
after the prompt. The screen is what a terminal of unlimited width makes of
the bytes that came back: lines of text, without the trailing spaces.
"""
import json
import os
import pty
import select
import sys
import time

LIMIT = 20  # seconds that the program may take for each step


def main():
    program, keys = sys.argv[1], json.loads(sys.argv[2])
    pid, terminal = pty.fork()
    if pid == 0:
        os.execv(program, [program])
    shown = bytearray()

    def drain(wait):
        """Reads what the program wrote; False once it has closed the terminal."""
        while select.select([terminal], [], [], wait)[0]:
            try:
                data = os.read(terminal, 65536)
            except OSError:  # EIO: every writer has gone
                return False
            if not data:
                return False
            shown.extend(data)
            wait = 0
        return True

    def reads():
        """How many reads the program has made, as Linux counts them."""
        try:
            with open(f"/proc/{pid}/io", encoding="ascii") as counts:
                return int(counts.read().split("syscr:")[1].split()[0])
        except (OSError, IndexError):
            return -1

    def reading():
        """Whether the program waits in read(0, ...) or readv(0, ...), on x86-64."""
        try:
            with open(f"/proc/{pid}/syscall", encoding="ascii") as status:
                fields = status.read().split()
        except OSError:
            return False
        return len(fields) > 1 and fields[0] in ("0", "19") and int(fields[1], 16) == 0

    # A read is counted once it returns: the keys are typed when the program
    # has finished the read that took the last ones, and waits in another.
    done = -1
    for step in keys:
        deadline = time.monotonic() + LIMIT
        while reads() <= done or not reading():
            if not drain(0.005) or time.monotonic() > deadline:
                sys.exit(f"console.py: {program} did not wait for the keys {step!r}")
        drain(0)
        done = reads()
        os.write(terminal, step.encode())
    deadline = time.monotonic() + LIMIT
    while drain(0.05):
        if time.monotonic() > deadline:
            sys.exit(f"console.py: {program} did not end")
    _, status = os.waitpid(pid, 0)
    print(json.dumps({"screen": render(shown.decode("utf-8", "replace")),
                      "status": os.waitstatus_to_exitcode(status)}))


def render(text):
    """What a terminal shows for `text`: line end, carriage return, backspace."""
    lines, column = [[]], 0
    for character in text:
        line = lines[-1]
        if character == "\n":
            lines.append([])
            column = 0
        elif character == "\r":
            column = 0
        elif character == "\b":
            column = max(column - 1, 0)
        elif character >= " ":
            line.extend(" " * (column + 1 - len(line)))
            line[column] = character
            column += 1
    return ["".join(line).rstrip() for line in lines]


if __name__ == "__main__":
    main()
