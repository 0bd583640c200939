// Icon references are not CF objects: they count their owners themselves, are counted live apart
// from CF objects, and stay marked dead once their last owner gave them back, so that a release
// of a freed icon stops the process as it would crash an app on macOS.
#include <CoreServices/IconsCore.h>

#include <mutex>

#include <CoreServices/MacErrors.h>
#include "IconsInternal.h"
#include "cf/Object.h"

namespace kvtplatform {
namespace {

// Guards every icon's count of owners.
std::mutex& IconsMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

}  // namespace

IconRef MakeIcon() {
  auto* icon = new OpaqueIconRef;
  std::lock_guard<std::mutex> lock(IconsMutex());
  TrackIcon(icon);
  return icon;
}

}  // namespace kvtplatform

extern "C" {

OSErr AcquireIconRef(IconRef theIconRef) {
  if (theIconRef == nullptr) return paramErr;
  std::lock_guard<std::mutex> lock(kvtplatform::IconsMutex());
  ++kvtplatform::LiveIcon(theIconRef, "AcquireIconRef")->owners;
  return noErr;
}

OSErr ReleaseIconRef(IconRef theIconRef) {
  if (theIconRef == nullptr) return paramErr;
  std::lock_guard<std::mutex> lock(kvtplatform::IconsMutex());
  OpaqueIconRef* icon = kvtplatform::LiveIcon(theIconRef, "ReleaseIconRef");
  if (--icon->owners == 0) kvtplatform::BuryIcon(icon);
  return noErr;
}

OSErr GetIconRefOwners(IconRef theIconRef, UInt16* owners) {
  if (theIconRef == nullptr || owners == nullptr) return paramErr;
  std::lock_guard<std::mutex> lock(kvtplatform::IconsMutex());
  long count = kvtplatform::LiveIcon(theIconRef, "GetIconRefOwners")->owners;
  *owners = static_cast<UInt16>(count > 0xFFFF ? 0xFFFF : count);
  return noErr;
}

}  // extern "C"
