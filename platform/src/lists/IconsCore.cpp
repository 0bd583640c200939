// Icon references are not CF objects: they count their owners themselves, are counted live apart
// from CF objects, and stay marked dead once their last owner gave them back, so that a release
// of a freed icon stops the process as it would crash an app on macOS.
#include <CoreServices/IconsCore.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <CoreServices/MacErrors.h>
#include "IconsInternal.h"
#include "cf/Object.h"

namespace kvtplatform {
namespace {

// Guards every icon's count of owners, and the pool.
std::mutex& IconsMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

#if !KVT_TEST_HOOKS
// A list makes an icon of 8 bytes for each of its entries, which malloc would give 32 each: they
// are cut from blocks of many instead, and one given back is the next one made. (The test build's
// icons stay marked dead once given back, each its own allocation.) Guarded by the icons' lock.
class IconPool {
 public:
  IconRef Take() {
    Cell* cell = free_;
    if (cell != nullptr) {
      std::memcpy(&free_, cell->bytes, sizeof free_);
    } else {
      if (blocks_.empty() || used_ == kPerBlock) {
        blocks_.push_back(std::make_unique<Cell[]>(kPerBlock));
        used_ = 0;
      }
      cell = &blocks_.back()[used_++];
    }
    return new (cell->bytes) OpaqueIconRef;
  }

  // An icon given back holds the next one free in its place.
  void Give(IconRef icon) {
    auto* cell = reinterpret_cast<Cell*>(icon);
    std::memcpy(cell->bytes, &free_, sizeof free_);
    free_ = cell;
  }

 private:
  // Room for an icon, or for the pointer to the next free one once it is given back.
  static constexpr size_t kCellSize = sizeof(OpaqueIconRef) > sizeof(void*) ? sizeof(OpaqueIconRef)
                                                                            : sizeof(void*);
  struct Cell {
    alignas(OpaqueIconRef) alignas(void*) unsigned char bytes[kCellSize];
  };
  static constexpr size_t kPerBlock = 512;

  std::vector<std::unique_ptr<Cell[]>> blocks_;
  size_t used_ = 0;  // of the last block
  Cell* free_ = nullptr;
};

IconPool& Pool() {
  static auto* pool = new IconPool;
  return *pool;
}
#endif

}  // namespace

IconRef MakeIcon() {
  std::lock_guard<std::mutex> lock(IconsMutex());
#if KVT_TEST_HOOKS
  IconRef icon = new OpaqueIconRef;
#else
  IconRef icon = Pool().Take();
#endif
  TrackIcon(icon);
  return icon;
}

#if !KVT_TEST_HOOKS
void ReuseIcon(IconRef icon) {
  Pool().Give(icon);
}
#endif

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
