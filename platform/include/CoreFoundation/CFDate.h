// Stand-in for CoreFoundation's CFDate.h: the time interval a run loop is run for.
#ifndef KVT_STANDIN_CFDATE_H
#define KVT_STANDIN_CFDATE_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef double CFTimeInterval;  // seconds

CF_EXTERN_C_END

#endif
