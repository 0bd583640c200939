// The registry of live icons. Icon references are not CF objects and are counted apart from them;
// an icon stays marked dead once its last owner gave it back, so that a release of a freed icon
// stops the process as it would crash an app on macOS.
#include <KVTPlatformTesting.h>

#include "LiveSet.h"
#include "lists/IconsInternal.h"

namespace kvtplatform {
namespace {

LiveSet<OpaqueIconRef>& TheIcons() {
  static auto* icons = new LiveSet<OpaqueIconRef>;
  return *icons;
}

}  // namespace

void TrackIcon(IconRef icon) {
  TheIcons().Track(icon);
}

IconRef LiveIcon(IconRef icon, const char* call) {
  TheIcons().Check(icon, call, "icon already given back", "not an icon");
  return icon;
}

void BuryIcon(IconRef icon) {
  TheIcons().Bury(icon);
}

IconRef NewIcon() {
  return MakeIcon();
}

long LiveIcons() {
  return TheIcons().Count();
}

}  // namespace kvtplatform
