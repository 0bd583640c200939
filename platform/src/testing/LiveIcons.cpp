// The registry of live icons. Icon references are not CF objects and are counted apart from them;
// an icon stays marked dead once its last owner gave it back, so that a release of a freed icon
// stops the process as it would crash an app on macOS.
#include <KVTPlatformTesting.h>

#include <mutex>
#include <unordered_set>

#include "lists/IconsInternal.h"

namespace kvtplatform {
namespace {

// Its own lock: LiveIcons and NewIcon are called without the icons' lock.
struct Icons {
  std::mutex mutex;
  std::unordered_set<const OpaqueIconRef*> live;
  std::unordered_set<const OpaqueIconRef*> dead;
};

Icons& TheIcons() {
  static auto* icons = new Icons;
  return *icons;
}

}  // namespace

void TrackIcon(IconRef icon) {
  Icons& icons = TheIcons();
  std::lock_guard<std::mutex> lock(icons.mutex);
  icons.live.insert(icon);
  icons.dead.erase(icon);
}

IconRef LiveIcon(IconRef icon, const char* call) {
  Icons& icons = TheIcons();
  std::lock_guard<std::mutex> lock(icons.mutex);
  if (icons.live.count(icon) != 0) return icon;
  if (icons.dead.count(icon) != 0) Fatal(call, "icon already given back");
  Fatal(call, "not an icon");
}

void BuryIcon(IconRef icon) {
  Icons& icons = TheIcons();
  std::lock_guard<std::mutex> lock(icons.mutex);
  icons.live.erase(icon);
  icons.dead.insert(icon);  // the memory is kept, so a later use is caught rather than read
}

IconRef NewIcon() {
  return MakeIcon();
}

long LiveIcons() {
  Icons& icons = TheIcons();
  std::lock_guard<std::mutex> lock(icons.mutex);
  return static_cast<long>(icons.live.size());
}

}  // namespace kvtplatform
