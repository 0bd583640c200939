// The texts the desktop's stores may hold, so that no file is written that its readers refuse:
// GLib reads an XBEL file, a desktop entry or a line of the bookmarks file only when it is UTF-8,
// and a single byte that is not takes the whole file with it.
#ifndef KVT_PLATFORM_STORES_STORE_TEXTS_H
#define KVT_PLATFORM_STORES_STORE_TEXTS_H

#include <string>

namespace kvtplatform {

// Whether a text can go into a store's file as it is: UTF-8, and no character XML 1.0 cannot hold
// (a control character but tab, line feed and carriage return; U+FFFE, U+FFFF), which GLib's
// parser refuses, and which its writer would put in as a character reference strict parsers
// refuse.
bool FitsStoreFile(const std::string& text);

// The name GLib shows for a file name of any bytes (g_filename_display_name): the name itself
// when it is UTF-8, else the name read in the file name encodings GLib is told of (the locale's
// where it is not UTF-8), else the name with each byte that is no UTF-8 as U+FFFD.
std::string DisplayNameOfFileName(const std::string& name);

}  // namespace kvtplatform

#endif
