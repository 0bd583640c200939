// Stand-in for CoreFoundation's CFArray.h.
#ifndef KVT_STANDIN_CFARRAY_H
#define KVT_STANDIN_CFARRAY_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

CF_EXTERN_C_END

#endif
