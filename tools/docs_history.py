#!/usr/bin/env python3
"""Checks that the pages of docs/ and the READMEs say what is true now, not what a past run found:
no commit hash, no date, no "at commit", no account of the machine a session ran on.

    python3 tools/docs_history.py FILE...
"""
import re
import sys

PATTERNS = [
    # (a part of a GUID, as the shell's namespaces are named, is no commit)
    (re.compile(r"(?<![0-9A-Za-z_x{-])(?=[0-9a-f]*[a-f])(?=[0-9a-f]*[0-9])[0-9a-f]{7,40}"
                r"(?![0-9A-Za-z_-])"),
     "a commit hash"),
    (re.compile(r"\bcommits?\s+[0-9a-f]{7}|\bat commit\b", re.I), "a commit"),
    (re.compile(r"\b(January|February|March|April|May|June|July|August|September|October|"
                r"November|December)( \d{1,2},?)? (19|20)\d\d\b"), "a date"),
    (re.compile(r"\b(19|20)\d\d-\d\d-\d\d\b"), "a date"),
    (re.compile(r"\bthis session\b|\bthe machine (named )?(below|above)\b", re.I),
     "the machine of a past run"),
]


def main():
    found = 0
    for path in sys.argv[1:]:
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                for pattern, what in PATTERNS:
                    match = pattern.search(line)
                    if match:
                        print("%s:%d: %s (%s): %s" % (path, number, what, match.group(0),
                                                      line.strip()))
                        found += 1
    if found:
        print("%d lines tell of past runs: say what is true now, and how to see it" % found)
        return 1
    print("%d pages say what is true now" % (len(sys.argv) - 1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
