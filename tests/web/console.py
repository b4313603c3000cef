#!/usr/bin/env python3
"""Types keys into a program at a terminal, as a person would, and prints
what the terminal then shows, with the program's exit status, as JSON:

    console.py PROGRAM '["6/11/08\\r", "quit\\r"]' [COLUMNS]

The program runs on a pseudo-terminal in its usual (canonical) mode, with
UTF-8 input, whose line discipline echoes and edits what is typed (Backspace
is \\x7f, Ctrl-U \\x15, Ctrl-W \\x17, Ctrl-R \\x12 shows the line again,
Ctrl-D \\x04, and Ctrl-C \\x03 interrupts the program). Each string of keys is
typed once the program waits in a read of its standard input, as a person
types after the prompt, and is echoed whole before the program answers it.
The JSON holds "screen", what a terminal of unlimited width makes of the
bytes that came back (lines of text, without the trailing spaces), or one of
COLUMNS, its wrapped rows joined, where a tab stops at a row's last column;
"said",
what the program itself wrote, from a second run without echo; and
"status", the exit status as a shell gives it (128 and the signal's number
for a program that a signal ended).
"""
import json
import os
import pty
import re
import select
import signal
import sys
import termios
import time

# Seconds that the program may take for each step, made longer on a slow or
# loaded machine as every test's limit is (BUILDING.md).
LIMIT = 20 * int(os.environ.get("DATEFORMS_TEST_TIME_FACTOR") or 1)
IUTF8 = 0o40000  # termios has no name for it


def main():
    program, keys = sys.argv[1], json.loads(sys.argv[2])
    columns = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    shown, status = converse(program, keys, True)
    said, _ = converse(program, keys, False)
    text = shown.decode("utf-8", "replace")
    print(json.dumps({"screen": render(text, columns),
                      "said": said.decode("utf-8", "replace").replace("\r\n", "\n"),
                      "status": status}))


def converse(program, keys, echo):
    """Types the keys, and gives back the bytes that came back and the status."""
    pid, terminal = pty.fork()
    if pid == 0:
        modes = termios.tcgetattr(0)
        modes[0] |= IUTF8
        if not echo:
            modes[3] &= ~termios.ECHO
        termios.tcsetattr(0, termios.TCSANOW, modes)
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

    def stopped():
        """Whether the program is stopped by a signal."""
        try:
            with open(f"/proc/{pid}/stat", encoding="ascii") as status:
                return status.read().rsplit(")", 1)[1].split()[0] == "T"
        except (OSError, IndexError):
            return False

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
        # Ctrl-R shows the line again where the terminal echoes; without the
        # echo Linux takes it as a character of the line.
        if not echo:
            step = step.replace("\x12", "")
        # A step's keys are all echoed before the program answers them, as
        # the page echoes them: the program is stopped while they are typed,
        # until their echo has come back. Running, it could answer a line
        # before the line discipline had echoed the next, under load.
        if echo:
            os.kill(pid, signal.SIGSTOP)
            # The stop breaks off the read, which Linux counts, and starts it
            # again once the program goes on: the reads are counted from here.
            while not stopped():
                if time.monotonic() > deadline:
                    sys.exit(f"console.py: {program} did not stop")
                time.sleep(0.001)
            done = reads()
        # Ctrl-C drops the echo that the terminal has not yet shown: what
        # comes before it is seen first, as when a person types it.
        for number, part in enumerate(re.split("(?=\x03)", step)):
            if number > 0:
                drain(0.05)
            os.write(terminal, part.encode())
        if echo:
            while select.select([terminal], [], [], 0.05)[0] and drain(0):
                pass
            os.kill(pid, signal.SIGCONT)
    deadline = time.monotonic() + LIMIT
    while drain(0.05):
        if time.monotonic() > deadline:
            sys.exit(f"console.py: {program} did not end")
    os.close(terminal)
    _, status = os.waitpid(pid, 0)
    status = os.waitstatus_to_exitcode(status)
    return shown, 128 - status if status < 0 else status


def render(text, columns=0):
    """What a terminal shows for `text`: line end, carriage return, backspace,
    and a tab, which moves to the next multiple of 8 columns, but for one that
    would end a row of `columns`, which stops at its last column; DEL and an
    escape sequence of ESC [ (a colour) show nothing."""
    lines, column = [[]], 0
    for character in re.sub(r"\x1b\[[0-?]*[ -/]*[@-~]", "", text):
        line = lines[-1]
        if character == "\n":
            lines.append([])
            column = 0
        elif character == "\r":
            column = 0
        elif character == "\b":
            column = max(column - 1, 0)
        elif character == "\t":
            stop = column + 8 - column % 8
            column = max(column, stop - 1) if columns and stop % columns == 0 else stop
        elif character >= " " and character != "\x7f":  # a terminal ignores DEL
            line.extend(" " * (column + 1 - len(line)))
            line[column] = character
            column += 1
    return ["".join(line).rstrip() for line in lines]


if __name__ == "__main__":
    main()
