// Stand-in for the text-encoding base values of CoreServices' TextCommon.h.
#ifndef KVT_STANDIN_TEXTCOMMON_H
#define KVT_STANDIN_TEXTCOMMON_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef UInt32 TextEncoding;

// The value of a text whose encoding is not known.
enum { kTextEncodingUnknown = 0xFFFF };

CF_EXTERN_C_END

#endif
