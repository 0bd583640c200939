#!/usr/bin/env python3
"""The bundle information the library carries: every key with its value, parsed as macOS parses a
property list, so a misspelt key or a wrong value fails and nothing else slips in.

    check_info_plist.py path/to/Info.plist
"""
import plistlib
import sys

EXPECTED = {
    "CFBundleDevelopmentRegion": "English",
    "CFBundleGetInfoString": "KVTLSSharedFileList 20.6, the Launch Services shared file lists for Xojo",
    "CFBundleIdentifier": "kvt.LSSharedFileList",
    "CFBundleInfoDictionaryVersion": "6.0",
    "CFBundleName": "KVTLSSharedFileList",
    "CFBundleShortVersionString": "20.6",
    "CFBundleSignature": "????",
    "CFBundleVersion": "20.6",
}


def main(path):
    with open(path, "rb") as source:
        info = plistlib.load(source, fmt=plistlib.FMT_XML)
    failures = []
    if not isinstance(info, dict):
        failures.append(f"the top of {path} is a {type(info).__name__}, not a dictionary")
        info = {}
    for key, value in EXPECTED.items():
        if key not in info:
            failures.append(f"{key} is missing")
        elif info[key] != value:
            failures.append(f"{key} is {info[key]!r}, expected {value!r}")
    for key in sorted(set(info) - set(EXPECTED)):
        failures.append(f"{key} is not a key this library's bundle information has")
    for failure in failures:
        print(f"{path}: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
