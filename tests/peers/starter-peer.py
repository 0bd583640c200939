#!/usr/bin/env python3
"""Starts one autostart entry as a session starter other than GLib's does, for the peer tests.

  starter-peer.py systemd FILE   systemd's systemd-xdg-autostart-generator makes a unit of FILE,
                                 `systemd-analyze verify` must load it without a word, and its
                                 ExecStart is run as systemd's service manager reads and runs it
  starter-peer.py dex FILE       dex starts FILE, as `dex -a` starts each autostart entry
  starter-peer.py systemd-starts FILE
                                 prints "starts" when systemd would start FILE in this session:
                                 the generator makes a unit and each ExecCondition it has holds

Exits 0 once the program the entry starts has ended; 3 when the starter starts nothing, with
what it said on stderr. The environment (PATH, KVT_RECORD) passes on to the program.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

GENERATOR = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator"
ESCAPES = {"a": "\a", "b": "\b", "f": "\f", "n": "\n", "r": "\r", "t": "\t", "v": "\v",
           "\\": "\\", '"': '"', "'": "'", "s": " "}


def fail(text):
    sys.stderr.write(text + "\n")
    sys.exit(3)


def unescape(text, at):
    """One C escape after a backslash, as systemd's cunescape_one reads it: (text, next)."""
    c = text[at]
    if c in ESCAPES:
        return ESCAPES[c], at + 1
    if c == "x":
        return chr(int(text[at + 1:at + 3], 16)), at + 3
    if c == "u":
        return chr(int(text[at + 1:at + 5], 16)), at + 5
    if c == "U":
        return chr(int(text[at + 1:at + 9], 16)), at + 9
    if c in "01234567":
        return chr(int(text[at:at + 3], 8)), at + 3
    fail("unknown escape \\" + c)
    return "", at


def words(line):
    """ExecStart's words, as extract_first_word(EXTRACT_UNQUOTE | EXTRACT_CUNESCAPE) splits them."""
    out = []
    at = 0
    while True:
        while at < len(line) and line[at] in " \t\n\r":
            at += 1
        if at >= len(line):
            return out
        word = ""
        quote = None
        while at < len(line):
            c = line[at]
            if quote is None and c in " \t\n\r":
                break
            if c == "\\":
                char, at = unescape(line, at + 1)
                word += char
                continue
            if quote is None and c in "'\"":
                quote = c
            elif c == quote:
                quote = None
            else:
                word += c
            at += 1
        if quote is not None:
            fail("unbalanced quotes")
        out.append(word)


def exec_start(line):
    """The argv systemd runs for an ExecStart value: its prefixes, then %-specifiers, then words,
    then $VARIABLE expansion unless the ':' prefix turns it off."""
    expand = True
    while line and line[0] in "@-:+!":
        if line[0] == ":":
            expand = False
        if line[0] == "@":
            fail("argv[0] of its own is not used by the generator")
        line = line[1:]
    text = ""
    at = 0
    while at < len(line):
        if line[at] == "%":
            if line[at + 1:at + 2] != "%":
                fail("specifier %" + line[at + 1:at + 2] + " in ExecStart")
            at += 1
        text += line[at]
        at += 1
    argv = words(text)
    if expand:
        argv = [os.path.expandvars(w.replace("$$", "\0")).replace("\0", "$") for w in argv]
    return argv


def make_unit(home, entry):
    """The unit the generator makes of the entry, or None; and what it said."""
    autostart = os.path.join(home, "config", "autostart")
    os.makedirs(autostart)
    shutil.copy(entry, autostart)
    out = os.path.join(home, "units")
    os.makedirs(out)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CONFIG_DIRS=os.path.join(home, "none"), SYSTEMD_LOG_LEVEL="debug")
    made = subprocess.run([GENERATOR, out, out, out], env=env, capture_output=True, text=True)
    units = [name for name in os.listdir(out) if name.endswith(".service")]
    return (os.path.join(out, units[0]) if len(units) == 1 else None), made.stderr


def systemd_starts(entry):
    with tempfile.TemporaryDirectory() as home:
        unit, _ = make_unit(home, entry)
        starts = unit is not None
        if starts:
            for line in open(unit, encoding="utf-8").read().split("\n"):
                if line.startswith("ExecCondition="):
                    argv = exec_start(line[len("ExecCondition="):])
                    starts = starts and subprocess.run(argv).returncode == 0
        print("starts" if starts else "not started")


def run_systemd(entry):
    with tempfile.TemporaryDirectory() as home:
        unit, said = make_unit(home, entry)
        if unit is None:
            fail("the generator made no unit: " + said)
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        verified = subprocess.run(
            ["systemd-analyze", "--user", "verify", unit], capture_output=True, text=True,
            env=dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, "config")))
        # The generator copies a Name holding a line break into Description as it is, and systemd
        # skips what follows the break: the unit's description, not what it starts.
        said = "\n".join(line for line in (verified.stdout + verified.stderr).split("\n")
                         if line.strip() and "Missing '=', ignoring line" not in line)
        if verified.returncode != 0 or said:
            fail("systemd does not load the unit as written: " + said)
        lines = [line for line in open(unit, encoding="utf-8").read().split("\n")
                 if line.startswith("ExecStart=")]
        if len(lines) != 1:
            fail("the unit has no single ExecStart")
        argv = exec_start(lines[0][len("ExecStart="):])
        program = argv[0] if argv[0].startswith("/") else shutil.which(argv[0])
        if program is None:
            fail("systemd finds no program " + argv[0])
        sys.exit(0 if subprocess.run(argv, executable=program).returncode == 0 else 6)


def run_dex(entry):
    record = os.environ["KVT_RECORD"]
    started = subprocess.run(["dex", entry], capture_output=True, text=True)
    # dex starts the program and returns at once; its failures it prints and exits 0 or 1.
    if started.returncode != 0 or started.stderr.strip():
        fail("dex: " + started.stdout + started.stderr)
    deadline = time.monotonic() + 10
    while not os.path.exists(record) and time.monotonic() < deadline:
        time.sleep(0.02)
    sys.exit(0 if os.path.exists(record) else 3)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(2)
    {"systemd": run_systemd, "dex": run_dex, "systemd-starts": systemd_starts}[sys.argv[1]](
        sys.argv[2])
