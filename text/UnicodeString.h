// Host strings built from bytes in an encoding: every text the library hands to the host is made
// here.
#ifndef KVT_TEXT_UNICODESTRING_H
#define KVT_TEXT_UNICODESTRING_H

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

#include "plugin/HostTypes.h"

// A new host string of the bytes in the encoding, owned by the caller; UTF-16 (256) and UTF-32
// (0x0C000100) text arrives as UTF-8, and 7-bit text in a one-byte encoding (or none) is tagged as
// ASCII. Null for null bytes or a byte count outside 1..2147483647 (the host is not called), or
// when the host makes no string. No exception leaves it: one thrown under it is raised in the
// host program as a host exception, and the call gives null.
REALstringStruct* REALBuildUnicodeString(const char* bytes, int64_t byteCount, uint32_t encoding);

// Native-order UTF-16 units (a count in bytes) as a new UTF-8 host string, or null. It tests
// neither argument and catches nothing: it runs only under REALBuildUnicodeString's guard.
REALstringStruct* REALBuildUnicodeStringUTF16(const UniChar* units, int64_t byteCount);

// The guard's handler, called only while an exception is handled: reports it to the host program
// as the host exception it maps to.
void TranslateException() noexcept;

#endif
