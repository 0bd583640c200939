// The autostart folders of freedesktop.org's Desktop Application Autostart standard: one desktop
// entry per file, read and written through GLib's GKeyFile with comments and translations kept, so
// a rewrite changes only the keys it must. A list holds the entries the session's starter starts
// (gnome-session, systemd's generator, Plasma's session, ...), by that starter's rules: the first
// file of each name among the folders, unless it is hidden, disabled, meant for other desktops,
// its own conditions fail, its TryExec program is missing or it has no Exec; every other file is
// left as it is and not listed, and so is one that cannot be read. An entry written here names its
// program or file in an Exec line every starter reads alike, else a launcher of this library's
// own that runs it, and keeps its URL under a key of this library's own.
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "stores/StoreFiles.h"
#include "stores/Stores.h"
#include "stores/posix/GLibHolders.h"
#include "stores/posix/KeptFile.h"

namespace kvtplatform {
namespace {

const char kGroup[] = "Desktop Entry";
const char kLoginItemHidden[] = "com.apple.loginitem.HideOnLaunch";
// Entries written before launchers: a program whose path holds a '%' was started through the
// shell, with the path as its $0. Read back as that program.
const char kShell[] = "/bin/sh";
const char kRunScript[] = "exec \"$0\"";
// Where a login item's launcher lives, beside the autostart folder it serves: a path that no
// starter can misread names the launcher, whose one line runs the program exactly.
const char kLaunchers[] = "/kvt-lssharedfilelist/launchers";
const char kLauncherHead[] =
    "#!/bin/sh\n# Started by a login item: runs the program named below exactly, whatever its path "
    "holds.\n";
// How a file the list leaves out is logged: kvt-host tells these lines from a store that cannot
// be read by these words.
const char kSkippedFile[] = "left out of the list, as the session leaves it out: ";

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

std::string FileURL(const std::string& path) {
  GText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : std::string();
}

// Whether every starter reads the text alike as an argument of an Exec line: GLib and KIO by the
// Desktop Entry rules, systemd's generator (which refuses quotes, backslashes and control
// characters in a program's path, and reads an escaped `$` or backquote as two characters) and
// dex (which keeps the backslash of every escape and counts quotes its own way). Letters,
// digits, space, "/._+,@=:-" and every character beyond ASCII; nothing else.
bool Plain(const std::string& text) {
  for (unsigned char c : text) {
    bool plain = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                 (c >= '0' && c <= '9') || (c != '\0' && std::strchr(" /._+,@=:-", c) != nullptr);
    if (!plain) return false;
  }
  return !text.empty();
}

// A text in single quotes for the shell, which reads nothing inside them: a quote of its own as
// '\''.
std::string SingleQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A launcher's text: the shell runs the program, or xdg-open with the file, as its only argument.
std::string LauncherText(const std::vector<std::string>& args) {
  std::string text = kLauncherHead;
  text += "exec";
  for (const std::string& arg : args) text += " " + SingleQuoted(arg);
  return text + "\n";
}

// What a launcher of this library's own runs, read as LauncherText writes it; false for any other
// file.
bool LauncherArgs(const std::string& path, std::vector<std::string>* args) {
  std::string text;
  std::string why;
  if (ReadWholeFile(path, &text, &why) != ReadResult::kRead) return false;
  const std::string head = std::string(kLauncherHead) + "exec ";
  if (text.compare(0, head.size(), head) != 0 || text.back() != '\n') return false;
  args->clear();
  std::string arg;
  bool inArg = false;
  for (size_t i = head.size(); i + 1 < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' && inArg) {
      args->push_back(arg);
      arg.clear();
      inArg = false;
      continue;
    }
    inArg = true;
    if (c == '\\' && text[i + 1] == '\'') {
      arg += '\'';
      ++i;
    } else if (c == '\'') {
      size_t end = text.find('\'', i + 1);
      if (end == std::string::npos) return false;
      arg.append(text, i + 1, end - i - 1);
      i = end;
    } else {
      return false;
    }
  }
  if (inArg) args->push_back(arg);
  return !args->empty();
}

// The launcher folder beside an autostart folder.
std::string LaunchersBeside(const std::string& autostartFolder) {
  return FolderOf(autostartFolder) + kLaunchers;
}

// The launcher beside the autostart folder that an Exec line starts, if it starts one.
std::string LauncherOf(const std::string& folder, const std::string& exec) {
  int argc = 0;
  char** argv = nullptr;
  if (!g_shell_parse_argv(exec.c_str(), &argc, &argv, nullptr)) return "";
  std::string program = argv[0];
  g_strfreev(argv);
  return argc == 1 && FolderOf(program) == LaunchersBeside(folder) ? program : "";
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
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  if (args.size() == 4 && args[0] == kShell && args[1] == "-c" && args[2] == kRunScript)
    args.erase(args.begin(), args.begin() + 3);
  if (args.size() == 1 && NameOf(FolderOf(args[0])) == NameOf(kLaunchers)) {
    std::vector<std::string> launched;
    if (LauncherArgs(args[0], &launched)) args = launched;
  }
  const std::string& program = args[0];
  if (NameOf(program) == "xdg-open" && args.size() > 1) {
    const std::string& target = args[1];
    return target[0] == '/' ? FileURL(target) : target;
  }
  if (program[0] == '/') return FileURL(program);
  GText found(g_find_program_in_path(program.c_str()));
  return found ? FileURL(found.get()) : std::string();
}

// Why a text cannot stand in a desktop entry as it is, or null: an entry is UTF-8 text, with no
// control character but those GKeyFile writes escaped.
const char* Unwritable(const std::string& text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return "its name is not UTF-8";
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
      return "its name holds a control character";
  return nullptr;
}

// What an entry for this URL starts: an executable file itself, any other file or URL through
// xdg-open. False with the reason for what no desktop entry can name as it is.
bool ArgsFor(const std::string& url, std::vector<std::string>* args, std::string* why) {
  GText path(g_filename_from_uri(url.c_str(), nullptr, nullptr));
  const std::string target = path ? std::string(path.get()) : url;
  if (const char* fault = Unwritable(target)) {
    *why = fault;
    return false;
  }
  struct stat info;
  if (path && stat(path.get(), &info) == 0 && S_ISREG(info.st_mode) &&
      access(path.get(), X_OK) == 0)
    *args = {target};
  else
    *args = {"xdg-open", target};
  return true;
}

std::string ExecLine(const std::vector<std::string>& args) {
  std::string exec;
  for (const std::string& arg : args) exec += (exec.empty() ? "" : " ") + QuoteExecArgument(arg);
  return exec;
}

// A string value as GKeyFile writes one, but with every tab escaped: GKeyFile escapes only a
// leading one, and a tab left in a value makes the entry one the Desktop Entry standard refuses.
std::string EscapedValue(const std::string& text) {
  std::string out;
  bool leading = true;
  for (char c : text) {
    if (c == '\t') {
      out += "\\t";
      continue;
    }
    if (c == ' ') {
      out += leading ? "\\s" : " ";
      continue;
    }
    leading = false;
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

void SetString(GKeyFile* file, const char* key, const std::string& text) {
  g_key_file_set_value(file, kGroup, key, EscapedValue(text).c_str());
}

// The desktops $XDG_CURRENT_DESKTOP names, most specific first, as GLib splits them.
std::vector<std::string> CurrentDesktops() {
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  std::vector<std::string> desktops;
  char** split = g_strsplit(current != nullptr ? current : "", ":", 0);
  for (char** desktop = split; *desktop != nullptr; ++desktop) desktops.emplace_back(*desktop);
  g_strfreev(split);
  return desktops;
}

// Whether the current desktops show the entry, decided as GLib's g_desktop_app_info_get_show_in
// decides it: the first of them that OnlyShowIn or NotShowIn names settles it; with none, only
// an entry without OnlyShowIn shows.
bool ShownOn(const std::vector<std::string>& desktops, GKeyFile* file) {
  char** only = g_key_file_get_string_list(file, kGroup, "OnlyShowIn", nullptr, nullptr);
  char** not_shown = g_key_file_get_string_list(file, kGroup, "NotShowIn", nullptr, nullptr);
  bool shown = only == nullptr;
  for (const std::string& desktop : desktops) {
    if (only != nullptr && g_strv_contains(only, desktop.c_str())) {
      shown = true;
      break;
    }
    if (not_shown != nullptr && g_strv_contains(not_shown, desktop.c_str())) {
      shown = false;
      break;
    }
  }
  g_strfreev(not_shown);
  g_strfreev(only);
  return shown;
}

// How a starter reads a boolean: GLib's GKeyFile ("true" or "1", exactly), systemd's
// parse_boolean ("1", "yes", "y", "true", "t", "on" in any case), KDE's KConfig (anything but
// "false", "no", "off", "0" in any case), XFCE's XfceRc ("true", "on", "yes" in any case).
enum class Booleans { kGLib, kSystemd, kKConfig, kXfce };

// Whether the text is one of the words, in any case.
bool OneOf(const char* text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(),
                     [text](const char* word) { return g_ascii_strcasecmp(text, word) == 0; });
}

bool Truth(const char* value, Booleans booleans) {
  switch (booleans) {
    case Booleans::kGLib:
      return std::strcmp(value, "true") == 0 || std::strcmp(value, "1") == 0;
    case Booleans::kSystemd:
      return OneOf(value, {"1", "yes", "y", "true", "t", "on"});
    case Booleans::kKConfig:
      return value[0] != '\0' && !OneOf(value, {"false", "no", "off", "0"});
    case Booleans::kXfce:
      return OneOf(value, {"true", "on", "yes"});
  }
  return false;
}

// The key's value read as the starter reads a boolean; `otherwise` when the entry has no such key.
bool BooleanKey(GKeyFile* file, const char* key, Booleans booleans, bool otherwise) {
  GText value(g_key_file_get_value(file, kGroup, key, nullptr));
  if (!value) return otherwise;
  g_strstrip(value.get());
  return Truth(value.get(), booleans);
}

// What a starter checks before it starts an entry, besides TryExec and Exec, which all check.
struct StarterRules {
  Booleans booleans;
  const char* enabledKey;  // a key whose false switches the entry off, if the starter has one
  const char* showIn;      // the desktop OnlyShowIn and NotShowIn name, else $XDG_CURRENT_DESKTOP's
  const char* overrideKey;  // a key whose true starts the entry whatever OnlyShowIn says
  bool skipsPhases;         // X-GNOME-Autostart-Phase and X-systemd-skip entries are left out
  bool hiddenUnderSystemd;  // X-GNOME-HiddenUnderSystemd entries are left out
  bool kdeCondition;        // X-KDE-autostart-condition is checked
};

StarterRules RulesOf(AutostartStarter starter) {
  const char* gnomeEnabled = "X-GNOME-Autostart-enabled";
  switch (starter) {
    case AutostartStarter::kGnomeSession:
      return {Booleans::kGLib, gnomeEnabled, nullptr, nullptr, false, false, false};
    case AutostartStarter::kGnomeSystemd:
      return {Booleans::kGLib, gnomeEnabled, nullptr, nullptr, false, true, false};
    case AutostartStarter::kCinnamonSession:
      return {Booleans::kGLib, gnomeEnabled, nullptr, nullptr, false, false, false};
    case AutostartStarter::kSystemd:
      // The generator checks KDE's condition only through Plasma's own program for it.
      return {Booleans::kSystemd,
              nullptr,
              nullptr,
              nullptr,
              true,
              false,
              GText(g_find_program_in_path("kde-systemd-start-condition")) != nullptr};
    case AutostartStarter::kPlasmaSession:
      return {Booleans::kKConfig, nullptr, "KDE", nullptr, false, false, true};
    case AutostartStarter::kXfceSession:
      return {Booleans::kXfce, nullptr, "XFCE", "X-XFCE-Autostart-Override", false, false, false};
    case AutostartStarter::kMateSession:
      return {Booleans::kGLib, nullptr, nullptr, nullptr, false, false, false};
    case AutostartStarter::kOther:
      break;
  }
  return {Booleans::kGLib, gnomeEnabled, nullptr, nullptr, false, false, false};
}

// Whether KDE's start condition holds: "rcfile:group:key:default", the key of a KConfig file
// among the configuration folders read as KConfig reads a boolean, else the default.
bool KdeConditionHolds(const std::string& condition) {
  char** parts = g_strsplit(condition.c_str(), ":", 0);
  const bool complete = g_strv_length(parts) == 4;
  bool holds = true;
  if (complete) {
    holds = Truth(parts[3], Booleans::kKConfig);
    std::vector<std::string> dirs{ConfigHome()};
    for (const std::string& dir : ConfigDirs()) dirs.push_back(dir);
    for (const std::string& dir : dirs) {
      KeyFile rc(g_key_file_new());
      const std::string path = dir + "/" + parts[0];
      if (!g_key_file_load_from_file(rc.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) continue;
      GText value(g_key_file_get_value(rc.get(), parts[1], parts[2], nullptr));
      if (value) holds = Truth(g_strstrip(value.get()), Booleans::kKConfig);
      break;
    }
  }
  g_strfreev(parts);
  return holds;
}

// Whether the session's starter starts the entry of this file, found first of its name, by its
// rules: Hidden, its enabled key, OnlyShowIn and NotShowIn, its own conditions, a TryExec program
// not found, and an entry without a command. `tryExec`: the program TryExec names, if any;
// `exec`: the command.
bool Starts(GKeyFile* file, const StarterRules& rules, const std::vector<std::string>& desktops,
            std::string* tryExec, GText* exec) {
  if (BooleanKey(file, "Hidden", rules.booleans, false)) return false;
  if (rules.enabledKey != nullptr && !BooleanKey(file, rules.enabledKey, rules.booleans, true))
    return false;
  const bool overridden =
      rules.overrideKey != nullptr && BooleanKey(file, rules.overrideKey, rules.booleans, false);
  if (!overridden &&
      !ShownOn(rules.showIn != nullptr ? std::vector<std::string>{rules.showIn} : desktops, file))
    return false;
  if (rules.skipsPhases && (g_key_file_has_key(file, kGroup, "X-GNOME-Autostart-Phase", nullptr) ||
                            BooleanKey(file, "X-systemd-skip", rules.booleans, false)))
    return false;
  if (rules.hiddenUnderSystemd &&
      BooleanKey(file, "X-GNOME-HiddenUnderSystemd", rules.booleans, false))
    return false;
  if (rules.kdeCondition) {
    GText condition(g_key_file_get_value(file, kGroup, "X-KDE-autostart-condition", nullptr));
    if (condition && !KdeConditionHolds(condition.get())) return false;
  }
  GText tried(g_key_file_get_string(file, kGroup, "TryExec", nullptr));
  if (tried && tried.get()[0] != '\0') {
    *tryExec = tried.get();
    if (!GText(g_find_program_in_path(tried.get()))) return false;
  }
  exec->reset(g_key_file_get_string(file, kGroup, "Exec", nullptr));
  return *exec && exec->get()[0] != '\0';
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

// A desktop entry as GKeyFile read it.
struct ParsedEntry {
  KeyFile file;
};
using KeptEntry = KeptFile<ParsedEntry>;

struct Loaded {
  std::shared_ptr<const ParsedEntry> parsed;
  StoredEntry entry;
  size_t folder = 0;     // where its file is, in the store's folders
  FileState state;       // the file it was read from
  std::string launcher;  // the launcher of this library's own it starts through, if any
};

// A file a change writes: where, what, and the file it replaces as it was read (none: a new one).
struct Written {
  std::string path;
  std::shared_ptr<ParsedEntry> parsed;
  FileState from;
  std::string launcher;  // a launcher the entry starts through, written before it, and its text
  std::string launcherText;
  // Its folder (an index into the store's) and name, and whether the session starts what it holds
  // (false for a file marked Hidden).
  size_t folder = 0;
  std::string name;
  bool starts = true;
};

// The names of each folder's desktop entries, in the store's order of folders.
using FolderNames = std::vector<std::set<std::string>>;

// The names of a folder's desktop entries; none when there is no folder. False with the reason
// when it cannot be read. `links`, when given, is set when the folder holds a symbolic link of
// any name.
bool Names(const std::string& dir, std::set<std::string>* names, std::string* why,
           bool* links = nullptr) {
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return true;  // no folder: no entries
    *why = "cannot read the folder: " + std::generic_category().message(errno);
    return false;
  }
  while (struct dirent* found = readdir(folder)) {
    std::string name = found->d_name;
    if (links != nullptr && !*links) {
      struct stat info;
      *links = found->d_type == DT_LNK ||
               (found->d_type == DT_UNKNOWN &&
                fstatat(dirfd(folder), found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(info.st_mode));
    }
    if (name.size() > 8 && name[0] != '.' && name.compare(name.size() - 8, 8, ".desktop") == 0)
      names->insert(name);
  }
  closedir(folder);
  return true;
}

// Why GKeyFile could not load a file, in words of our own: its messages quote the offending
// line, whose bytes (escape sequences, text in no encoding) must not reach a terminal.
const char* UnloadableBecause(const GError* error) {
  if (error == nullptr) return "it has no [Desktop Entry] group";
  if (error->domain == G_KEY_FILE_ERROR && error->code == G_KEY_FILE_ERROR_UNKNOWN_ENCODING)
    return "it is not UTF-8";
  return "it is no desktop entry (a line is neither a group, a key nor a comment)";
}

// A path as a log line shows it: control characters (C0, DEL, C1) and bytes that are not UTF-8
// as \xNN or \u{NN}, so that a file's name cannot drive the terminal the log is read on.
std::string Printable(const std::string& path) {
  std::string out;
  const char* at = path.data();
  const char* end = at + path.size();
  char escape[16];
  while (at < end) {
    const gunichar c = g_utf8_get_char_validated(at, end - at);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(*at));
      out += escape;
      ++at;
      continue;
    }
    const char* next = g_utf8_next_char(at);
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      std::snprintf(escape, sizeof escape, c < 0x80 ? "\\x%02X" : "\\u{%02X}",
                    static_cast<unsigned>(c));
      out += escape;
    } else {
      out.append(at, next);
    }
    at = next;
  }
  return out;
}

std::shared_ptr<ParsedEntry> ParseEntry(const std::string& bytes, std::string* why) {
  auto parsed = std::make_shared<ParsedEntry>();
  parsed->file.reset(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_data(
          parsed->file.get(), bytes.data(), bytes.size(),
          static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
          &error) ||
      !g_key_file_has_group(parsed->file.get(), kGroup)) {
    *why = UnloadableBecause(error);
    g_clear_error(&error);
    return nullptr;
  }
  return parsed;
}

// The desktop entry of a regular file, from what is kept of it when that is still what the file
// holds; null when there is none. A file there that cannot be read as one is left out of the list
// and left as it is, as the session skips it, and logged once.
std::shared_ptr<const ParsedEntry> LoadEntry(const KeptEntry& kept, const std::string& path,
                                             FileState* state) {
  std::shared_ptr<const ParsedEntry> parsed;
  std::string why;
  ReadResult result = kept.Read(path, ParseEntry, &parsed, state, &why);
  if (result == ReadResult::kMissing) return nullptr;  // gone since the folder was read
  if (result == ReadResult::kFailed) {
    // What is gone since the folder was read, or is no regular file, is no entry: not worth a
    // line (a file of another kind is never opened).
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      LogOnce(Printable(path) + ": " + kSkippedFile + why);
    return nullptr;
  }
  return parsed;
}

class AutostartStore : public Store {
 public:
  AutostartStore(const AutostartFolders& folders, std::string lockName, bool global,
                 bool fixedStarter, AutostartStarter starter)
      : lockName_(std::move(lockName)),
        global_(global),
        fixedStarter_(fixedStarter),
        starter_(starter) {
    // A folder named twice is read once, where it counts first.
    auto add = [this](const std::vector<std::string>& dirs) {
      for (const std::string& dir : dirs)
        if (std::find(folders_.begin(), folders_.end(), dir) == folders_.end())
          folders_.push_back(dir);
    };
    add(folders.above);
    ownBegin_ = folders_.size();
    add(folders.own);
    ownEnd_ = folders_.size();
    add(folders.below);
  }

  std::string Path() const override { return folders_[ownBegin_]; }
  std::string WatchFolder() const override { return folders_[ownBegin_]; }
  std::vector<std::string> WatchFolders() const override {
    return {folders_.begin(), folders_.begin() + static_cast<std::ptrdiff_t>(ownEnd_)};
  }
  // Each folder's own stat (a file made, removed or renamed there changes it), each listed
  // folder's desktop entries' as Load finds them, the languages a translated name is chosen by,
  // the desktop and the search path an entry is shown and its TryExec program found by, and
  // whether each TryExec program the last read met is found.
  std::string Signature() const override {
    std::string signature;
    for (const char* const* language = g_get_language_names(); *language != nullptr; ++language)
      signature += std::string(*language) + " ";
    for (const char* variable : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "PATH"}) {
      const char* value = std::getenv(variable);
      signature += std::string("\n") + (value != nullptr ? value : "-");
    }
    signature += "\n";
    for (size_t i = 0; i < ownEnd_; ++i) {
      if (!AddFileSignature(folders_[i], false, &signature)) return "";
      std::set<std::string> names;
      std::string why;
      if (!Names(folders_[i], &names, &why)) return "";
      for (const std::string& name : names) {
        signature += name + "\n";
        // A link to no file names none in the folder's stat when its target appears: never
        // trusted.
        if (i >= ownBegin_ && !AddFileSignature(folders_[i] + "/" + name, true, &signature))
          return "";
      }
    }
    std::lock_guard<std::mutex> lock(tryExecMutex_);
    for (const std::string& program : tryExecs_)
      signature += program + (GText(g_find_program_in_path(program.c_str())) ? " +\n" : " -\n");
    return signature;
  }
  std::string LockName() const override { return lockName_; }
  bool KeepsOrder() const override { return false; }
  bool KeepsFlag(const std::string& key) const override { return key == kLoginItemHidden; }
  OSStatus MayChange() const override {
    if (global_ && !MayWriteIn(folders_[ownBegin_])) return kStoreNeedsAuthorization;
    return noErr;
  }

  StoreError Read(std::vector<StoredEntry>* entries) const override {
    std::vector<std::string> unlisted;
    return ReadAll(entries, &unlisted);
  }
  // Unlisted: every other file of the listed folders (switched off, hidden, meant for another
  // desktop, overridden by an earlier folder, unreadable), which the session may start again.
  StoreError ReadAll(std::vector<StoredEntry>* entries,
                     std::vector<std::string>* unlisted) const override {
    std::lock_guard<std::mutex> use(useMutex_);
    std::string why;
    unlisted->clear();
    if (!Load(&why)) return Failed(why);
    entries->clear();
    for (auto& file : listing_) entries->push_back(file.second.entry);
    std::set<std::string> others;
    for (size_t i = ownBegin_; i < ownEnd_; ++i)
      for (const std::string& name : listedNames_[i])
        if (listing_.count(name) == 0) others.insert(name);
    unlisted->assign(others.begin(), others.end());
    return noErr;
  }

  // What the last read or change left: the listing, which a change updates with the files it
  // wrote or removed.
  bool WrittenEntries(std::vector<StoredEntry>* entries) const override {
    std::lock_guard<std::mutex> use(useMutex_);
    if (!listed_) return false;
    entries->clear();
    entries->reserve(listing_.size());
    for (auto& file : listing_) entries->push_back(file.second.entry);
    return true;
  }

  bool ChangedFilesAsWritten(std::vector<std::string>* paths) const override {
    std::lock_guard<std::mutex> use(useMutex_);
    if (!listed_) return false;
    paths->clear();
    for (const auto& file : changed_) {
      FileState now;
      std::string why;
      if (!StateOfFileAt(file.first, &now, &why) || !SameFile(now, file.second)) return false;
      paths->push_back(file.first);
    }
    return true;
  }

  std::optional<bool> HeldLinks() const override {
    std::lock_guard<std::mutex> use(useMutex_);
    if (!listed_) return std::nullopt;
    return heldLinks_;
  }

 protected:
  StoreError ApplyLocked(const Change& change) override {
    std::lock_guard<std::mutex> use(useMutex_);
    std::string why;
    changed_.clear();
    // While the watch vouches for the folders as last read or written here, the change is made in
    // what that found, and touches only the files it is about.
    if (!(Vouched() && listed_) && !Load(&why)) return Failed(why);
    std::map<std::string, Loaded>& loaded = listing_;
    const FolderNames& names = listedNames_;
    std::vector<StoredEntry> entries;
    entries.reserve(loaded.size());
    for (auto& file : loaded) entries.push_back(file.second.entry);
    OSStatus status = change(&entries);
    if (status != noErr) return status;

    // Every file the change writes or removes is known before the first is touched, so that an
    // insertion refused leaves every file as it was.
    std::vector<std::pair<size_t, std::string>> removed;  // by folder and name
    std::vector<std::string> gone;                        // the names no longer listed
    std::vector<std::string> launchersRemoved;  // once the entries that start them are gone
    std::vector<Written> written;
    std::unordered_set<std::string_view> kept;  // into `entries`, unchanged from here on
    kept.reserve(entries.size());
    for (const StoredEntry& entry : entries)
      if (!entry.key.empty()) kept.insert(entry.key);
    for (auto& file : loaded) {
      if (kept.count(file.first) != 0) continue;
      gone.push_back(file.first);
      const std::string path = folders_[file.second.folder] + "/" + file.first;
      if (!file.second.launcher.empty()) launchersRemoved.push_back(file.second.launcher);
      if (NamedAfter(file.second.folder, file.first, names)) {
        // Without this file the session would start the later one of its name instead.
        std::shared_ptr<ParsedEntry> changed;
        OSStatus took = Take(path, file.second.state, &changed);
        if (took != noErr) return took;
        g_key_file_set_boolean(changed->file.get(), kGroup, "Hidden", TRUE);
        written.push_back({path,
                           std::move(changed),
                           file.second.state,
                           {},
                           {},
                           file.second.folder,
                           file.first,
                           false});
      } else {
        removed.emplace_back(file.second.folder, file.first);
      }
    }
    std::set<std::string> taken;
    for (const StoredEntry& entry : entries) {
      auto was = loaded.find(entry.key);
      if (!entry.key.empty() && was != loaded.end()) {
        if (entry == was->second.entry) continue;
        const std::string path = folders_[was->second.folder] + "/" + entry.key;
        std::shared_ptr<ParsedEntry> changed;
        OSStatus took = Take(path, was->second.state, &changed);
        if (took != noErr) return took;
        GKeyFile* file = changed->file.get();
        if (entry.hasName && entry.name != was->second.entry.name)
          SetString(file, "Name", entry.name);
        SetFlags(file, entry);
        written.push_back({path,
                           std::move(changed),
                           was->second.state,
                           {},
                           {},
                           was->second.folder,
                           entry.key,
                           true});
        continue;
      }
      if (!entry.key.empty()) continue;  // an entry this store does not hold
      std::vector<std::string> args;
      if (!ArgsFor(entry.url, &args, &why))
        return {kStoreCannotHold,
                Path() + ": " + entry.url + " is no login item the desktop can start: " + why};
      auto made = std::make_shared<ParsedEntry>();
      made->file.reset(g_key_file_new());
      GKeyFile* file = made->file.get();
      std::string name = entry.hasName ? entry.name : BaseNameOf(entry.url);
      FileState replaced;  // of a hidden file whose name the entry takes, else none
      std::string fileName = NewFileName(BaseNameOf(entry.url), names, &taken, &replaced);
      Written out{folders_[ownBegin_] + "/" + fileName,
                  std::move(made),
                  replaced,
                  {},
                  {},
                  ownBegin_,
                  fileName,
                  true};
      if (!std::all_of(args.begin(), args.end(), Plain)) {
        // No Exec line says this to every starter alike: the entry starts a launcher of a plain
        // name, its file's, which runs it.
        out.launcher =
            LaunchersBeside(folders_[ownBegin_]) + "/" + fileName.substr(0, fileName.size() - 8);
        out.launcherText = LauncherText(args);
        args = {out.launcher};
      }
      g_key_file_set_string(file, kGroup, "Type", "Application");
      SetString(file, "Name", name);
      SetString(file, "Exec", ExecLine(args));
      g_key_file_set_string(file, kGroup, kEntryURLKey, entry.url.c_str());
      SetFlags(file, entry);
      written.push_back(std::move(out));
    }
    if (global_) {
      for (const Written& file : written)
        if (!MayWriteIn(FolderOf(file.path))) return kStoreNeedsAuthorization;
      for (const auto& file : removed)
        if (!MayWriteIn(folders_[file.first])) return kStoreNeedsAuthorization;
    }
    // From the first file touched until all are written, the listing is not what the folders
    // hold: a change that stops part way leaves the next one to read them.
    listed_ = false;
    for (const auto& file : removed) {
      const std::string path = folders_[file.first] + "/" + file.second;
      Forget(path);
      if (!RemoveFile(path, &why)) return Failed(why);
      changed_.emplace_back(path, FileState());
    }
    for (Written& file : written) {
      if (!file.launcher.empty() && !WriteLauncher(file.launcher, file.launcherText, &why))
        return Failed(why);
      std::shared_ptr<const ParsedEntry> parsed = file.parsed;
      StoreError wrote = Write(&file);
      if (wrote.failed()) {
        if (!file.launcher.empty()) RemoveFile(file.launcher, &why);
        return wrote;
      }
      changed_.emplace_back(file.path, WrittenState());
      file.parsed = std::const_pointer_cast<ParsedEntry>(parsed);
    }
    Relist(gone, removed, written);
    // A launcher another entry still starts (a file copied by hand) stays.
    std::set<std::string> used;
    for (const StoredEntry& entry : entries) {
      auto was = loaded.find(entry.key);
      if (was != loaded.end()) used.insert(was->second.launcher);
    }
    for (const std::string& launcher : launchersRemoved)
      if (used.count(launcher) == 0) RemoveFile(launcher, &why);
    return noErr;
  }

 private:
  StoreError Failed(const std::string& why) const { return {kStoreFailed, Path() + ": " + why}; }

  static void SetFlags(GKeyFile* file, const StoredEntry& entry) {
    auto hidden = entry.flags.find(kLoginItemHidden);
    if (hidden != entry.flags.end())
      g_key_file_set_boolean(file, kGroup, kHideOnLaunchKey, hidden->second);
    else
      g_key_file_remove_key(file, kGroup, kHideOnLaunchKey, nullptr);
  }

  // Whether a folder after this one holds a file of the name, which this one overrides.
  bool NamedAfter(size_t folder, const std::string& name, const FolderNames& names) const {
    for (size_t i = folder + 1; i < folders_.size(); ++i)
      if (names[i].count(name) != 0) return true;
    return false;
  }

  // A file name in the first listed folder for a new entry, made from outside text that can name
  // no other folder. It is a name no folder holds, so that the entry starts and overrides
  // nothing; or the name of an entry removed there that overrides a later one, so that the entry
  // inserted again takes its place.
  std::string NewFileName(const std::string& text, const FolderNames& names,
                          std::set<std::string>* taken, FileState* replaced) const {
    std::string base = DesktopFileNameFor(text);
    std::string stem = base.substr(0, base.size() - 8);
    std::string name = base;
    for (int n = 2; !Free(name, names, *taken, replaced); ++n)
      name = stem + "-" + std::to_string(n) + ".desktop";
    taken->insert(name);
    return name;
  }

  // `replaced`: the state of the hidden file of a free name, which the entry then replaces.
  bool Free(const std::string& name, const FolderNames& names, const std::set<std::string>& taken,
            FileState* replaced) const {
    *replaced = FileState();
    if (taken.count(name) != 0) return false;
    for (size_t i = 0; i < ownBegin_; ++i)
      if (names[i].count(name) != 0) return false;
    const std::string path = folders_[ownBegin_] + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0) {
      if (!NamedAfter(ownBegin_, name, names)) return false;
      std::shared_ptr<const ParsedEntry> file = LoadEntry(KeptAt(path), path, replaced);
      return file && g_key_file_get_boolean(file->file.get(), kGroup, "Hidden", nullptr);
    }
    return !NamedAfter(ownBegin_, name, names);
  }

  // Writes a launcher: readable by every user for a system folder's entries, and runnable.
  bool WriteLauncher(const std::string& path, const std::string& text, std::string* why) {
    const std::string dir = FolderOf(path);
    if (global_) {
      // Made readable by all, not 0700 as this library's own folders are.
      if (!MakeFolders(FolderOf(FolderOf(dir)), why)) return false;
      for (const std::string& folder : {FolderOf(dir), dir})
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
          *why = "cannot make " + folder + ": " + std::generic_category().message(errno);
          return false;
        }
    }
    if (!WriteFileAtomically(path, text, global_ ? 0755 : 0700, why)) return false;
    // An existing file keeps its mode: a launcher must run.
    if (chmod(path.c_str(), global_ ? 0755 : 0700) != 0) {
      *why = "cannot make " + path + " runnable: " + std::generic_category().message(errno);
      return false;
    }
    return true;
  }

  // Writes the file while it is still the one read (for a new file, while there is none), and
  // keeps what it wrote.
  StoreError Write(Written* file) {
    gsize length = 0;
    GText data(g_key_file_to_data(file->parsed->file.get(), &length, nullptr));
    std::string bytes(data.get(), length);
    StoreError wrote = WriteStoreFile(file->path, bytes, global_ ? 0644 : 0600, file->from);
    if (!wrote.failed())
      KeptAt(file->path).Keep({std::move(file->parsed), std::move(bytes), WrittenState()});
    return wrote;
  }

  // What is kept of the file at the path (made empty the first time).
  const KeptEntry& KeptAt(const std::string& path) const {
    std::lock_guard<std::mutex> lock(keptMutex_);
    return kept_[path];
  }
  void Forget(const std::string& path) const {
    std::lock_guard<std::mutex> lock(keptMutex_);
    kept_.erase(path);
  }

  // The desktop entry of a file a change alters, for it to make the change in: what a read found
  // of it, unless another program has replaced it since (kStoreReplacedMeanwhile: the change is
  // made again from what is there now).
  OSStatus Take(const std::string& path, const FileState& read,
                std::shared_ptr<ParsedEntry>* changed) {
    KeptEntry::Taken taken;
    std::string why;
    const KeptEntry& kept = KeptAt(path);
    const ReadResult result = Vouched() ? kept.TakeKept(path, ParseEntry, &taken, &why)
                                        : kept.Take(path, ParseEntry, &taken, &why);
    if (result == ReadResult::kFailed || !SameFile(taken.state, read)) {
      listed_ = false;
      return kStoreReplacedMeanwhile;
    }
    *changed = std::move(taken.parsed);
    return noErr;
  }

  // Lists the folders: the entries the session starts from the listed folders, by file name, and
  // the names of every folder. False with the reason when a listed folder cannot be read; one
  // before or after them that cannot is logged once and taken to hold nothing.
  bool Load(std::string* why) const {
    listed_ = false;
    listing_.clear();
    FolderNames& names = listedNames_;
    names.assign(folders_.size(), {});
    bool links = false;
    for (size_t i = 0; i < folders_.size(); ++i) {
      std::string failure;
      if (Names(folders_[i], &names[i], &failure, i < ownEnd_ ? &links : nullptr)) continue;
      if (i >= ownBegin_ && i < ownEnd_) {
        *why = failure;
        return false;
      }
      LogOnce(folders_[i] + ": " + failure);
    }
    std::set<std::string> earlier;
    for (size_t i = 0; i < ownBegin_; ++i) earlier.insert(names[i].begin(), names[i].end());
    std::vector<std::string> tryExecs;
    desktops_ = CurrentDesktops();
    rules_ = RulesOf(fixedStarter_ ? starter_ : SessionStarter());
    std::set<std::string> seen;  // the paths of the files looked at
    for (size_t i = ownBegin_; i < ownEnd_; ++i) {
      for (const std::string& name : names[i]) {
        if (!earlier.insert(name).second) continue;  // overridden by an earlier folder's file
        const std::string path = folders_[i] + "/" + name;
        seen.insert(path);
        FileState state;
        std::shared_ptr<const ParsedEntry> parsed = LoadEntry(KeptAt(path), path, &state);
        if (!parsed) continue;
        Loaded entry;
        std::string tryExec;
        const bool starts = Examine(i, name, std::move(parsed), state, &entry, &tryExec);
        if (!tryExec.empty()) tryExecs.push_back(tryExec);
        if (starts) listing_.emplace(name, std::move(entry));
      }
    }
    {
      // What is kept of files no longer there goes.
      std::lock_guard<std::mutex> lock(keptMutex_);
      for (auto at = kept_.begin(); at != kept_.end();)
        at = seen.count(at->first) != 0 ? std::next(at) : kept_.erase(at);
    }
    {
      std::lock_guard<std::mutex> lock(tryExecMutex_);
      tryExecs_ = std::move(tryExecs);
    }
    heldLinks_ = links;
    listed_ = true;
    return true;
  }

  // What the session makes of a desktop entry, the first file of its name, by the rules the last
  // listing read it by: false when it does not start it. `tryExec`: the program its TryExec
  // names, if any.
  bool Examine(size_t folder, const std::string& name, std::shared_ptr<const ParsedEntry> parsed,
               const FileState& state, Loaded* entry, std::string* tryExec) const {
    GKeyFile* file = parsed->file.get();
    GText exec;
    if (!Starts(file, rules_, desktops_, tryExec, &exec)) return false;
    entry->folder = folder;
    entry->entry.key = name;
    GText url(g_key_file_get_string(file, kGroup, kEntryURLKey, nullptr));
    if (url) entry->entry.url = url.get();
    if (entry->entry.url.empty()) entry->entry.url = URLOfExec(exec.get());
    entry->launcher = LauncherOf(folders_[folder], exec.get());
    if (entry->entry.url.empty()) entry->entry.url = FileURL(folders_[folder] + "/" + name);
    GText shown(g_key_file_get_locale_string(file, kGroup, "Name", nullptr, nullptr));
    if (shown) entry->entry.name = shown.get();
    entry->entry.hasName = shown != nullptr;
    GError* error = nullptr;
    gboolean hidden = g_key_file_get_boolean(file, kGroup, kHideOnLaunchKey, &error);
    if (error == nullptr) entry->entry.flags[kLoginItemHidden] = hidden != FALSE;
    g_clear_error(&error);
    entry->parsed = std::move(parsed);
    entry->state = state;
    return true;
  }

  // Brings the listing up to what a change wrote, once every file of it is written: the names no
  // longer listed, the files removed, and those written.
  void Relist(const std::vector<std::string>& gone,
              const std::vector<std::pair<size_t, std::string>>& removed,
              const std::vector<Written>& written) const {
    for (const std::string& name : gone) listing_.erase(name);
    for (const auto& file : removed) listedNames_[file.first].erase(file.second);
    std::vector<std::string> tryExecs;
    for (size_t i = 0; i < written.size(); ++i) {
      const Written& file = written[i];
      listedNames_[file.folder].insert(file.name);
      if (!file.starts) continue;
      Loaded entry;
      std::string tryExec;
      if (Examine(file.folder, file.name, file.parsed, changed_[removed.size() + i].second, &entry,
                  &tryExec))
        listing_[file.name] = std::move(entry);
      else
        listing_.erase(file.name);
      if (!tryExec.empty()) tryExecs.push_back(tryExec);
    }
    if (!tryExecs.empty()) {
      std::lock_guard<std::mutex> lock(tryExecMutex_);
      for (const std::string& program : tryExecs)
        if (std::find(tryExecs_.begin(), tryExecs_.end(), program) == tryExecs_.end())
          tryExecs_.push_back(program);
    }
    listed_ = true;
  }

  std::vector<std::string> folders_;  // above, then own, then below
  size_t ownBegin_ = 0;
  size_t ownEnd_ = 0;
  std::string lockName_;
  bool global_;
  bool fixedStarter_;  // else the session's, looked at on every read
  AutostartStarter starter_;
  // What was last read or written of each file of the listed folders, by its path: a reader's
  // memory, not what the store is. The map is guarded by keptMutex_, each file's memory by its
  // own; one read or change at a time (useMutex_) takes any away.
  mutable std::mutex useMutex_;
  mutable std::mutex keptMutex_;
  mutable std::map<std::string, KeptEntry> kept_;
  mutable std::mutex tryExecMutex_;
  mutable std::vector<std::string> tryExecs_;  // what the last read's entries named in TryExec
  // What the last read found, brought up to date by each change made since, guarded by
  // useMutex_: the entries the session starts, each folder's names, whether a folder held a link,
  // and the rules the entries were read by; valid while `listed_`.
  mutable std::map<std::string, Loaded> listing_;
  mutable FolderNames listedNames_;
  mutable bool heldLinks_ = false;
  mutable bool listed_ = false;
  mutable std::vector<std::string> desktops_;
  mutable StarterRules rules_{};
  // The files the last change wrote (as written) or removed (as none), by path.
  std::vector<std::pair<std::string, FileState>> changed_;
};

}  // namespace

AutostartStarter StarterOf(const std::string& currentDesktop, const std::string& sessionDesktop,
                           bool systemdGenerator) {
  std::vector<std::string> names;
  char** split = g_strsplit(currentDesktop.c_str(), ":", 0);
  for (char** name = split; *name != nullptr; ++name) names.emplace_back(*name);
  g_strfreev(split);
  names.push_back(sessionDesktop);
  for (const std::string& name : names) {
    const char* n = name.c_str();
    // Plasma starts through systemd wherever the generator is there to make its units (its
    // default since 5.25); GNOME 43's gnome-session starts the entries itself either way.
    if (OneOf(n, {"KDE", "plasma", "plasmawayland", "plasmax11"}))
      return systemdGenerator ? AutostartStarter::kSystemd : AutostartStarter::kPlasmaSession;
    if (OneOf(n, {"GNOME", "GNOME-Classic", "GNOME-Flashback", "Unity", "Budgie", "ubuntu"}))
      return systemdGenerator ? AutostartStarter::kGnomeSystemd : AutostartStarter::kGnomeSession;
    if (OneOf(n, {"XFCE", "xfce"})) return AutostartStarter::kXfceSession;
    if (OneOf(n, {"MATE"})) return AutostartStarter::kMateSession;
    if (OneOf(n, {"X-Cinnamon", "Cinnamon", "cinnamon2d"}))
      return AutostartStarter::kCinnamonSession;
  }
  return AutostartStarter::kOther;
}

AutostartStarter SessionStarter() {
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  const char* session = std::getenv("XDG_SESSION_DESKTOP");
  bool generator = false;
  for (const char* path : {"/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator",
                           "/lib/systemd/user-generators/systemd-xdg-autostart-generator"})
    generator = generator || access(path, X_OK) == 0;
  return StarterOf(current != nullptr ? current : "", session != nullptr ? session : "", generator);
}

std::unique_ptr<Store> MakeAutostartStore(const AutostartFolders& folders,
                                          const std::string& lockName, bool global) {
  return std::make_unique<AutostartStore>(folders, lockName, global, false,
                                          AutostartStarter::kOther);
}

std::unique_ptr<Store> MakeAutostartStore(const AutostartFolders& folders,
                                          const std::string& lockName, bool global,
                                          AutostartStarter starter) {
  return std::make_unique<AutostartStore>(folders, lockName, global, true, starter);
}

std::unique_ptr<Store> MakeAutostartStore(const std::string& dir, const std::string& lockName,
                                          bool global) {
  return MakeAutostartStore(AutostartFolders{{}, {dir}, {}}, lockName, global);
}

}  // namespace kvtplatform
