// Stand-in for CoreFoundation's CFNumber.h.
#ifndef KVT_STANDIN_CFNUMBER_H
#define KVT_STANDIN_CFNUMBER_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

CF_EXTERN_C_END

#endif
