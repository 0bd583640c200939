#!/usr/bin/env python3
"""What a Mac needs of each slice of a Mach-O library, read from the file itself.

    check_macho.py LIBRARY --archs arm64+x86_64 --minos 11.0 --signed arm64 \
                   [--same-slice arm64=THIN_LIBRARY ...]

The file holds the processors named and no other (a thin file, one); each slice is for macOS with
that minimum version; each processor named with --signed carries a code signature whose
CodeDirectory hashes every page of the slice up to the signature and whose hashes all match, as
the dynamic loader on Apple silicon checks them; and a --same-slice is that thin file byte for
byte. Prints one line per slice; exits 1 with the reasons on any failure.
"""
import argparse
import hashlib
import struct
import sys

CPU_TYPES = {0x0100000C: "arm64", 0x01000007: "x86_64"}
FAT_MAGIC, FAT_MAGIC_64 = 0xCAFEBABE, 0xCAFEBABF
MH_MAGIC_64 = 0xFEEDFACF
LC_CODE_SIGNATURE, LC_BUILD_VERSION = 0x1D, 0x32
PLATFORM_MACOS = 1
CSMAGIC_EMBEDDED_SIGNATURE, CSMAGIC_CODEDIRECTORY = 0xFADE0CC0, 0xFADE0C02
CSSLOT_CODEDIRECTORY = 0
HASHES = {1: hashlib.sha1, 2: hashlib.sha256}


def slices(data):
    """(processor name, slice bytes) for each slice of a fat or thin file."""
    magic = struct.unpack_from(">I", data)[0]
    if magic in (FAT_MAGIC, FAT_MAGIC_64):
        count = struct.unpack_from(">I", data, 4)[0]
        found = []
        for i in range(count):
            if magic == FAT_MAGIC:
                cputype, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * i)
            else:
                cputype, _, offset, size, _, _ = struct.unpack_from(">iiQQII", data, 8 + 32 * i)
            found.append((CPU_TYPES.get(cputype & 0xFFFFFFFF, hex(cputype)),
                          data[offset:offset + size]))
        return found
    if struct.unpack_from("<I", data)[0] != MH_MAGIC_64:
        raise ValueError("neither a fat nor a 64-bit Mach-O file")
    cputype = struct.unpack_from("<i", data, 4)[0]
    return [(CPU_TYPES.get(cputype & 0xFFFFFFFF, hex(cputype)), data)]


def load_commands(image):
    if struct.unpack_from("<I", image)[0] != MH_MAGIC_64:
        raise ValueError("the slice is no 64-bit Mach-O image")
    ncmds = struct.unpack_from("<I", image, 16)[0]
    at = 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", image, at)
        yield cmd, at
        at += size


def version(packed):
    return f"{packed >> 16}.{(packed >> 8) & 0xFF}"


def minimum_system(image):
    for cmd, at in load_commands(image):
        if cmd == LC_BUILD_VERSION:
            platform, minos = struct.unpack_from("<II", image, at + 8)
            return platform, version(minos)
    return None, None


def signature_failures(image):
    """Why the slice's signature does not vouch for its pages; empty when it does."""
    found = [at for cmd, at in load_commands(image) if cmd == LC_CODE_SIGNATURE]
    if not found:
        return ["no code signature"], 0
    dataoff, datasize = struct.unpack_from("<II", image, found[0] + 8)
    blob = image[dataoff:dataoff + datasize]
    magic, _, count = struct.unpack_from(">III", blob)
    if magic != CSMAGIC_EMBEDDED_SIGNATURE:
        return [f"signature magic {magic:#x}"], 0
    directory = None
    for i in range(count):
        slot, offset = struct.unpack_from(">II", blob, 12 + 8 * i)
        if slot == CSSLOT_CODEDIRECTORY:
            directory = offset
    if directory is None:
        return ["no CodeDirectory in the signature"], 0
    (magic, _, _, _, hash_offset, _, _, code_slots, code_limit, hash_size, hash_type, _,
     page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", blob, directory)
    if magic != CSMAGIC_CODEDIRECTORY:
        return [f"CodeDirectory magic {magic:#x}"], 0
    if hash_type not in HASHES:
        return [f"hash type {hash_type}"], 0
    failures = []
    if code_limit != dataoff:
        failures.append(f"the signature covers {code_limit} bytes, the code ends at {dataoff}")
    page = 1 << page_shift
    if code_slots != (code_limit + page - 1) // page:
        failures.append(f"{code_slots} page hashes for {code_limit} bytes of {page}-byte pages")
    for i in range(code_slots):
        start = directory + hash_offset + i * hash_size
        recorded = blob[start:start + hash_size]
        actual = HASHES[hash_type](image[i * page:min((i + 1) * page, code_limit)]).digest()
        if recorded != actual[:hash_size]:
            failures.append(f"page {i} hash differs")
    return failures, code_slots


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("library")
    parser.add_argument("--archs", required=True)
    parser.add_argument("--minos", required=True)
    parser.add_argument("--signed", action="append", default=[])
    parser.add_argument("--same-slice", action="append", default=[], metavar="ARCH=FILE")
    args = parser.parse_args()
    with open(args.library, "rb") as f:
        data = f.read()
    failures = []
    found = dict(slices(data))
    expected = sorted(args.archs.split("+"))
    if sorted(found) != expected:
        failures.append(f"holds [{', '.join(sorted(found))}], expected [{', '.join(expected)}]")
    for arch, image in sorted(found.items()):
        platform, minos = minimum_system(image)
        if platform != PLATFORM_MACOS or minos != args.minos:
            failures.append(f"{arch}: platform {platform} minos {minos}, expected macOS "
                            f"{args.minos}")
        line = f"{arch}: {len(image)} bytes, macOS {minos} and later"
        if arch in args.signed:
            why, pages = signature_failures(image)
            failures += [f"{arch}: {reason}" for reason in why]
            line += f", signed, {pages} page hashes" + (" that match" if not why else "")
        print(line)
    for pair in args.same_slice:
        arch, _, thin = pair.partition("=")
        with open(thin, "rb") as f:
            if found.get(arch) != f.read():
                failures.append(f"{arch}: the slice differs from {thin}")
    if failures:
        print(f"{args.library}:\n  " + "\n  ".join(failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
