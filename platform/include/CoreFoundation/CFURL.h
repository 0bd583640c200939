// Stand-in for CoreFoundation's CFURL.h.
#ifndef KVT_STANDIN_CFURL_H
#define KVT_STANDIN_CFURL_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

CF_EXTERN_C_END

#endif
