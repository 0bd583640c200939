// FSRefs on Windows: a reference names a file by its full path as the system resolves it, which
// a process-wide table maps to a node identifier handed out from 16 upward the first time the
// process meets it; a drive's root folder is 2, as a volume's root is on macOS. Paths inside the
// platform are UTF-8; every call to the system takes them as UTF-16.
#include <CoreFoundation/CFURL.h>
#include <CoreServices/Files.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "cf/CFStringInternal.h"
#include "cf/CFURLInternal.h"
#include "cf/Failures.h"
#include "lists/FilesInternal.h"
#include "stores/windows/WinText.h"

namespace kvtplatform {
namespace {

// RefForPath stamps this word into the references it fills, and Find and SameObject test for it
// before they use the number beside it. An FSRef of zeros, such as the parent FSGetCatalogInfo
// gives for a root, fails the test.
constexpr uint32_t kMagic = 0x4B565457;  // "KVTW"
// Zero must stay out of the range handed out, since RefForPath reads it as "no identifier yet".
constexpr UInt32 kFirstNodeID = 16;

struct RefBytes {
  uint32_t magic;
  uint32_t nodeID;
};
// RefForPath copies a RefBytes over the front of the caller's FSRef, so a larger one would write
// past its end.
static_assert(sizeof(RefBytes) <= sizeof(FSRef), "an FSRef holds the stand-in's reference");

// The mutex guards both maps and the counter. Entries are not erased here, so a reference to a
// deleted file still finds its path and Find can answer fnfErr instead of nsvErr.
struct Table {
  std::mutex mutex;
  std::map<std::u16string, UInt32> ids;  // by the path in its case-folded form
  // The path as it was last resolved, with its case kept, for giving back to callers.
  std::map<UInt32, std::filesystem::path> paths;
  UInt32 nextID = kFirstNodeID;
};

// Made on first use and not destroyed, so calls during the process's exit still find it.
Table& TheTable() {
  static auto* table = new Table;
  return *table;
}

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(UnitsFromUtf8(utf8));
}

std::string Utf8Of(const std::filesystem::path& path) {
  return Utf8FromUnits(path.u16string());
}

// Windows compares file names without regard to case.
std::u16string Folded(const std::filesystem::path& path) {
  // "C:\Docs" and "c:\docs" both become "c:\docs" and so share one identifier. The bound in the
  // loop keeps the argument of tolower within the range it accepts.
  std::u16string units = path.u16string();
  for (char16_t& unit : units)
    if (unit < 0x80) unit = static_cast<char16_t>(std::tolower(unit));
  return units;
}

// "C:\" equals its own root path; "C:\Docs" has the root path "C:\" and so is no root.
bool IsRoot(const std::filesystem::path& path) {
  return path == path.root_path();
}

RefBytes BytesOf(const FSRef& ref) {
  RefBytes bytes;
  std::memcpy(&bytes, &ref, sizeof bytes);
  return bytes;
}

OSStatus Find(const FSRef* ref, std::filesystem::path* path, bool* isDirectory) {
  RefBytes bytes = BytesOf(*ref);
  if (bytes.magic != kMagic) return nsvErr;
  Table& t = TheTable();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    auto found = t.paths.find(bytes.nodeID);
    if (found == t.paths.end()) return nsvErr;
    *path = found->second;
  }
  const DWORD attributes = GetFileAttributesW(win::ExtendedPath(path->wstring()).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fnfErr;
  if (isDirectory != nullptr) *isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return noErr;
}

// The path of what is at `path` with every link on the way followed, and whether it is a folder.
// A path only the \\?\ form reaches (MAX_PATH long or more, a name with a trailing dot or
// space) is resolved by the system from that form, any other as the C++ library resolves it.
bool Resolved(const std::filesystem::path& path, std::filesystem::path* real, bool* directory) {
  const std::wstring given = path.wstring();
  const std::wstring extended = win::ExtendedPath(given);
  if (extended == given) {
    std::error_code failed;
    *real = std::filesystem::canonical(path, failed);
    if (failed) return false;
    std::filesystem::file_status status = std::filesystem::status(*real, failed);
    if (failed) return false;
    *directory = std::filesystem::is_directory(status);
    return true;
  }
  win::Handle file(CreateFileW(extended.c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.Valid()) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.Get(), &info)) return false;
  // The path as the system resolved it, where that path names the file just opened; the path as
  // given otherwise (Wine answers no path longer than MAX_PATH, and drops a trailing dot).
  *real = std::filesystem::path(win::PlainPath(extended));
  std::vector<wchar_t> final(32768);
  const DWORD length =
      GetFinalPathNameByHandleW(file.Get(), final.data(), static_cast<DWORD>(final.size()), 0);
  if (length > 0 && length < final.size()) {
    const std::wstring resolved = win::PlainPath(std::wstring(final.data(), length));
    win::Handle again(CreateFileW(win::ExtendedPath(resolved).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION there{};
    if (again.Valid() && GetFileInformationByHandle(again.Get(), &there) &&
        there.dwVolumeSerialNumber == info.dwVolumeSerialNumber &&
        there.nFileIndexHigh == info.nFileIndexHigh && there.nFileIndexLow == info.nFileIndexLow)
      *real = std::filesystem::path(resolved);
  }
  *directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

}  // namespace

bool RefForPath(const std::string& path, FSRef* ref, bool* isDirectory) {
  std::filesystem::path real;
  bool directory = false;
  if (!Resolved(PathOf(path), &real, &directory)) return false;
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  UInt32& id = t.ids[Folded(real)];
  if (id == 0) {
    if (IsRoot(real)) {
      id = kHFSRootFolderID;
    } else {
      if (t.nextID == 0) Fatal("FSPathMakeRef", "node identifiers exhausted");
      id = t.nextID++;
    }
  }
  t.paths[id] = real;
  RefBytes bytes{kMagic, id};
  std::memset(ref, 0, sizeof *ref);
  std::memcpy(ref, &bytes, sizeof bytes);
  if (isDirectory != nullptr) *isDirectory = directory;
  return true;
}

OSStatus PathOfRef(const FSRef* ref, std::string* path, bool* isDirectory) {
  std::filesystem::path found;
  OSStatus status = Find(ref, &found, isDirectory);
  if (status == noErr) *path = Utf8Of(found);
  return status;
}

bool SameObject(const FSRef& a, const FSRef& b) {
  RefBytes x = BytesOf(a);
  RefBytes y = BytesOf(b);
  return x.magic == kMagic && y.magic == kMagic && x.nodeID == y.nodeID;
}

// The path is resolved as RefForPath does it, so a link that ends at the object counts as the
// object.
bool IsObjectAt(const std::string& path, const FSRef& ref) {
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
  std::filesystem::path path;
  OSStatus status = Find(ref, &path, nullptr);
  if (status != noErr) return static_cast<OSErr>(status);
  const bool root = IsRoot(path);
  FSRef parent;
  std::memset(&parent, 0, sizeof parent);
  UInt32 parentID = kHFSRootParentID;
  if (!root) {
    // Resolving the parent also enters it in the table, so the identifier and the reference given
    // back can be used in later calls.
    if (!RefForPath(Utf8Of(path.parent_path()), &parent, nullptr)) return fnfErr;
    parentID = BytesOf(parent).nodeID;
  }
  if ((whichInfo & kFSCatInfoNodeID) != 0) catalogInfo->nodeID = BytesOf(*ref).nodeID;
  if ((whichInfo & kFSCatInfoParentDirID) != 0) catalogInfo->parentDirID = parentID;
  if (outName != nullptr) {
    // A root has no file name, so its drive name stands in: "C:" for "C:\".
    std::u16string units = root ? path.root_name().u16string() : path.filename().u16string();
    // HFSUniStr255 has room for 255 UTF-16 units; a longer name is cut to fit.
    if (units.size() > 255) units.resize(255);
    outName->length = static_cast<UInt16>(units.size());
    std::copy(units.begin(), units.end(), outName->unicode);
  }
  if (parentRef != nullptr) *parentRef = parent;
  return noErr;
}

CFURLRef CFURLCreateFromFSRef(CFAllocatorRef, const struct FSRef* fsRef) {
  using namespace kvtplatform;
  if (fsRef == nullptr || Fails("CFURLCreateFromFSRef")) return nullptr;
  std::string path;
  bool isDirectory = false;
  // This asks the disk, so a file deleted since its reference was made gives null. It also tells
  // whether the URL must be a folder's.
  if (PathOfRef(fsRef, &path, &isDirectory) != noErr) return nullptr;
  CFStringRef text = MakeString(UnitsFromUtf8(path));
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, text, kCFURLWindowsPathStyle, isDirectory);
  CFRelease(text);
  return url;
}

}  // extern "C"
