// The class "IconKVT" of the sibling plug-in part, as the host knows it when that part is loaded
// (from the start here): an object carries its icon in the word 48 bytes from its start and two
// bytes at 56 and 72 that whoever stores the icon sets to 1. When an object goes, the host gives
// its icon back with ReleaseIconRef.
#ifndef KVT_HOST_ICONS_H
#define KVT_HOST_ICONS_H

#include <CoreServices/CoreServices.h>

#include <cstdint>

#include "standin-host/Host.h"

struct REALobjectStruct;

namespace kvthost {

constexpr const char* kIconClass = "IconKVT";

// The host as without the sibling part: it knows no IconKVT from now on.
KVT_HOST_API void LeaveOutIconClass();

// A new IconKVT object holding the icon (whose one reference passes to it), its bytes set as the
// sibling part sets them; one reference for the caller.
KVT_HOST_API REALobjectStruct* NewIconObject(IconRef icon);

// What an IconKVT object holds at its three positions; stops the process for any other handle.
struct IconFields {
  IconRef icon;
  uint8_t at56;
  uint8_t at72;
};
KVT_HOST_API IconFields IconFieldsOf(REALobjectStruct* object);

}  // namespace kvthost

#endif
