// Stand-in for CoreFoundation's CFRunLoop.h.
#ifndef KVT_STANDIN_CFRUNLOOP_H
#define KVT_STANDIN_CFRUNLOOP_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

CF_EXTERN_C_END

#endif
