// Icons as the service makes them for its entries.
#ifndef KVT_PLATFORM_ICONS_INTERNAL_H
#define KVT_PLATFORM_ICONS_INTERNAL_H

#include <CoreServices/IconsCore.h>

#include "cf/Object.h"

struct OpaqueIconRef {
  long owners = 1;
};

namespace kvtplatform {

// A new icon with one owner, the caller.
IconRef MakeIcon();

// The registry of live icons, with the icons' lock held: a new icon, the live icon behind a
// reference (the process stops for one given back or never made), an icon whose last owner gave
// it back.
#if KVT_TEST_HOOKS
void TrackIcon(IconRef icon);
IconRef LiveIcon(IconRef icon, const char* call);
void BuryIcon(IconRef icon);
#else
__attribute__((always_inline)) inline void TrackIcon(IconRef) {}
__attribute__((always_inline)) inline IconRef LiveIcon(IconRef icon, const char*) {
  return icon;
}
// Without the registry an icon is only its count of owners, and goes with its last owner: back to
// the icons' pool (see IconsCore.cpp), with the icons' lock held.
void ReuseIcon(IconRef icon);
inline void BuryIcon(IconRef icon) {
  ReuseIcon(icon);
}
#endif

}  // namespace kvtplatform

#endif
