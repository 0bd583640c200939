// Icon references are not CF objects: they count their owners themselves, are counted live apart
// from CF objects, and stay marked dead once their last owner gave them back, so that a release
// of a freed icon stops the process as it would crash an app on macOS.
#include <CoreServices/IconsCore.h>
#include <KVTPlatformTesting.h>

#include <mutex>
#include <unordered_set>

#include <CoreServices/MacErrors.h>
#include "IconsInternal.h"
#include "Object.h"

struct OpaqueIconRef {
  long owners = 1;
};

namespace kvtplatform {
namespace {

#if KVT_TEST_HOOKS
struct Icons {
  std::mutex mutex;
  std::unordered_set<const OpaqueIconRef*> live;
  std::unordered_set<const OpaqueIconRef*> dead;
};

Icons& TheIcons() {
  static auto* icons = new Icons;
  return *icons;
}

// The icon behind a reference, with the registry locked; stops the process for one freed or never
// made.
OpaqueIconRef* LiveIcon(Icons& icons, IconRef icon, const char* call) {
  if (icons.live.count(icon) != 0) return icon;
  if (icons.dead.count(icon) != 0) Fatal(call, "icon already given back");
  Fatal(call, "not an icon");
}
#else
// Without the registry an icon is only its count of owners, and goes with its last owner.
struct Icons {
  std::mutex mutex;
};

Icons& TheIcons() {
  static auto* icons = new Icons;
  return *icons;
}

OpaqueIconRef* LiveIcon(Icons&, IconRef icon, const char*) {
  return icon;
}
#endif

}  // namespace

IconRef MakeIcon() {
  auto* icon = new OpaqueIconRef;
#if KVT_TEST_HOOKS
  Icons& icons = TheIcons();
  std::lock_guard<std::mutex> lock(icons.mutex);
  icons.live.insert(icon);
  icons.dead.erase(icon);
#endif
  return icon;
}

#if KVT_TEST_HOOKS
IconRef NewIcon() {
  return MakeIcon();
}

long LiveIcons() {
  Icons& icons = TheIcons();
  std::lock_guard<std::mutex> lock(icons.mutex);
  return static_cast<long>(icons.live.size());
}
#endif

}  // namespace kvtplatform

extern "C" {

OSErr AcquireIconRef(IconRef theIconRef) {
  if (theIconRef == nullptr) return paramErr;
  kvtplatform::Icons& icons = kvtplatform::TheIcons();
  std::lock_guard<std::mutex> lock(icons.mutex);
  ++kvtplatform::LiveIcon(icons, theIconRef, "AcquireIconRef")->owners;
  return noErr;
}

OSErr ReleaseIconRef(IconRef theIconRef) {
  if (theIconRef == nullptr) return paramErr;
  kvtplatform::Icons& icons = kvtplatform::TheIcons();
  std::lock_guard<std::mutex> lock(icons.mutex);
  OpaqueIconRef* icon = kvtplatform::LiveIcon(icons, theIconRef, "ReleaseIconRef");
  if (--icon->owners == 0) {
#if KVT_TEST_HOOKS
    icons.live.erase(icon);
    icons.dead.insert(icon);  // the memory is kept, so a later use is caught rather than read
#else
    delete icon;
#endif
  }
  return noErr;
}

OSErr GetIconRefOwners(IconRef theIconRef, UInt16* owners) {
  if (theIconRef == nullptr || owners == nullptr) return paramErr;
  kvtplatform::Icons& icons = kvtplatform::TheIcons();
  std::lock_guard<std::mutex> lock(icons.mutex);
  long count = kvtplatform::LiveIcon(icons, theIconRef, "GetIconRefOwners")->owners;
  *owners = static_cast<UInt16>(count > 0xFFFF ? 0xFFFF : count);
  return noErr;
}

}  // extern "C"
