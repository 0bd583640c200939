// Stand-in for CoreServices' IconsCore.h: icon references, counted by their owners.
#ifndef KVT_STANDIN_ICONSCORE_H
#define KVT_STANDIN_ICONSCORE_H

#include <CoreFoundation/CoreFoundation.h>

CF_EXTERN_C_BEGIN

typedef struct OpaqueIconRef* IconRef;

CF_EXPORT OSErr AcquireIconRef(IconRef theIconRef);
CF_EXPORT OSErr ReleaseIconRef(IconRef theIconRef);
CF_EXPORT OSErr GetIconRefOwners(IconRef theIconRef, UInt16* owners);

CF_EXTERN_C_END

#endif
