// Stand-in for CoreFoundation's CFDictionary.h: only the type, which the service's insert calls
// name in their signatures. The stand-in makes no dictionaries.
#ifndef KVT_STANDIN_CFDICTIONARY_H
#define KVT_STANDIN_CFDICTIONARY_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef const struct __CFDictionary* CFDictionaryRef;

CF_EXTERN_C_END

#endif
