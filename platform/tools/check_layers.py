#!/usr/bin/env python3
"""Checks the layer rule of platform/README.md: each folder of platform/src includes only itself and
the layers below it, and only the test hooks include their header.

    python3 platform/tools/check_layers.py [platform/src]
"""
import pathlib
import re
import sys

# What each layer may include besides itself.
BELOW = {
    "cf": set(),
    "stores": set(),
    "lists": {"cf", "stores"},
    "testing": {"cf", "stores", "lists"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


def faults(src):
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        layer = path.relative_to(src).parts[0]
        if layer not in BELOW:
            found.append("%s: in no layer of %s" % (path, ", ".join(BELOW)))
            continue
        for name in INCLUDE.findall(path.read_text(encoding="utf-8")):
            top = name.split("/")[0] if "/" in name else None
            if top in BELOW and top != layer and top not in BELOW[layer]:
                found.append("%s: includes %s, a layer above %s/" % (path, name, layer))
            if name == "KVTPlatformTesting.h" and layer != "testing":
                found.append("%s: includes the test hooks' header outside testing/" % path)
    return found


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                       pathlib.Path(__file__).resolve().parent.parent / "src")
    found = faults(src)
    for line in found:
        print(line)
    if not found:
        print("%s: every layer includes only itself and the layers below it" % src)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
