/*
 * Adds the icon class to the host's classes during static initialization, then makes objects of it
 * and reads their fields at fixed byte positions.
 */
#include "standin-host/Icons.h"

#include <cstring>

#include "standin-host/Objects.h"

namespace kvthost {
namespace {

// The object's own bytes begin behind a host header of 48 bytes, so that the icon is the first
// word of them.
constexpr int64_t kHeaderSize = 48;
constexpr int64_t kIconDataSize = 32;
// Positions count from the object's start, not from its data. The object spans 48 + 32 = 80 bytes,
// so 56 and 72 lie inside the data.
constexpr size_t kIconAt = 48;
constexpr size_t kFlagAt[] = {56, 72};

IconRef IconAt(REALobjectStruct* object) {
  IconRef icon;
  std::memcpy(&icon, reinterpret_cast<unsigned char*>(object) + kIconAt, sizeof icon);
  return icon;
}

void FreeIconObject(REALobjectStruct* object) {
  // Data starts zero-filled, so an object made without an icon has nothing to release.
  if (IconRef icon = IconAt(object)) ReleaseIconRef(icon);
}

bool AddIconClass() {
  AddClass(HostClass{kIconClass, kHeaderSize, kIconDataSize, &FreeIconObject, nullptr});
  return true;
}
const bool kIconClassAdded = AddIconClass();

}  // namespace

void LeaveOutIconClass() {
  // Objects still live keep the class, and with it the destructor that releases their icon.
  RemoveClass(kIconClass);
}

REALobjectStruct* NewIconObject(IconRef icon) {
  REALobjectStruct* object = NewObject(kIconClass);
  if (object == nullptr) Fatal("NewIconObject", "the host knows no IconKVT");
  auto* bytes = reinterpret_cast<unsigned char*>(object);
  std::memcpy(bytes + kIconAt, &icon, sizeof icon);
  for (size_t at : kFlagAt) bytes[at] = 1;
  return object;
}

IconFields IconFieldsOf(REALobjectStruct* object) {
  if (ClassOf(object, "IconFieldsOf").name != kIconClass) Fatal("IconFieldsOf", "no IconKVT");
  const auto* bytes = reinterpret_cast<const unsigned char*>(object);
  return IconFields{IconAt(object), bytes[kFlagAt[0]], bytes[kFlagAt[1]]};
}

}  // namespace kvthost
