// Stand-in for CoreServices' IconsCore.h.
#ifndef KVT_STANDIN_ICONSCORE_H
#define KVT_STANDIN_ICONSCORE_H

#include <CoreFoundation/CoreFoundation.h>

CF_EXTERN_C_BEGIN

CF_EXTERN_C_END

#endif
