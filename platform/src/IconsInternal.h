// Icons as the service makes them for its entries.
#ifndef KVT_PLATFORM_ICONS_INTERNAL_H
#define KVT_PLATFORM_ICONS_INTERNAL_H

#include <CoreServices/IconsCore.h>

namespace kvtplatform {

// A new icon with one owner, the caller.
IconRef MakeIcon();

}  // namespace kvtplatform

#endif
