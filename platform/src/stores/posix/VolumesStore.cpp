// The mounted file systems a file manager shows: the root file system as the computer, the mounts
// under /media, /run/media and /mnt, and network file systems wherever they are mounted, read from
// a mountinfo file. The system mounts and unmounts them; the list cannot be changed from here.
#include <glib.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "stores/StoreFiles.h"
#include "stores/Stores.h"

namespace kvtplatform {
namespace {

const char* const kNetworkTypes[] = {
    "nfs",        "nfs4",      "cifs",           "smb3",        "smbfs",           "afpfs",
    "fuse.sshfs", "sshfs",     "davfs",          "fuse.davfs2", "fuse.gvfsd-fuse", "9p",
    "ncpfs",      "glusterfs", "fuse.glusterfs", "ceph"};

// A field of mountinfo, with its octal escapes (\040 for a space) decoded.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += field[i];
  }
  return out;
}

bool Under(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() + 1 && path.compare(0, folder.size() + 1, folder + "/") == 0;
}

bool Shown(const std::string& point, const std::string& type) {
  if (point == "/") return true;
  if (Under(point, "/media") || Under(point, "/run/media") || Under(point, "/mnt")) return true;
  for (const char* network : kNetworkTypes)
    if (type == network) return true;
  return false;
}

std::string ComputerName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') return name;
  return "Computer";
}

class VolumesStore : public Store {
 public:
  explicit VolumesStore(std::string mountinfo) : mountinfo_(std::move(mountinfo)) {}

  std::string Path() const override { return mountinfo_; }
  std::string WatchFolder() const override { return ""; }  // mountinfo is polled, not watched
  std::string LockName() const override { return "volumes"; }
  OSStatus MayChange() const override { return kStoreReadOnly; }

  StoreError Read(std::vector<StoredEntry>* entries) const override {
    std::string contents;
    std::string why;
    if (ReadWholeFile(mountinfo_, &contents, &why) == ReadResult::kFailed)
      return {kStoreFailed, mountinfo_ + ": " + why};
    entries->clear();
    std::istringstream lines(contents);
    std::string line;
    while (std::getline(lines, line)) {
      // id parent major:minor root mount-point options [optional fields] - type source options
      std::istringstream fields(line);
      std::vector<std::string> parts;
      std::string field;
      while (fields >> field) parts.push_back(field);
      size_t dash = 6;
      while (dash < parts.size() && parts[dash] != "-") ++dash;
      if (parts.size() < 5 || dash + 1 >= parts.size()) continue;
      std::string point = Unescape(parts[4]);
      if (!Shown(point, parts[dash + 1])) continue;
      StoredEntry entry;
      entry.key = point;
      char* uri = g_filename_to_uri(point.c_str(), nullptr, nullptr);
      if (uri == nullptr) continue;
      entry.url = uri;
      g_free(uri);
      if (entry.url.back() != '/') entry.url += '/';
      entry.name = point == "/" ? ComputerName() : NameOf(point);
      entry.hasName = true;
      // A mount over an earlier one at the same point hides it.
      for (auto it = entries->begin(); it != entries->end(); ++it)
        if (it->key == point) {
          entries->erase(it);
          break;
        }
      if (point == "/")
        entries->insert(entries->begin(), std::move(entry));
      else
        entries->push_back(std::move(entry));
    }
    return noErr;
  }

 protected:
  StoreError ApplyLocked(const Change&) override { return kStoreReadOnly; }

 private:
  std::string mountinfo_;
};

}  // namespace

std::unique_ptr<Store> MakeVolumesStore(const std::string& mountinfo) {
  return std::make_unique<VolumesStore>(mountinfo);
}

}  // namespace kvtplatform
