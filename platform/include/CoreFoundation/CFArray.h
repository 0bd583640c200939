// Stand-in for CoreFoundation's CFArray.h: the immutable arrays the service hands out, read the way
// callers read them on macOS.
#ifndef KVT_STANDIN_CFARRAY_H
#define KVT_STANDIN_CFARRAY_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef const struct __CFArray* CFArrayRef;

CF_EXPORT CFTypeID CFArrayGetTypeID(void);
CF_EXPORT CFIndex CFArrayGetCount(CFArrayRef theArray);
CF_EXPORT const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);

CF_EXTERN_C_END

#endif
