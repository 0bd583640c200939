// A folder of autostart desktop entries, as freedesktop.org's Desktop Application Autostart
// standard defines: one file per entry, read and written through GLib's GKeyFile with comments and
// translations kept, so a rewrite changes only the keys it must. An entry written here names its
// application or file in Exec, quoted as freedesktop.org's Desktop Entry standard says, and keeps
// its URL under a key of this library's own; removing an entry removes its file. A file marked
// Hidden is a removed entry and is not listed; a file that cannot be read is not listed and never
// touched.
#include <dirent.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GLibHolders.h"
#include "StoreFiles.h"
#include "Stores.h"

namespace kvtplatform {
namespace {

const char kGroup[] = "Desktop Entry";
const char kLoginItemHidden[] = "com.apple.loginitem.HideOnLaunch";

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

std::string FileURL(const std::string& path) {
  GText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : std::string();
}

// The URL of what an Exec line starts: the file a program or xdg-open is given, else the program.
std::string URLOfExec(const std::string& exec) {
  std::string line;
  for (size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] == '%' && i + 1 < exec.size()) {
      if (exec[i + 1] == '%') line += '%';
      ++i;  // a field code stands for nothing here
      continue;
    }
    line += exec[i];
  }
  int argc = 0;
  char** argv = nullptr;
  if (!g_shell_parse_argv(line.c_str(), &argc, &argv, nullptr)) return "";
  std::string url;
  std::string program = argv[0];
  if (NameOf(program) == "xdg-open" && argc > 1) {
    std::string target = argv[1];
    url = target[0] == '/' ? FileURL(target) : target;
  } else if (program[0] == '/') {
    url = FileURL(program);
  } else {
    GText found(g_find_program_in_path(program.c_str()));
    if (found) url = FileURL(found.get());
  }
  g_strfreev(argv);
  return url;
}

// What an entry for this URL starts: an executable file itself, any other file or URL through
// xdg-open.
std::string ExecFor(const std::string& url) {
  GText path(g_filename_from_uri(url.c_str(), nullptr, nullptr));
  if (path) {
    struct stat info;
    if (stat(path.get(), &info) == 0 && S_ISREG(info.st_mode) && access(path.get(), X_OK) == 0)
      return QuoteExecArgument(path.get());
    return "xdg-open " + QuoteExecArgument(path.get());
  }
  return "xdg-open " + QuoteExecArgument(url);
}

// The name of what the URL names, for the entry's Name and its file name.
std::string BaseNameOf(const std::string& url) {
  GText path(g_filename_from_uri(url.c_str(), nullptr, nullptr));
  std::string text = path ? std::string(path.get()) : url;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::string last = NameOf(text);
  if (!path) {
    GText decoded(g_uri_unescape_string(last.c_str(), nullptr));
    if (decoded) last = decoded.get();
  }
  return last.empty() ? url : last;
}

struct Loaded {
  KeyFile file;
  StoredEntry entry;
  FileState state;  // the file it was read from
};

class AutostartStore : public Store {
 public:
  AutostartStore(std::string dir, std::string lockName, bool global)
      : dir_(std::move(dir)), lockName_(std::move(lockName)), global_(global) {}

  std::string Path() const override { return dir_; }
  std::string WatchFolder() const override { return dir_; }
  // The folder's own stat (a file made, removed or renamed there changes it), each desktop
  // entry's as Load finds them, and the languages a translated name is chosen by.
  std::string Signature() const override {
    std::string signature;
    if (!AddFileSignature(dir_, false, &signature)) return "";
    for (const char* const* language = g_get_language_names(); *language != nullptr; ++language)
      signature += std::string(*language) + " ";
    signature += "\n";
    std::vector<std::string> names;
    if (!Names(&names)) return "";
    for (const std::string& name : names) {
      signature += name + "\n";
      // A link to no file names none in the folder's stat when its target appears: never trusted.
      if (!AddFileSignature(dir_ + "/" + name, true, &signature)) return "";
    }
    return signature;
  }
  std::string LockName() const override { return lockName_; }
  bool KeepsOrder() const override { return false; }
  bool KeepsFlag(const std::string& key) const override { return key == kLoginItemHidden; }
  OSStatus MayChange() const override {
    if (global_ && !MayWriteIn(dir_)) return kStoreNeedsAuthorization;
    return noErr;
  }

  bool Read(std::vector<StoredEntry>* entries, std::string* why) const override {
    std::map<std::string, Loaded> loaded;
    if (!Load(&loaded, why)) return false;
    entries->clear();
    for (auto& file : loaded) entries->push_back(file.second.entry);
    return true;
  }

 protected:
  OSStatus ApplyLocked(const Change& change) override {
    std::map<std::string, Loaded> loaded;
    std::string why;
    if (!Load(&loaded, &why)) {
      LogOnce(dir_ + ": " + why);
      return kStoreFailed;
    }
    std::vector<StoredEntry> entries;
    for (auto& file : loaded) entries.push_back(file.second.entry);
    OSStatus status = change(&entries);
    if (status != noErr) return status;

    std::set<std::string> kept;
    for (const StoredEntry& entry : entries)
      if (!entry.key.empty()) kept.insert(entry.key);
    for (auto& file : loaded) {
      if (kept.count(file.first) != 0) continue;
      if (!RemoveFile(dir_ + "/" + file.first, &why)) return Failed(why);
    }
    for (const StoredEntry& entry : entries) {
      auto was = loaded.find(entry.key);
      if (!entry.key.empty() && was != loaded.end()) {
        if (entry == was->second.entry) continue;
        GKeyFile* file = was->second.file.get();
        if (entry.hasName && entry.name != was->second.entry.name)
          g_key_file_set_string(file, kGroup, "Name", entry.name.c_str());
        SetFlags(file, entry);
        OSStatus wrote = Write(entry.key, file, was->second.state);
        if (wrote != noErr) return wrote;
        continue;
      }
      if (!entry.key.empty()) continue;  // an entry this store does not hold
      KeyFile file(g_key_file_new());
      std::string name = entry.hasName ? entry.name : BaseNameOf(entry.url);
      g_key_file_set_string(file.get(), kGroup, "Type", "Application");
      g_key_file_set_string(file.get(), kGroup, "Name", name.c_str());
      g_key_file_set_string(file.get(), kGroup, "Exec", ExecFor(entry.url).c_str());
      g_key_file_set_string(file.get(), kGroup, kEntryURLKey, entry.url.c_str());
      SetFlags(file.get(), entry);
      OSStatus wrote = Write(NewFileName(BaseNameOf(entry.url)), file.get(), FileState());
      if (wrote != noErr) return wrote;
    }
    return noErr;
  }

 private:
  OSStatus Failed(const std::string& why) {
    LogOnce(dir_ + ": " + why);
    return kStoreFailed;
  }

  static void SetFlags(GKeyFile* file, const StoredEntry& entry) {
    auto hidden = entry.flags.find(kLoginItemHidden);
    if (hidden != entry.flags.end())
      g_key_file_set_boolean(file, kGroup, kHideOnLaunchKey, hidden->second);
    else
      g_key_file_remove_key(file, kGroup, kHideOnLaunchKey, nullptr);
  }

  // A file name in the folder that no file has yet, made from outside text that can name no
  // other folder.
  std::string NewFileName(const std::string& text) const {
    std::string base = DesktopFileNameFor(text);
    std::string stem = base.substr(0, base.size() - 8);
    std::string name = base;
    struct stat info;
    for (int n = 2; lstat((dir_ + "/" + name).c_str(), &info) == 0; ++n)
      name = stem + "-" + std::to_string(n) + ".desktop";
    return name;
  }

  // Writes the file while it is still the one read (`from`; for a new file, while there is
  // none).
  OSStatus Write(const std::string& name, GKeyFile* file, const FileState& from) {
    gsize length = 0;
    GText data(g_key_file_to_data(file, &length, nullptr));
    return WriteStoreFile(dir_ + "/" + name, std::string(data.get(), length), global_ ? 0644 : 0600,
                          from);
  }

  // The names of the folder's desktop entries, sorted; none when there is no folder. False with
  // the reason when it cannot be read.
  bool Names(std::vector<std::string>* names, std::string* why = nullptr) const {
    DIR* dir = opendir(dir_.c_str());
    if (dir == nullptr) {
      if (errno == ENOENT || errno == ENOTDIR) return true;  // no folder: no entries
      if (why != nullptr) *why = std::string("cannot read the folder: ") + std::strerror(errno);
      return false;
    }
    while (struct dirent* found = readdir(dir)) {
      std::string name = found->d_name;
      if (name.size() > 8 && name[0] != '.' && name.compare(name.size() - 8, 8, ".desktop") == 0)
        names->push_back(name);
    }
    closedir(dir);
    std::sort(names->begin(), names->end());
    return true;
  }

  bool Load(std::map<std::string, Loaded>* loaded, std::string* why) const {
    std::vector<std::string> names;
    if (!Names(&names, why)) return false;
    for (const std::string& name : names) {
      std::string path = dir_ + "/" + name;
      struct stat info;
      if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      KeyFile file(g_key_file_new());
      GError* error = nullptr;
      std::string bytes;
      std::string unread;
      FileState state;
      ReadResult read = ReadWholeFile(path, &bytes, &unread, &state);
      if (read == ReadResult::kMissing) continue;  // gone since the folder was read
      if (read == ReadResult::kFailed ||
          !g_key_file_load_from_data(
              file.get(), bytes.data(), bytes.size(),
              static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
              &error) ||
          !g_key_file_has_group(file.get(), kGroup)) {
        LogOnce(path + ": " +
                (read == ReadResult::kFailed ? unread
                 : error != nullptr          ? error->message
                                             : "no [Desktop Entry] group"));
        g_clear_error(&error);
        continue;
      }
      if (g_key_file_get_boolean(file.get(), kGroup, "Hidden", nullptr)) continue;
      Loaded entry;
      entry.entry.key = name;
      GText url(g_key_file_get_string(file.get(), kGroup, kEntryURLKey, nullptr));
      GText exec(g_key_file_get_string(file.get(), kGroup, "Exec", nullptr));
      if (url) entry.entry.url = url.get();
      if (entry.entry.url.empty() && exec) entry.entry.url = URLOfExec(exec.get());
      if (entry.entry.url.empty()) entry.entry.url = FileURL(path);
      GText shown(g_key_file_get_locale_string(file.get(), kGroup, "Name", nullptr, nullptr));
      if (shown) entry.entry.name = shown.get();
      entry.entry.hasName = shown != nullptr;
      error = nullptr;
      gboolean hidden = g_key_file_get_boolean(file.get(), kGroup, kHideOnLaunchKey, &error);
      if (error == nullptr) entry.entry.flags[kLoginItemHidden] = hidden != FALSE;
      g_clear_error(&error);
      entry.file = std::move(file);
      entry.state = state;
      loaded->emplace(name, std::move(entry));
    }
    return true;
  }

  std::string dir_;
  std::string lockName_;
  bool global_;
};

}  // namespace

std::unique_ptr<Store> MakeAutostartStore(const std::string& dir, const std::string& lockName,
                                          bool global) {
  return std::make_unique<AutostartStore>(dir, lockName, global);
}

}  // namespace kvtplatform
