// File URIs as GLib writes and matches them, so that a file added here and by a GTK program is
// spelled alike in the stores and found to be one entry whichever of them wrote it.
#ifndef KVT_PLATFORM_STORES_FILE_URIS_H
#define KVT_PLATFORM_STORES_FILE_URIS_H

#include <string>

namespace kvtplatform {

// The URI g_filename_to_uri makes of an absolute path, whatever its bytes (a name that is not
// UTF-8 has them escaped as %XX); empty for a path that is not absolute.
std::string GLibFileURI(const std::string& path);

// The path a local file URI names (no host, or "localhost"), its escapes decoded as
// g_filename_from_uri decodes them; false for any other URI and for one GLib does not take.
bool PathOfFileURI(const std::string& uri, std::string* path);

// What tells one file's entry from another's: for a local file URI, the GLib URI of its path made
// canonical as GIO makes a file's path (".", ".." and repeated or trailing slashes gone), so that
// every spelling of one file gives the same text; on Linux, a network location (smb, sftp, ftp,
// dav, afp, nfs) as GIO with GVfs gives it back, which is how the file managers write it; any
// other URI as it stands.
std::string FileKeyOf(const std::string& uri);

}  // namespace kvtplatform

#endif
