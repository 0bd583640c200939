// Host strings to system strings and back.
#ifndef KVT_TEXT_STRINGCONVERSION_H
#define KVT_TEXT_STRINGCONVERSION_H

#include <CoreFoundation/CoreFoundation.h>

#include "plugin/HostTypes.h"

// A new CFString (the caller releases it) with the host string's text, or null for null and when
// no string can be made. The host's own conversion is preferred, except for a string without an
// encoding, whose bytes are read as Mac Roman.
CFStringRef RBString2CFString(REALstringStruct* string);

// A new UTF-8 host string (owned by the caller) with the CFString's text up to any U+0000, or null
// for null, for an empty string and when the text cannot be written as UTF-8.
REALstringStruct* CFString2RBString(CFStringRef string);

#endif
