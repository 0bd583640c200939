// Holders for what GLib hands out, so that it is given back on every way out.
#ifndef KVT_PLATFORM_STORES_GLIB_HOLDERS_H
#define KVT_PLATFORM_STORES_GLIB_HOLDERS_H

#include <glib.h>

#include <memory>
#include <string>

namespace kvtplatform {

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
// A string GLib made, freed with g_free.
using GText = std::unique_ptr<char, GFreeDeleter>;

}  // namespace kvtplatform

#endif
