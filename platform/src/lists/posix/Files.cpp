// An FSRef names a file system object by its device and inode, which a process-wide table maps to
// the path it was last found at and to its node identifier. Node identifiers are handed out from 16
// upward the first time the process meets an object; the root folder of every volume (a folder on
// a device other than its parent's, or "/") is 2, as on macOS, and its parent reference is not
// valid.
#include <CoreFoundation/CFURL.h>
#include <CoreServices/Files.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "cf/CFStringInternal.h"
#include "cf/CFURLInternal.h"
#include "cf/Failures.h"
#include "cf/Unicode.h"
#include "lists/FilesInternal.h"

namespace kvtplatform {
namespace {

constexpr uint32_t kMagic = 0x4B565446;  // "KVTF"
constexpr UInt32 kFirstNodeID = 16;      // below are the identifiers HFS reserves

struct RefBytes {
  uint32_t magic;
  uint32_t nodeID;
  uint64_t device;
  uint64_t inode;
};
static_assert(sizeof(RefBytes) <= sizeof(FSRef), "an FSRef holds the stand-in's reference");

struct Node {
  UInt32 id = 0;
  std::string path;
};

struct Table {
  std::mutex mutex;
  std::map<std::pair<uint64_t, uint64_t>, Node> nodes;
  UInt32 nextID = kFirstNodeID;
};

Table& TheTable() {
  static auto* table = new Table;
  return *table;
}

std::string Parent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
  if (path == "/") return "/";
  return path.substr(path.rfind('/') + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  return FileSystemForm(UnitsFromUtf8(a)) == FileSystemForm(UnitsFromUtf8(b));
}

// The path with each missing component replaced by a name in its folder that differs from it only
// in normalization; false when a component is not there in any form.
bool FindByName(const std::string& absolute, std::string* found) {
  std::string current;
  size_t at = 1;
  while (at <= absolute.size()) {
    size_t end = absolute.find('/', at);
    if (end == std::string::npos) end = absolute.size();
    std::string component = absolute.substr(at, end - at);
    at = end + 1;
    if (component.empty()) continue;
    struct stat st;
    std::string next = current;
    next.append("/").append(component);
    if (lstat(next.c_str(), &st) == 0) {
      current = next;
      continue;
    }
    // A name no other spelling shares is not there in any form: the folder, which may be large,
    // is not read for it.
    if (NamesOnlyItself(component)) return false;
    DIR* dir = opendir(current.empty() ? "/" : current.c_str());
    if (dir == nullptr) return false;
    bool matched = false;
    while (dirent* entry = readdir(dir)) {
      if (SameName(entry->d_name, component)) {
        current += "/" + std::string(entry->d_name);
        matched = true;
        break;
      }
    }
    closedir(dir);
    if (!matched) return false;
  }
  *found = current.empty() ? "/" : current;
  return true;
}

// The canonical path of what is at the path, and its status.
bool Locate(const std::string& path, std::string* real, struct stat* st) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    absolute = std::string(cwd) + "/" + path;
  }
  char* resolved = realpath(absolute.c_str(), nullptr);
  if (resolved == nullptr) {
    std::string found;
    if (!FindByName(absolute, &found)) return false;
    resolved = realpath(found.c_str(), nullptr);
    if (resolved == nullptr) return false;
  }
  *real = resolved;
  std::free(resolved);
  return stat(real->c_str(), st) == 0;
}

bool IsVolumeRoot(const std::string& real, const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return false;
  if (real == "/") return true;
  struct stat parent;
  return stat(Parent(real).c_str(), &parent) != 0 || parent.st_dev != st.st_dev;
}

void Fill(FSRef* ref, UInt32 id, const struct stat& st) {
  RefBytes bytes{kMagic, id, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  std::memset(ref, 0, sizeof *ref);
  std::memcpy(ref, &bytes, sizeof bytes);
}

RefBytes BytesOf(const FSRef& ref) {
  RefBytes bytes;
  std::memcpy(&bytes, &ref, sizeof bytes);
  return bytes;
}

// Looks the object up in the table; noErr with its node, or the status the caller answers.
OSStatus Find(const FSRef* ref, Node* node, bool* isDirectory) {
  RefBytes bytes = BytesOf(*ref);
  if (bytes.magic != kMagic) return nsvErr;
  Table& t = TheTable();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    auto found = t.nodes.find({bytes.device, bytes.inode});
    if (found == t.nodes.end() || found->second.id != bytes.nodeID) return nsvErr;
    *node = found->second;
  }
  struct stat st;
  if (stat(node->path.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_dev) != bytes.device ||
      static_cast<uint64_t>(st.st_ino) != bytes.inode)
    return fnfErr;
  if (isDirectory != nullptr) *isDirectory = S_ISDIR(st.st_mode);
  return noErr;
}

void CopyName(const std::string& path, HFSUniStr255* name) {
  std::u16string units = UnitsFromUtf8(LastComponent(path));
  if (units.size() > 255) units.resize(255);  // a POSIX name has at most 255 bytes anyway
  name->length = static_cast<UInt16>(units.size());
  std::copy(units.begin(), units.end(), name->unicode);
}

}  // namespace

bool RefForPath(const std::string& path, FSRef* ref, bool* isDirectory) {
  std::string real;
  struct stat st;
  if (!Locate(path, &real, &st)) return false;
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  Node& node = t.nodes[{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}];
  if (node.id == 0) {
    if (IsVolumeRoot(real, st)) {
      node.id = kHFSRootFolderID;
    } else {
      if (t.nextID == 0) Fatal("FSPathMakeRef", "node identifiers exhausted");
      node.id = t.nextID++;
    }
  }
  node.path = real;
  Fill(ref, node.id, st);
  if (isDirectory != nullptr) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

OSStatus PathOfRef(const FSRef* ref, std::string* path, bool* isDirectory) {
  Node node;
  OSStatus status = Find(ref, &node, isDirectory);
  if (status == noErr) *path = node.path;
  return status;
}

bool SameObject(const FSRef& a, const FSRef& b) {
  RefBytes x = BytesOf(a);
  RefBytes y = BytesOf(b);
  return x.magic == kMagic && y.magic == kMagic && x.device == y.device && x.inode == y.inode;
}

bool IsObjectAt(const std::string& path, const FSRef& ref) {
  // One stat where the path is there as spelled: a list compares every entry with the file it
  // is given, and resolving each entry's path link by link is most of what that costs.
  struct stat st;
  if (!path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0) {
    RefBytes bytes = BytesOf(ref);
    return bytes.magic == kMagic && bytes.device == static_cast<uint64_t>(st.st_dev) &&
           bytes.inode == static_cast<uint64_t>(st.st_ino);
  }
  FSRef there;
  return RefForPath(path, &there, nullptr) && SameObject(there, ref);
}

}  // namespace kvtplatform

extern "C" {

OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                       HFSUniStr255* outName, FSSpecPtr fsSpec, FSRef* parentRef) {
  using namespace kvtplatform;
  if (fsSpec != nullptr) Fatal("FSGetCatalogInfo", "FSSpec records are not served");
  if (ref == nullptr || (whichInfo != kFSCatInfoNone && catalogInfo == nullptr)) return paramErr;
  OSStatus failure = paramErr;
  if (Fails("FSGetCatalogInfo", &failure)) return static_cast<OSErr>(failure);
  Node node;
  OSStatus status = Find(ref, &node, nullptr);
  if (status != noErr) return static_cast<OSErr>(status);
  bool root = node.id == kHFSRootFolderID;
  FSRef parent;
  std::memset(&parent, 0, sizeof parent);
  UInt32 parentID = kHFSRootParentID;
  if (!root) {
    bool isDirectory = false;
    if (!RefForPath(Parent(node.path), &parent, &isDirectory)) return fnfErr;
    parentID = BytesOf(parent).nodeID;
  }
  if ((whichInfo & kFSCatInfoNodeID) != 0) catalogInfo->nodeID = node.id;
  if ((whichInfo & kFSCatInfoParentDirID) != 0) catalogInfo->parentDirID = parentID;
  if (outName != nullptr) CopyName(node.path, outName);
  // The root folder's parent is the volume's parent, which no reference can stand for.
  if (parentRef != nullptr) *parentRef = parent;
  return noErr;
}

CFURLRef CFURLCreateFromFSRef(CFAllocatorRef, const struct FSRef* fsRef) {
  using namespace kvtplatform;
  if (fsRef == nullptr || Fails("CFURLCreateFromFSRef")) return nullptr;
  std::string path;
  bool isDirectory = false;
  if (PathOfRef(fsRef, &path, &isDirectory) != noErr) return nullptr;
  return MakeFileURL(path, isDirectory);
}

}  // extern "C"
