#include "stores/posix/StoreTexts.h"

#include <glib.h>

#include <string>

#include "stores/posix/GLibHolders.h"

namespace kvtplatform {

bool FitsStoreFile(const std::string& text) {
  const char* at = text.data();
  const char* end = at + text.size();
  if (!g_utf8_validate(at, static_cast<gssize>(text.size()), nullptr)) return false;
  for (; at < end; at = g_utf8_next_char(at)) {
    const gunichar c = g_utf8_get_char(at);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF)
      return false;
  }
  return true;
}

std::string DisplayNameOfFileName(const std::string& name) {
  // GLib reads a C string: what follows a NUL is no part of any file name.
  GText shown(g_filename_display_name(name.c_str()));
  return shown ? std::string(shown.get()) : std::string();
}

}  // namespace kvtplatform
