// A folder of shell links, one per entry, as Explorer keeps the user's Links, Recent, NetHood and
// Startup folders: a .lnk (read and written through the shell's own link object, so that every
// part of a link this library does not understand comes back as it was) for a file or folder,
// and an Internet shortcut (.url) for any other URL, which is what Windows writes for those. The
// entry's name is the link's file name, as Explorer shows it; a name no file name can spell is
// kept whole in the link's description. Login items also list the values of a Run key, which
// Windows starts as it starts the Startup folder's links. A link or value this store cannot read
// is left as it is and out of the list.
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../StoreFiles.h"
#include "FolderShortcuts.h"
#include "LoginItems.h"
#include "WinStores.h"
#include "WinText.h"

namespace kvtplatform {

const char kLoginItemHiddenKey[] = "com.apple.loginitem.HideOnLaunch";

namespace {

using win::ComPtr;
using win::SameName;
using win::Utf8;
using win::Wide;

const wchar_t kFolderShortcutTarget[] = L"target.lnk";
// The longest file name stem a new link gets, in UTF-16 units: room for " (999).lnk" within
// the 255 a name may have, and far below MAX_PATH with the folder in front.
constexpr size_t kMostStemUnits = 120;

bool EndsWithNoCase(const std::wstring& name, const wchar_t* suffix) {
  const size_t length = wcslen(suffix);
  return name.size() > length && SameName(name.substr(name.size() - length), suffix);
}

std::wstring StemOf(const std::wstring& fileName) {
  const size_t dot = fileName.rfind(L'.');
  return dot == std::wstring::npos ? fileName : fileName.substr(0, dot);
}

// Whether Windows takes a file of this name for a device: the part before the first dot, spaces
// after it dropped, is one of the names it reserves (COM and LPT with a digit from 0 to 9 or a
// superscript one, two or three), whatever the case and whatever follows the dot.
bool IsDeviceName(const std::wstring& name) {
  std::wstring device = name.substr(0, name.find(L'.'));
  while (!device.empty() && device.back() == L' ') device.pop_back();
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* reserved : kDevices)
    if (SameName(device, reserved)) return true;
  if (device.size() != 4) return false;
  const std::wstring port = device.substr(0, 3);
  const wchar_t number = device[3];
  return (SameName(port, L"COM") || SameName(port, L"LPT")) &&
         ((number >= L'0' && number <= L'9') || number == L'\u00B9' || number == L'\u00B2' ||
          number == L'\u00B3');
}

// The file name stem a link named so gets: what Windows forbids in a name replaced, no trailing
// dot or space (which Windows drops), no device name, never empty.
std::wstring StemFor(const std::wstring& name) {
  std::wstring stem;
  for (wchar_t c : name) {
    if (c < 0x20 || wcschr(L"<>:\"/\\|?*", c) != nullptr)
      stem += L'-';
    else
      stem += c;
  }
  while (!stem.empty() && (stem.back() == L'.' || stem.back() == L' ')) stem.pop_back();
  while (!stem.empty() && stem.front() == L' ') stem.erase(stem.begin());
  if (stem.size() > kMostStemUnits) {
    stem.resize(kMostStemUnits);
    if (IS_HIGH_SURROGATE(stem.back())) stem.pop_back();
  }
  if (IsDeviceName(stem)) stem.insert(0, L"_");
  return stem.empty() ? L"Item" : stem;
}

// The n-th name of a stem, as Explorer numbers copies: "stem", "stem (2)", "stem (3)"...
std::wstring NumberedName(const std::wstring& stem, int n, const std::wstring& extension) {
  std::wstring name = stem;
  if (n > 1) {
    name += L" (";
    name += std::to_wstring(n);
    name += L')';
  }
  name += extension;
  return name;
}

// Whether the stem is the one a link of this name gets, or that with " (n)" after it.
bool StemOfName(const std::wstring& stem, const std::wstring& name) {
  const std::wstring base = StemFor(name);
  if (SameName(stem, base)) return true;
  if (stem.size() < base.size() + 4 || !SameName(stem.substr(0, base.size()), base)) return false;
  const std::wstring tail = stem.substr(base.size());
  if (tail.compare(0, 2, L" (") != 0 || tail.back() != L')') return false;
  for (size_t i = 2; i + 1 < tail.size(); ++i)
    if (tail[i] < L'0' || tail[i] > L'9') return false;
  return tail.size() > 3;
}

// What a new entry without a name of its own is named after: the file's name, or the last part
// of the URL's path, or its host.
std::wstring BaseNameOf(const std::string& url) {
  std::wstring path;
  if (win::PathOfFileURL(url, &path)) {
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    const size_t slash = path.find_last_of(L'\\');
    std::wstring last = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (last.empty() || last.back() == L':') last = path.substr(0, 1);
    return last;
  }
  std::string rest = url.substr(url.find(':') + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  const size_t slash = rest.rfind('/');
  std::string last = slash == std::string::npos ? rest : rest.substr(slash + 1);
  if (last.empty()) last = url;
  // The URL's escapes decoded where they spell UTF-8; the text as it stands otherwise.
  std::string decoded;
  for (size_t i = 0; i < last.size(); ++i) {
    if (last[i] == '%' && i + 2 < last.size() &&
        isxdigit(static_cast<unsigned char>(last[i + 1])) &&
        isxdigit(static_cast<unsigned char>(last[i + 2]))) {
      decoded += static_cast<char>(std::stoi(last.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += last[i];
    }
  }
  std::wstring wide;
  return win::Wide(decoded, &wide) ? wide : win::Wide(last);
}

// An Internet shortcut is an INI file: its [InternetShortcut] section names the URL.
struct IniLine {
  std::string section;  // lower case
  std::string key;      // lower case; empty for what is no key=value line
  std::string value;
};

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  const size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

std::vector<IniLine> ParseIni(const std::string& bytes) {
  std::vector<IniLine> lines;
  std::string section;
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = Trimmed(bytes.substr(start, end - start));
    IniLine parsed;
    if (!line.empty() && line.front() == '[' && line.back() == ']') {
      section = Lower(Trimmed(line.substr(1, line.size() - 2)));
    } else if (line.find('=') != std::string::npos && line.front() != ';') {
      parsed.key = Lower(Trimmed(line.substr(0, line.find('='))));
      parsed.value = Trimmed(line.substr(line.find('=') + 1));
    }
    parsed.section = section;
    lines.push_back(parsed);
    start = end + 1;
  }
  return lines;
}

std::string IniValue(const std::vector<IniLine>& lines, const char* key,
                     const char* section = "internetshortcut") {
  for (const IniLine& line : lines)
    if (line.section == section && line.key == key) return line.value;
  return "";
}

const char kUtf8Mark[] = "\xEF\xBB\xBF";
constexpr size_t kUtf8MarkLength = sizeof kUtf8Mark - 1;

bool MarkedUtf8(const std::string& bytes) {
  return bytes.compare(0, kUtf8MarkLength, kUtf8Mark) == 0;
}

// Text of a code page as UTF-8; empty where it cannot be read so.
std::string FromCodePage(UINT codePage, const std::string& bytes) {
  if (bytes.empty()) return "";
  const int length =
      MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (length <= 0) return "";
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0], length);
  return Utf8(wide);
}

// A URL's text with every byte outside ASCII escaped as %XX, as a URL spells what it holds.
std::string Escaped(const std::string& utf8) {
  return win::Escaped(utf8, [](unsigned char c) { return c < 0x80; });
}

// The URL of an Internet shortcut as the shell reads it: from the [InternetShortcut.W] section
// Windows writes beside [InternetShortcut] for a URL the ANSI code page cannot spell (its text in
// UTF-7) where there is one; otherwise [InternetShortcut]'s, UTF-8 in a file marked so, and text
// of the ANSI code page in any other.
std::string ShortcutURL(const std::string& bytes) {
  const bool marked = MarkedUtf8(bytes);
  const std::vector<IniLine> lines = ParseIni(marked ? bytes.substr(kUtf8MarkLength) : bytes);
  const std::string unicode = IniValue(lines, "url", "internetshortcut.w");
  if (!unicode.empty()) {
    const std::string decoded = FromCodePage(CP_UTF7, unicode);
    if (!decoded.empty()) return Escaped(decoded);
  }
  const std::string url = IniValue(lines, "url");
  std::wstring wide;
  if (marked && win::Wide(url, &wide)) return Escaped(url);
  const std::string ansi = FromCodePage(CP_ACP, url);
  return Escaped(ansi.empty() ? url : ansi);
}

void AddLine(std::string* out, const std::string& key, const std::string& value) {
  *out += key;
  *out += '=';
  *out += value;
  *out += "\r\n";
}

// The shortcut's text with one key of [InternetShortcut] set, every other line as it was.
std::string WithIniValue(const std::string& marked, const std::string& key,
                         const std::string& value) {
  // A UTF-8 file's mark stays where it is, before the first section.
  std::string out = MarkedUtf8(marked) ? kUtf8Mark : "";
  const std::string bytes = marked.substr(out.size());
  std::string section;
  bool done = false;
  bool inSection = false;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    const std::string raw =
        bytes.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    const std::string line = Trimmed(raw.substr(0, raw.find('\n')));
    if (!line.empty() && line.front() == '[' && line.back() == ']') {
      if (inSection && !done) {
        AddLine(&out, key, value);
        done = true;
      }
      inSection = Lower(Trimmed(line.substr(1, line.size() - 2))) == "internetshortcut";
    } else if (inSection && !done && line.find('=') != std::string::npos &&
               Lower(Trimmed(line.substr(0, line.find('=')))) == Lower(key)) {
      AddLine(&out, key, value);
      done = true;
      start = end == std::string::npos ? bytes.size() : end + 1;
      continue;
    }
    out += raw;
    start = end == std::string::npos ? bytes.size() : end + 1;
  }
  if (!done) {
    if (!inSection) {
      if (!out.empty() && out.back() != '\n') out += "\r\n";
      out += "[InternetShortcut]\r\n";
    } else if (!out.empty() && out.back() != '\n') {
      out += "\r\n";
    }
    AddLine(&out, key, value);
  }
  return out;
}

// Whether a URL can stand in an Internet shortcut as it is: printable ASCII on one line.
bool FitsShortcut(const std::string& url) {
  for (unsigned char c : url)
    if (c < 0x21 || c > 0x7E) return false;
  return !url.empty();
}

// A shell link object, made by the shell, from a link file's bytes or new.
struct Link {
  ComPtr<IShellLinkW> link;
  ComPtr<IPersistStream> stream;

  bool Make() {
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.OutVoid())))
      return false;
    return SUCCEEDED(link->QueryInterface(IID_IPersistStream, stream.OutVoid()));
  }

  bool Load(const std::string& bytes) {
    if (!Make()) return false;
    ComPtr<IStream> memory;
    *memory.Out() = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                      static_cast<UINT>(bytes.size()));
    return memory && SUCCEEDED(stream->Load(memory.Get()));
  }

  bool Save(std::string* bytes) const {
    ComPtr<IStream> memory;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, memory.Out()))) return false;
    if (FAILED(stream->Save(memory.Get(), TRUE))) return false;
    STATSTG stat{};
    if (FAILED(memory->Stat(&stat, STATFLAG_NONAME))) return false;
    LARGE_INTEGER zero{};
    if (FAILED(memory->Seek(zero, STREAM_SEEK_SET, nullptr))) return false;
    bytes->assign(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
    ULONG got = 0;
    if (!bytes->empty() &&
        (FAILED(memory->Read(&(*bytes)[0], static_cast<ULONG>(bytes->size()), &got)) ||
         got != bytes->size()))
      return false;
    return true;
  }

  // Points the link at a file or folder: by its path where the link's path fields hold it, and
  // by the shell's item list otherwise (a path of MAX_PATH characters or more, a name with a
  // trailing dot or space), which names each folder on the way whole: of the \\?\ form, or of
  // the plain one where the shell parses only that. What the link then reads back as is checked
  // by the caller: the plain form may name another file, and Wine's shell parses no such path.
  bool Target(const std::wstring& path) {
    const std::wstring extended = win::ExtendedPath(path);
    if (extended == path) return SUCCEEDED(link->SetPath(path.c_str()));
    for (const std::wstring& form : {extended, path}) {
      PIDLIST_ABSOLUTE items = ILCreateFromPathW(form.c_str());
      if (items == nullptr) continue;
      const bool set = SUCCEEDED(link->SetIDList(items));
      ILFree(items);
      if (set) return true;
    }
    return SUCCEEDED(link->SetPath(extended.c_str()));
  }

  // The link's target as a URL: its file's path, or what the shell names its item by.
  std::string TargetURL() const {
    std::vector<wchar_t> path(32768);
    // The path the link keeps, unless it was kept in the ANSI code page only, with every letter
    // that has none there lost as '?', which no file name holds: then the item list, which
    // names the file in UTF-16 (and takes the shell longer to read).
    if (SUCCEEDED(link->GetPath(path.data(), static_cast<int>(path.size()), nullptr, 0)) &&
        path[0] != L'\0' && wcschr(path.data(), L'?') == nullptr) {
      std::string url = win::FileURLOfPath(path.data());
      if (!url.empty()) return url;
    }
    PIDLIST_ABSOLUTE items = nullptr;
    if (FAILED(link->GetIDList(&items))) items = nullptr;
    if (items != nullptr &&
        SHGetPathFromIDListEx(items, path.data(), static_cast<DWORD>(path.size()),
                              GPFIDL_DEFAULT) &&
        path[0] != L'\0') {
      std::string url = win::FileURLOfPath(path.data());
      if (!url.empty()) {
        CoTaskMemFree(items);
        return url;
      }
    }
    if (items == nullptr) return "";
    std::string url;
    wchar_t* name = nullptr;
    if (SUCCEEDED(SHGetNameFromIDList(items, SIGDN_URL, &name)) && name != nullptr) {
      url = Utf8(name);
      std::wstring local;
      // The shell spells a file's URL its own way: made again from the path, as this store
      // spells it.
      if (win::PathOfFileURL(url, &local)) url = win::FileURLOfPath(local);
    }
    CoTaskMemFree(name);
    CoTaskMemFree(items);
    return url;
  }

  std::wstring Description() const {
    wchar_t text[INFOTIPSIZE + 1] = {};
    if (FAILED(link->GetDescription(text, INFOTIPSIZE))) return L"";
    return text;
  }

  int ShowCommand() const {
    int show = SW_SHOWNORMAL;
    if (FAILED(link->GetShowCmd(&show))) return SW_SHOWNORMAL;
    return show;
  }
};

// The show command a link file's header holds (the documented shell link format: a header of
// 0x4C bytes, the show command at 0x3C), or `otherwise` for a file too short to hold one. Read
// from the bytes since Wine's link object answers SW_SHOWNORMAL for what it wrote as
// SW_SHOWMINNOACTIVE.
int ShowCommandOf(const std::string& bytes, int otherwise) {
  auto word = [&bytes](size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  };
  if (bytes.size() < 0x4C || word(0) != 0x4C) return otherwise;
  return static_cast<int>(word(0x3C));
}

// One link file as read.
struct LinkFile {
  std::wstring fileName;
  StoredEntry entry;
  FileState state;
  std::string bytes;
  bool shortcut = false;  // an Internet shortcut, not a shell link
  // A folder shortcut, as Explorer makes a network location: a folder of the entry's name whose
  // target.lnk names the target (and whose desktop.ini makes Explorer show it so).
  bool folder = false;
  bool described = false;
  // Another file or folder of a Startup folder, which Windows opens as it is (LoadPlain).
  bool plain = false;
};

// Whether the folder holds nothing but a file of that name (or nothing).
bool HoldsOnly(const std::string& folder, const wchar_t* name) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Wide(folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool only = true;
  do {
    const std::wstring entry = found.cFileName;
    if (entry != L"." && entry != L".." && !SameName(entry, name)) only = false;
  } while (only && FindNextFileW(search, &found));
  FindClose(search);
  return only;
}

// One name in a folder as the folder lists it, with what vouches for its file being unchanged:
// its file ID, size and times (empty where the listing gives none, or the file was written so
// lately that it may be written again within the times' resolution, FAT's two seconds).
struct FolderEntry {
  std::wstring name;
  DWORD attributes = 0;
  bool directory = false;
  std::string signature;
};

// The names in a folder and their signatures, through one handle on the folder
// (FileIdBothDirectoryInfo); through FindFirstFileEx, without signatures, where the folder cannot
// be listed so. False with the error where it cannot be listed at all; a missing folder is
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND.
bool ListFolder(const std::wstring& folder, std::vector<FolderEntry>* entries, DWORD* error) {
  entries->clear();
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG nowTicks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  win::Handle handle(CreateFileW(win::ExtendedPath(folder).c_str(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle.Valid()) {
    std::vector<DWORD> buffer(16384);
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    bool listed = true;
    for (;;) {
      if (!GetFileInformationByHandleEx(handle.Get(), kind, buffer.data(),
                                        static_cast<DWORD>(buffer.size() * sizeof(DWORD)))) {
        listed = GetLastError() == ERROR_NO_MORE_FILES;
        break;
      }
      kind = FileIdBothDirectoryInfo;
      const auto* at = reinterpret_cast<const BYTE*>(buffer.data());
      for (;;) {
        const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
        FolderEntry entry;
        entry.name.assign(info->FileName, info->FileNameLength / sizeof(wchar_t));
        entry.attributes = info->FileAttributes;
        entry.directory = (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const ULONGLONG written = static_cast<ULONGLONG>(info->LastWriteTime.QuadPart);
        const ULONGLONG changed = static_cast<ULONGLONG>(info->ChangeTime.QuadPart);
        if (info->FileId.QuadPart != 0 && std::max(written, changed) + 20000000ULL < nowTicks)
          entry.signature = std::to_string(info->FileId.QuadPart) + " " +
                            std::to_string(info->EndOfFile.QuadPart) + " " +
                            std::to_string(written) + " " + std::to_string(changed) + " " +
                            std::to_string(info->CreationTime.QuadPart);
        if (entry.name != L"." && entry.name != L"..") entries->push_back(std::move(entry));
        if (info->NextEntryOffset == 0) break;
        at += info->NextEntryOffset;
      }
    }
    if (listed) return true;
    entries->clear();
  }
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW((win::ExtendedPath(folder) + L"\\*").c_str(), FindExInfoBasic,
                                   &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  do {
    FolderEntry entry;
    entry.name = found.cFileName;
    entry.attributes = found.dwFileAttributes;
    entry.directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (entry.name != L"." && entry.name != L"..") entries->push_back(std::move(entry));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return true;
}

class LinksStore : public WindowsStore {
 public:
  explicit LinksStore(const LinksStoreOptions& options) : options_(options) {
    while (options_.folder.size() > 3 &&
           (options_.folder.back() == '\\' || options_.folder.back() == '/'))
      options_.folder.pop_back();
  }

  std::string Path() const override { return options_.folder; }
  std::string LockName() const override { return options_.lockName; }
  bool KeepsOrder() const override { return false; }
  bool KeepsFlag(const std::string& key) const override {
    return options_.keepsHidden && key == kLoginItemHiddenKey;
  }

  std::vector<RegistryPlace> WatchKeys() const override {
    return LoginItemKeys(options_.runKeys, options_.approvedFiles);
  }

  OSStatus MayChange() const override {
    if (options_.mayChange) return options_.mayChange();
    if (!options_.global) return noErr;
    if (!MayWriteIn(options_.folder)) return kStoreNeedsAuthorization;
    if (!MayWriteRunKeys(options_.runKeys)) return kStoreNeedsAuthorization;
    return noErr;
  }

  std::string Signature() const override {
    std::string signature;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(Wide(options_.folder + "\\*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return "";
      signature = "-\n";
    } else {
      FILETIME now;
      GetSystemTimeAsFileTime(&now);
      const ULONGLONG nowTicks =
          (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
      do {
        // The folder above says nothing of this one.
        if (wcscmp(found.cFileName, L"..") == 0) continue;
        const ULONGLONG written =
            (static_cast<ULONGLONG>(found.ftLastWriteTime.dwHighDateTime) << 32) |
            found.ftLastWriteTime.dwLowDateTime;
        // Modified within two seconds (FAT's tick): it may be modified again unseen.
        if (written + 20000000ULL >= nowTicks) {
          FindClose(search);
          return "";
        }
        signature += Utf8(found.cFileName) + " " + std::to_string(found.nFileSizeLow) + " " +
                     std::to_string(found.nFileSizeHigh) + " " + std::to_string(written) + "\n";
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    if (!AddRunKeysSignature(options_.runKeys, options_.approvedFiles, &signature)) return "";
    return signature;
  }

  StoreError Read(std::vector<StoredEntry>* entries) const override {
    entries->clear();
    std::vector<LinkFile> links;
    std::vector<RunValue> runs;
    std::string why;
    if (!Load(&links, &runs, &why)) return Failed(why);
    for (const LinkFile& link : links) entries->push_back(link.entry);
    for (const RunValue& run : runs) entries->push_back(run.entry);
    return noErr;
  }

 protected:
  StoreError ApplyLocked(const Change& change) override {
    std::vector<LinkFile> links;
    std::vector<RunValue> runs;
    std::string why;
    if (!Load(&links, &runs, &why)) return Failed(why);
    std::vector<StoredEntry> entries;
    entries.reserve(links.size() + runs.size());
    for (const LinkFile& link : links) entries.push_back(link.entry);
    for (const RunValue& run : runs) entries.push_back(run.entry);
    OSStatus status = change(&entries);
    if (status != noErr) return status;

    std::map<std::string, const StoredEntry*> kept;
    std::vector<const StoredEntry*> inserted;
    for (const StoredEntry& entry : entries) {
      if (entry.key.empty())
        inserted.push_back(&entry);
      else
        kept[entry.key] = &entry;
    }

    // Every new link is made before any file is touched, so that an insertion refused leaves
    // the folder as it was.
    struct NewLink {
      std::wstring stem;
      const wchar_t* extension;
      std::string bytes;
      std::wstring shellPath;  // added through the shell instead
    };
    std::vector<NewLink> made;
    if (!inserted.empty() && RecentDocsOff()) {
      LogOnce(Path() + ": the NoRecentDocsHistory policy is on; no document is added");
      return kStoreReadOnly;
    }
    for (const StoredEntry* entry : inserted) {
      NewLink link;
      StoreError prepared =
          Prepare(*entry, &link.stem, &link.extension, &link.bytes, &link.shellPath);
      if (prepared.failed()) return prepared;
      made.push_back(std::move(link));
    }

    std::vector<const LinkFile*> removed;
    for (const LinkFile& link : links)
      if (kept.count(link.entry.key) == 0) removed.push_back(&link);
    if (options_.shellRecent && Clearing() && made.empty()) {
      // The list cleared on purpose: the shell forgets its own record of every program's recent
      // items too (jump lists, Quick Access). Never for one entry removed, the last one
      // included: that call clears the usage data of every item of every program.
      SHAddToRecentDocs(SHARD_PIDL, nullptr);
    }
    for (const LinkFile* link : removed) {
      // What is no link may be a program or a script of the user's own: switched off, kept.
      StoreError gone =
          link->plain ? SwitchOff(options_.approvedFiles, link->fileName) : RemoveLink(*link);
      if (gone.failed()) return gone;
    }
    for (const RunValue& run : runs) {
      auto entry = kept.find(run.entry.key);
      StoreError done = entry == kept.end()
                            ? RemoveRunValue(run)
                            : ChangeRunValue(run, *entry->second,
                                             [this](const std::string& from,
                                                    const std::string& to) { Renamed(from, to); });
      if (done.failed()) return done;
    }
    for (const LinkFile& link : links) {
      auto entry = kept.find(link.entry.key);
      if (entry == kept.end()) continue;
      std::wstring fileName = link.fileName;
      if (*entry->second != link.entry) {
        StoreError done = link.plain ? ChangePlain(link, *entry->second)
                                     : ChangeLink(link, *entry->second, &fileName);
        if (done.failed()) return done;
      }
      if (entry->second->used && options_.recordsUse) Used(link, fileName);
    }
    for (const NewLink& link : made) {
      StoreError done = link.shellPath.empty() ? Place(link.stem, link.extension, link.bytes)
                                               : AddThroughShell(link.shellPath);
      if (done.failed()) return done;
    }
    return noErr;
  }

 private:
  StoreError Failed(const std::string& why) const { return {kStoreFailed, Path() + ": " + why}; }

  std::string PathOf(const std::wstring& fileName) const {
    return options_.folder + "\\" + Utf8(fileName);
  }

  bool RecentDocsOff() const {
    for (const RegistryPlace& place : options_.recentPolicies) {
      DWORD value = 0;
      DWORD size = sizeof value;
      const DWORD view = place.view == KEY_WOW64_64KEY ? RRF_SUBKEY_WOW6464KEY : 0;
      if (RegGetValueW(place.root, place.subkey.c_str(), L"NoRecentDocsHistory",
                       RRF_RT_REG_DWORD | RRF_RT_REG_BINARY | view, nullptr, &value,
                       &size) == ERROR_SUCCESS &&
          value != 0)
        return true;
    }
    return false;
  }

  // The links and Run values listed, links in file name order. False with the reason when the
  // folder exists but cannot be read; a missing folder or key holds nothing.
  bool Load(std::vector<LinkFile>* links, std::vector<RunValue>* runs, std::string* why) const {
    win::ComScope com;
    if (!com.Ready()) {
      *why = "COM cannot be started on this thread";
      return false;
    }
    std::vector<FolderEntry> listed;
    DWORD error = 0;
    if (!ListFolder(Wide(options_.folder), &listed, &error) && error != ERROR_FILE_NOT_FOUND &&
        error != ERROR_PATH_NOT_FOUND) {
      *why = "cannot read the folder: " + win::ErrorText(error);
      return false;
    }
    std::vector<std::pair<std::wstring, bool>> plain;  // and whether it is a folder
    std::map<std::wstring, CachedLink> cache;
    {
      std::lock_guard<std::mutex> lock(cacheMutex_);
      cache.swap(cache_);
    }
    std::map<std::wstring, CachedLink> kept;
    for (const FolderEntry& found : listed) {
      // Switched off in Task Manager or Settings: kept as it is, and not listed.
      if (SwitchedOff(options_.approvedFiles, found.name)) continue;
      const bool folder = found.directory;
      if (folder ? !IsFile(Wide(PathOf(found.name) + "\\") + kFolderShortcutTarget)
                 : !EndsWithNoCase(found.name, L".lnk") && !EndsWithNoCase(found.name, L".url")) {
        if (OpenedAtSignIn(found.name, found.attributes)) plain.emplace_back(found.name, folder);
        continue;
      }
      // A link read before whose file is unchanged is not read again.
      auto cached = cache.find(found.name);
      if (!folder && !found.signature.empty() && cached != cache.end() &&
          cached->second.signature == found.signature) {
        links->push_back(cached->second.link);
        kept.emplace(found.name, std::move(cached->second));
        continue;
      }
      LinkFile link;
      if (!LoadLink(found.name, folder, &link)) continue;
      if (!folder && !found.signature.empty())
        kept.emplace(found.name, CachedLink{found.signature, link});
      links->push_back(std::move(link));
    }
    {
      std::lock_guard<std::mutex> lock(cacheMutex_);
      cache_.swap(kept);
    }
    for (const auto& item : plain) {
      LinkFile link;
      if (LoadPlain(item.first, item.second, &link)) links->push_back(std::move(link));
    }
    std::sort(links->begin(), links->end(),
              [](const LinkFile& a, const LinkFile& b) { return a.entry.key < b.entry.key; });
    LoadRunValues(options_.runKeys, runs);
    return true;
  }

  // Whether Windows opens this file or folder of a Startup folder at sign-in, as it opens a link
  // there: any but the folder's own desktop.ini, what is hidden, and this library's own files.
  bool OpenedAtSignIn(const std::wstring& fileName, DWORD attributes) const {
    if (!options_.startupFolder || (attributes & FILE_ATTRIBUTE_HIDDEN) != 0) return false;
    const std::string name = Utf8(fileName);
    return !SameName(fileName, L"desktop.ini") && !IsOwnTemporary(name) && !IsOwnProbe(name);
  }

  // A file or folder of a Startup folder that is no link: the entry is the file itself, named
  // as Explorer shows it, without its extension.
  bool LoadPlain(const std::wstring& fileName, bool isFolder, LinkFile* link) const {
    const std::string path = PathOf(fileName);
    std::string why;
    if (!StateOfFileAt(path, &link->state, &why) || !link->state.exists) return false;
    link->plain = true;
    link->fileName = fileName;
    link->entry.key = Utf8(fileName);
    link->entry.url = win::FileURLOfPath(Wide(path) + (isFolder ? L"\\" : L""));
    link->entry.name = Utf8(isFolder ? fileName : StemOf(fileName));
    link->entry.hasName = true;
    link->entry.flags[kLoginItemHiddenKey] = false;
    return !link->entry.url.empty();
  }

  // A file or folder that is no link, renamed as Explorer renames it (its extension kept). It
  // cannot be made to start hidden: that is refused.
  StoreError ChangePlain(const LinkFile& link, const StoredEntry& entry) {
    auto hidden = entry.flags.find(kLoginItemHiddenKey);
    if (hidden != entry.flags.end() && hidden->second)
      return {kStoreCannotHold, PathOf(link.fileName) +
                                    ": Windows opens this file as it is, and cannot open it "
                                    "hidden"};
    std::wstring name;
    if (!entry.hasName || entry.name == link.entry.name) return noErr;
    if (!win::Wide(entry.name, &name)) return kStoreCannotHold;
    const bool isFolder = link.entry.url.back() == '/';
    const std::wstring extension =
        isFolder ? std::wstring() : link.fileName.substr(StemOf(link.fileName).size());
    std::wstring fileName;
    StoreError moved = Rename(link, StemFor(name), extension, &fileName);
    if (moved.failed()) return moved;
    if (fileName != link.fileName) Renamed(link.entry.key, Utf8(fileName));
    return noErr;
  }

  // The file that holds a link: the link itself, or a folder shortcut's target.lnk.
  std::string LinkPathOf(const std::wstring& fileName, bool folder) const {
    return folder ? PathOf(fileName) + "\\" + Utf8(kFolderShortcutTarget) : PathOf(fileName);
  }

  bool LoadLink(const std::wstring& fileName, bool folder, LinkFile* link) const {
    const std::string path = LinkPathOf(fileName, folder);
    link->folder = folder;
    std::string why;
    if (ReadWholeFile(path, &link->bytes, &why, &link->state) != ReadResult::kRead) {
      if (!why.empty()) LogOnce(path + ": " + why + "; left out of the list");
      return false;
    }
    link->fileName = fileName;
    link->entry.key = Utf8(fileName);
    const std::wstring stem = folder ? fileName : StemOf(fileName);
    int show = SW_SHOWNORMAL;
    if (!folder && EndsWithNoCase(fileName, L".url")) {
      link->shortcut = true;
      const std::vector<IniLine> lines =
          ParseIni(MarkedUtf8(link->bytes) ? link->bytes.substr(kUtf8MarkLength) : link->bytes);
      link->entry.url = ShortcutURL(link->bytes);
      const std::string shown = IniValue(lines, "showcommand");
      if (!shown.empty()) show = std::atoi(shown.c_str());
      link->entry.name = Utf8(stem);
    } else {
      Link shell;
      if (!shell.Load(link->bytes)) {
        LogOnce(path + ": the shell cannot read this link; left out of the list");
        return false;
      }
      link->entry.url = shell.TargetURL();
      const std::wstring description = shell.Description();
      link->described = !description.empty();
      // The description is the name where the file name is the one a link of that name gets;
      // otherwise someone renamed the file, and that is its name now.
      link->entry.name =
          Utf8(link->described && StemOfName(stem, description) ? description : stem);
      show = ShowCommandOf(link->bytes, shell.ShowCommand());
    }
    if (link->entry.url.empty()) {
      // Listed as the link file itself, so that it can be removed (a link another program wrote
      // to a path this store cannot name, one left by an older version of this library).
      link->entry.url = win::FileURLOfPath(Wide(path));
      LogOnce(path + ": the link names no file or URL this store can read; listed as itself");
      if (link->entry.url.empty()) return false;
    }
    link->entry.hasName = true;
    if (options_.keepsHidden) link->entry.flags[kLoginItemHiddenKey] = show == SW_SHOWMINNOACTIVE;
    return true;
  }

  // The bytes of a new link for an entry and the stem of its file name; or, for a document the
  // shell adds itself, its path.
  StoreError Prepare(const StoredEntry& entry, std::wstring* stem, const wchar_t** extension,
                     std::string* bytes, std::wstring* shellPath) const {
    auto hidden = entry.flags.find(kLoginItemHiddenKey);
    const bool hide = options_.keepsHidden && hidden != entry.flags.end() && hidden->second;
    std::wstring name;
    if (entry.hasName && !win::Wide(entry.name, &name)) {
      LogOnce(Path() + ": " + entry.url + " is not added: its name is not UTF-8 text");
      return kStoreCannotHold;
    }
    // A link's name is its file's, which cannot be empty: an empty name is taken as none, and
    // the link named after what it opens, as Explorer names one.
    const bool named = entry.hasName && !name.empty();
    *stem = StemFor(named ? name : BaseNameOf(entry.url));
    std::wstring path;
    if (win::PathOfFileURL(entry.url, &path) ||
        (options_.folderShortcuts && win::PathOfSmbURL(entry.url, &path))) {
      if (options_.shellRecent && !named && !hide) {
        *shellPath = path;
        return noErr;
      }
      win::ComScope com;
      Link link;
      if (!com.Ready() || !link.Make() || !link.Target(path)) {
        LogOnce(Path() + ": the shell makes no link to " + entry.url);
        return kStoreCannotHold;
      }
      const std::wstring folder = path.substr(0, path.find_last_of(L'\\') + 1);
      if (IsFile(win::ExtendedPath(path)) && !folder.empty() && folder.size() < MAX_PATH)
        link.link->SetWorkingDirectory(folder.c_str());
      if (named) link.link->SetDescription(name.c_str());
      link.link->SetShowCmd(hide ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL);
      if (!link.Save(bytes)) return Failed("the shell cannot write a link to " + entry.url);
      // A link the shell cannot read back to the file (a path longer than its link can hold) is
      // refused before anything is written, rather than left in the folder naming nothing.
      Link written;
      if (!written.Load(*bytes) || written.TargetURL() != win::FileURLOfPath(path)) {
        LogOnce(Path() + ": the shell's link cannot hold the path of " + entry.url);
        return kStoreCannotHold;
      }
      // A folder or share: a folder shortcut, as "Add a network location" makes.
      *extension = options_.folderShortcuts && !IsFile(win::ExtendedPath(path)) ? L"" : L".lnk";
      return noErr;
    }
    if (win::IsFileURL(entry.url) || !FitsShortcut(entry.url)) {
      LogOnce(Path() + ": " + entry.url + " is no URL a shortcut can hold");
      return kStoreCannotHold;
    }
    *bytes = "[InternetShortcut]\r\nURL=" + entry.url + "\r\n";
    if (hide) *bytes += "ShowCommand=" + std::to_string(SW_SHOWMINNOACTIVE) + "\r\n";
    *extension = L".url";
    return noErr;
  }

  // Writes a new link under a file name no file in the folder has: the stem, then the stem with
  // " (2)", " (3)" after it, as Explorer numbers its copies. The name is taken by a move that
  // fails where a file of the name is there (compared as Windows compares names), so another
  // program's link is never overwritten, not even one made a moment ago.
  StoreError Place(const std::wstring& stem, const wchar_t* extension, const std::string& bytes) {
    std::string why;
    if (!MakeFolders(options_.folder, &why)) return Failed(why);
    for (int n = 1; n < 1000; ++n) {
      const std::wstring name = NumberedName(stem, n, extension);
      const std::string path = PathOf(name);
      if (*extension == L'\0') {
        switch (MakeFolderShortcut(path, bytes, &why)) {
          case ShortcutMade::kMade:
            return noErr;
          case ShortcutMade::kNameTaken:
            continue;
          case ShortcutMade::kFailed:
            return Failed(why);
        }
      }
      switch (WriteFileReadFrom(path, bytes, 0600, FileState(), &why)) {
        case WriteResult::kWritten:
          ClearStaleSwitch(options_.approvedFiles, name);
          return noErr;
        case WriteResult::kReplacedMeanwhile:
          continue;
        case WriteResult::kFailed:
          return Failed(why);
      }
    }
    return Failed("no free file name for a link named " + Utf8(stem));
  }

  // The document by its item list, which the shell takes as it takes a path (SHARD_PATHW): Wine
  // reads a SHARD_PATHW path as ANSI text and links the recent entry to its first letter.
  StoreError AddThroughShell(const std::wstring& path) {
    win::ComScope com;
    PIDLIST_ABSOLUTE items = ILCreateFromPathW(path.c_str());
    if (items == nullptr) {
      SHAddToRecentDocs(SHARD_PATHW, path.c_str());
      return noErr;
    }
    SHAddToRecentDocs(SHARD_PIDL, items);
    ILFree(items);
    return noErr;
  }

  // Removes a link unless another program changed it since it was read, in which case the
  // change is made again from what is there now.
  StoreError RemoveLink(const LinkFile& link) {
    const std::string path = LinkPathOf(link.fileName, link.folder);
    FileState now;
    std::string why;
    if (!StateOfFileAt(path, &now, &why)) return Failed(why);
    if (!now.exists) return noErr;
    if (!SameFile(now, link.state)) return kStoreReplacedMeanwhile;
    if (!RemoveFile(path, &why)) return Failed(why);
    if (link.folder) {
      // The folder goes with the shortcut's own desktop.ini, unless someone put more in it.
      const std::string folder = PathOf(link.fileName);
      if (!HoldsOnly(folder, L"desktop.ini")) {
        LogOnce(folder + ": kept, since it holds more than a network location");
        return noErr;
      }
      const std::wstring desktop = Wide(folder + "\\desktop.ini");
      SetFileAttributesW(desktop.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(desktop.c_str());
      SetFileAttributesW(Wide(folder).c_str(), FILE_ATTRIBUTE_NORMAL);
      RemoveDirectoryW(Wide(folder).c_str());
    }
    return noErr;
  }

  // A document or program used again: the shell hears of it as of a new one, and the link
  // becomes the latest, as Explorer sorts the Recent folder by when each link was written.
  void Used(const LinkFile& link, const std::wstring& fileName) {
    std::wstring path;
    if (options_.shellRecent && win::PathOfFileURL(link.entry.url, &path)) {
      AddThroughShell(path);
      return;
    }
    win::Handle file(CreateFileW(Wide(LinkPathOf(fileName, link.folder)).c_str(),
                                 FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    if (!file.Valid()) return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SetFileTime(file.Get(), nullptr, nullptr, &now);
  }

  StoreError ChangeLink(const LinkFile& link, const StoredEntry& entry, std::wstring* renamedTo) {
    std::wstring name;
    if (!win::Wide(entry.name, &name)) return kStoreCannotHold;
    const bool renamed = entry.hasName && entry.name != link.entry.name;
    const std::wstring stem = link.folder ? link.fileName : StemOf(link.fileName);
    std::string bytes = link.bytes;
    bool rewrite = false;
    if (KeepsFlag(kLoginItemHiddenKey)) {
      auto hidden = entry.flags.find(kLoginItemHiddenKey);
      const bool hide = hidden != entry.flags.end() && hidden->second;
      auto was = link.entry.flags.find(kLoginItemHiddenKey);
      if (was == link.entry.flags.end() || was->second != hide) {
        rewrite = true;
        if (link.shortcut) {
          bytes = WithIniValue(bytes, "ShowCommand",
                               std::to_string(hide ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL));
        } else if (!Relinked(&bytes, [hide](Link* shell) {
                     shell->link->SetShowCmd(hide ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL);
                   })) {
          return Failed("the shell cannot rewrite " + PathOf(link.fileName));
        }
      }
    }
    // A name the file name cannot spell is kept whole in the description, as is any name of a
    // link that had one (which would otherwise name it still where the file name is lost).
    if (renamed && !link.shortcut && (link.described || StemFor(name) != name)) {
      rewrite = true;
      if (!Relinked(&bytes, [&name](Link* shell) { shell->link->SetDescription(name.c_str()); }))
        return Failed("the shell cannot rewrite " + PathOf(link.fileName));
    }
    std::wstring fileName = link.fileName;
    FileState state = link.state;
    if (renamed && !StemOfName(stem, name)) {
      const std::wstring extension = link.fileName.substr(stem.size());
      StoreError moved = Rename(link, StemFor(name), extension, &fileName);
      if (moved.failed()) return moved;
      if (fileName != link.fileName) Renamed(link.entry.key, Utf8(fileName));
      std::string why;
      if (!StateOfFileAt(LinkPathOf(fileName, link.folder), &state, &why)) return Failed(why);
    }
    *renamedTo = fileName;
    if (!rewrite) return noErr;
    return WriteStoreFile(LinkPathOf(fileName, link.folder), bytes, 0600, state);
  }

  template <typename Edit>
  static bool Relinked(std::string* bytes, const Edit& edit) {
    win::ComScope com;
    Link shell;
    if (!com.Ready() || !shell.Load(*bytes)) return false;
    edit(&shell);
    return shell.Save(bytes);
  }

  // Moves a link to a free name of the new stem (see Place), unless another program changed it.
  StoreError Rename(const LinkFile& link, const std::wstring& stem, const std::wstring& extension,
                    std::wstring* fileName) {
    const std::string from = PathOf(link.fileName);
    FileState now;
    std::string why;
    if (!StateOfFileAt(LinkPathOf(link.fileName, link.folder), &now, &why)) return Failed(why);
    if (!SameFile(now, link.state)) return kStoreReplacedMeanwhile;
    for (int n = 1; n < 1000; ++n) {
      const std::wstring name = NumberedName(stem, n, extension);
      // Only the case of the name changes: the same file, which the move renames.
      const bool same = SameName(name, link.fileName);
      if (MoveFileExW(Wide(from).c_str(), Wide(PathOf(name)).c_str(), MOVEFILE_WRITE_THROUGH) ||
          (same && name == link.fileName)) {
        if (!same) ClearStaleSwitch(options_.approvedFiles, name);
        *fileName = name;
        return noErr;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
        return Failed("cannot rename " + from + ": " + win::ErrorText(error));
    }
    return Failed("no free file name for a link named " + Utf8(stem));
  }

  LinksStoreOptions options_;
  // The links read, by file name, with the signature their folder's listing gave them then.
  struct CachedLink {
    std::string signature;
    LinkFile link;
  };
  mutable std::mutex cacheMutex_;
  mutable std::map<std::wstring, CachedLink> cache_;
};

}  // namespace

std::unique_ptr<WindowsStore> MakeLinksStore(const LinksStoreOptions& options) {
  return std::make_unique<LinksStore>(options);
}

}  // namespace kvtplatform
