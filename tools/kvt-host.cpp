// kvt-host: a person's or a script's way to the seven shared file lists. It loads the plug-in file
// through the stand-in host, as Xojo loads a plug-in, and does one verb per run with the classes
// LSSharedFileListKVT and LSSharedFileListItemKVT exactly as a Xojo program calls them: New with a
// list constant, Snapshot, InsertURL and InsertFile, Remove, Move, RemoveAllItems, the list's
// properties, each entry's members, and Changed served by the main loop. Nothing here calls the
// lists' service itself, so using the tool exercises the plug-in.
//
// Exit status: 0 done; 1 the plug-in reported a failure (a nil result, or a Lasterror that means
// one: -36 when the list's store cannot be read or written); 2 the command line is wrong, and
// nothing was changed. What the plug-in logs is shown as it comes and never changes the outcome:
// a list whose store cannot be read answers an empty list, and refuses every change.
#include <CoreFoundation/CoreFoundation.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin-host/Arrays.h"
#include "standin-host/Calls.h"
#include "standin-host/Classes.h"
#include "standin-host/Events.h"
#include "standin-host/Exceptions.h"
#include "standin-host/FolderItems.h"
#include "standin-host/Host.h"
#include "standin-host/MainLoop.h"
#include "standin-host/Objects.h"
#include "standin-host/Strings.h"
#include "tools/CommandLine.h"
#include "tools/Home.h"
#include "tools/Json.h"
#include "tools/Platform.h"

namespace {

using kvttool::Invocation;
using kvttool::Json;
using kvttool::ListName;
using kvttool::UsageError;
using kvttool::Verb;

constexpr const char* kListClass = "LSSharedFileListKVT";
constexpr const char* kItemClass = "LSSharedFileListItemKVT";
constexpr uint32_t kUTF8 = 0x08000100;
constexpr uint32_t kNoUserInteraction = 1;

// A failure the plug-in reported, or that keeps the tool from doing what was asked.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Text as the terminal is shown it: control characters (C0, DEL and C1) and bytes that are not
// UTF-8 written as escapes (\x1B, \u{9B}), so that a name or URL from a store cannot move the
// cursor, change colours or set the window's title.
std::string Printable(const std::string& text) {
  std::string out;
  char escape[16];
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80             ? 1
                    : (c & 0xE0) == 0xC0 ? 2
                    : (c & 0xF0) == 0xE0 ? 3
                    : (c & 0xF8) == 0xF0 ? 4
                                         : 0;
    uint32_t code = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const unsigned char more = static_cast<unsigned char>(text[i + k]);
      valid = (more & 0xC0) == 0x80;
      code = (code << 6) | (more & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && code >= kLeast[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (!valid) {
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
      ++i;
      continue;
    }
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
      std::snprintf(escape, sizeof escape, code < 0x80 ? "\\x%02X" : "\\u{%02X}", code);
      out += escape;
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

// ---- Host values -------------------------------------------------------------------------------

// The text of a host string as UTF-8, read in its own encoding as the host reads it.
std::optional<std::string> TextOf(REALstringStruct* adopted) {
  kvthost::StringRef string(adopted);
  if (!string) return std::nullopt;
  CFStringRef text = kvthost::CopyCFString(string.get(), "kvt-host");
  if (text == nullptr) return string.bytes();  // no encoding the host can read: the bytes
  const CFIndex size = CFStringGetLength(text) * 3 + 1;
  std::string utf8(static_cast<size_t>(size), '\0');
  const bool converted = CFStringGetCString(text, utf8.data(), size, kUTF8);
  CFRelease(text);
  if (!converted) return string.bytes();
  utf8.resize(std::strlen(utf8.c_str()));
  return utf8;
}

int64_t Lasterror(REALobjectStruct* object) {
  return kvthost::Get<int64_t>(object, "Lasterror");
}

std::string LasterrorText(REALobjectStruct* object) {
  return "Lasterror " + std::to_string(Lasterror(object));
}

// The status a list's change answers when its store cannot be read or written (ioErr): the list
// itself says so, whatever the log says beside it. Every line the log has is a note for the
// person, shown where the log shows it; none of them decides what the tool does.
constexpr int64_t kStoreCannotBeRead = -36;

// Throws when a method that stores a status left one that is not 0.
void CheckStatus(REALobjectStruct* object, const std::string& operation) {
  const int64_t status = Lasterror(object);
  if (status == kStoreCannotBeRead) {
    throw Failure(operation + " failed: Lasterror " + std::to_string(status) +
                  ": the list's store cannot be read or written, and was left as it is");
  }
  if (status != 0) throw Failure(operation + " failed: Lasterror " + std::to_string(status));
}

// ---- Lists and entries -------------------------------------------------------------------------

struct Entry {
  size_t position = 0;
  uint32_t id = 0;
  std::optional<std::string> name;  // none when DisplayName gave nil with Lasterror -1
  std::optional<std::string> url;   // none when ResolveURL gave nil
  int64_t urlLasterror = 0;
  std::optional<std::string> path;  // the folder item Resolve gave, none for no file
  bool icon = false;                // whether Icon gave an IconKVT object
  bool hidden = false;
  bool loginHidden = false;
};

Entry ReadEntry(REALobjectStruct* item, size_t position) {
  Entry entry;
  entry.position = position;
  entry.id = kvthost::Call<uint32_t>(item, "ID");
  entry.name = TextOf(kvthost::Call<REALstringStruct*>(item, "DisplayName"));
  if (!entry.name && Lasterror(item) == 0) entry.name = "";  // an empty name comes as nil
  entry.url = TextOf(kvthost::Call<REALstringStruct*>(item, "ResolveURL", kNoUserInteraction));
  entry.urlLasterror = Lasterror(item);
  kvthost::FolderItemRef file(
      kvthost::Call<REALfolderItemStruct*>(item, "Resolve", kNoUserInteraction));
  if (file) entry.path = kvthost::PathOf(file.get());
  entry.icon = static_cast<bool>(kvthost::ObjectRef(kvthost::Get<REALobjectStruct*>(item, "Icon")));
  entry.hidden = kvthost::Get<bool>(item, "ItemHidden");
  entry.loginHidden = kvthost::Get<bool>(item, "LoginItemHidden");
  return entry;
}

Json EntryJson(const Entry& entry) {
  Json json = Json::Object();
  json.Set("position", Json::Integer(static_cast<int64_t>(entry.position)));
  json.Set("id", Json::Integer(entry.id));
  json.Set("name", entry.name ? Json::Text(*entry.name) : Json());
  json.Set("url", entry.url ? Json::Text(*entry.url) : Json());
  json.Set("path", entry.path ? Json::Text(*entry.path) : Json());
  json.Set("icon", Json::Boolean(entry.icon));
  json.Set("hidden", Json::Boolean(entry.hidden));
  json.Set("loginHidden", Json::Boolean(entry.loginHidden));
  return json;
}

std::string NameText(const Entry& entry) {
  return entry.name ? (entry.name->empty() ? "(empty name)" : Printable(*entry.name)) : "(no name)";
}

std::string UrlText(const Entry& entry) {
  return entry.url ? Printable(*entry.url)
                   : "(unresolved, Lasterror " + std::to_string(entry.urlLasterror) + ")";
}

// "ID 3, Report, file:///tmp/report.txt"
std::string EntryText(const Entry& entry) {
  return "ID " + std::to_string(entry.id) + ", " + NameText(entry) + ", " + UrlText(entry);
}

// A snapshot of a list: the array the plug-in made, its entries and the seed it gave.
struct Snapshot {
  kvthost::ObjectRef array;
  std::vector<REALobjectStruct*> items;  // held by the array
  uint32_t seed = 0;
};

Snapshot TakeSnapshot(REALobjectStruct* list) {
  Snapshot snapshot;
  snapshot.array =
      kvthost::ObjectRef(kvthost::Call<REALobjectStruct*>(list, "Snapshot", &snapshot.seed));
  if (!snapshot.array) throw Failure("Snapshot gave no array: " + LasterrorText(list));
  snapshot.items = kvthost::ArrayElements(snapshot.array.get());
  for (size_t k = 0; k < snapshot.items.size(); ++k) {
    if (snapshot.items[k] == nullptr) {
      throw Failure("Snapshot gave nil at position " + std::to_string(k) + ": " +
                    LasterrorText(list));
    }
  }
  return snapshot;
}

std::vector<Entry> ReadEntries(const Snapshot& snapshot) {
  std::vector<Entry> entries;
  for (size_t k = 0; k < snapshot.items.size(); ++k) {
    entries.push_back(ReadEntry(snapshot.items[k], k));
  }
  return entries;
}

// The position of the entry with that ID in a fresh snapshot, if it is there.
std::optional<size_t> PositionOf(REALobjectStruct* list, uint32_t id) {
  Snapshot snapshot = TakeSnapshot(list);
  for (size_t k = 0; k < snapshot.items.size(); ++k) {
    if (kvthost::Call<uint32_t>(snapshot.items[k], "ID") == id) return k;
  }
  return std::nullopt;
}

kvthost::ObjectRef Sentinel(const char* name) {
  kvthost::ObjectRef sentinel(kvthost::CallShared<REALobjectStruct*>(kListClass, name));
  if (!sentinel) throw Failure(std::string(name) + " gave nil");
  return sentinel;
}

// New LSSharedFileListKVT(constant), with a Changed handler attached first when one is given,
// as a Xojo program that handles the event has it before the constructor runs.
kvthost::ObjectRef OpenList(const ListName& list, kvthost::EventHandler onChanged) {
  const std::string operation = "New " + std::string(kListClass) + "(" + list.constant + ")";
  if (kvthost::FindRegisteredClass(kListClass) == nullptr ||
      kvthost::FindRegisteredClass(kItemClass) == nullptr) {
    throw Failure(operation + ": the plug-in registered no class " + kListClass + " and " +
                  kItemClass + " (kvt-host classes shows what it registered)");
  }
  const std::optional<std::string> value = kvthost::ConstantValue(kListClass, list.constant);
  if (!value) throw Failure(operation + ": the class declares no constant " + list.constant);
  kvthost::ObjectRef object(kvthost::NewObject(kListClass));
  if (onChanged != nullptr) kvthost::AttachHandler(object.get(), "Changed", onChanged);
  kvthost::Call<void>(object.get(), "Constructor", static_cast<int64_t>(std::stoll(*value)));
  if (kvthost::Get<int64_t>(object.get(), "Handle") == 0) {
    throw Failure(operation + " opened no list: " + LasterrorText(object.get()));
  }
  return object;
}

// ---- Output ------------------------------------------------------------------------------------

struct Output {
  bool json = false;
  std::string text;
  Json document = Json::Object();

  void Line(const std::string& line) { text += line + "\n"; }
  void Print() const {
    const std::string out = json ? document.Dump() + "\n" : text;
    kvttool::Write(stdout, out);
  }
};

// How many columns a terminal gives a character: none to a combining mark, a joiner or a variation
// selector, two to a wide or fullwidth one (East Asian scripts, emoji), one to every other.
size_t CharacterWidth(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static const Range kNone[] = {
      {0x0300, 0x036F}, {0x0483, 0x0489},  {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
      {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},  {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
      {0x200B, 0x200F}, {0x20D0, 0x20FF},  {0x302A, 0x302F}, {0x3099, 0x309A}, {0xFE00, 0xFE0F},
      {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF}};
  static const Range kTwo[] = {
      {0x1100, 0x115F}, {0x231A, 0x231B},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
      {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},
      {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
      {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
  for (const Range& range : kNone) {
    if (c >= range.first && c <= range.last) return 0;
  }
  for (const Range& range : kTwo) {
    if (c >= range.first && c <= range.last) return 2;
  }
  return 1;
}

// The columns a cell takes on a terminal. Cells are UTF-8, whatever could drive the terminal
// already escaped; a byte that starts no character counts one.
size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80    ? 1
                          : lead >= 0xF0 ? 4
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC0 ? 2
                                         : 1;
    if (length == 1 || i + length > text.size()) {
      ++width;
      ++i;
      continue;
    }
    char32_t c = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    width += CharacterWidth(c);
    i += length;
  }
  return width;
}

// Columns padded to their widest cell, two blanks apart, by the width a terminal shows.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line = "  ";
    for (size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size()) line += std::string(widths[c] - DisplayWidth(row[c]) + 2, ' ');
    }
    text += line + "\n";
  }
  return text;
}

// ---- The verbs ---------------------------------------------------------------------------------

// Where an entry goes or moves: after an entry of the snapshot, or a sentinel.
struct After {
  std::optional<size_t> position;
  const char* sentinel = nullptr;  // the shared method's name when no position
};

After AfterOption(const Verb& verb, const std::string& text, size_t count) {
  if (text == "first") return After{std::nullopt, "kLSSharedFileListItemBeforeFirst"};
  if (text == "last") return After{std::nullopt, "kLSSharedFileListItemLast"};
  try {
    return After{kvttool::PositionOperand(verb, text, count), nullptr};
  } catch (const UsageError& error) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
      throw UsageError(verb.name + ": --after takes a position, first or last, not " +
                       Quoted(text) + "; " + kvttool::HowToWrite(verb));
    }
    throw;
  }
}

kvthost::ObjectRef AfterItem(const After& after, const Snapshot& snapshot) {
  if (after.sentinel != nullptr) return Sentinel(after.sentinel);
  REALobjectStruct* item = snapshot.items[*after.position];
  kvthost::RetainObject(item);
  return kvthost::ObjectRef(item);
}

// RFC 3986's characters; a percent sign must start an escape of two hex digits.
bool IsUrl(const std::string& text, std::string* fault) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(text[0]))) {
    *fault = "it has no scheme";
    return false;
  }
  for (size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      *fault = "it has no scheme";
      return false;
    }
  }
  static const std::string allowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=";
  for (size_t i = colon + 1; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
        *fault = "a % must start an escape such as %20";
        return false;
      }
      i += 2;
    } else if (allowed.find(static_cast<char>(c)) == std::string::npos) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      *fault = (c == ' '    ? std::string("a blank")
                : c >= 0x80 ? std::string("a byte beyond ASCII")
                            : "the character " + std::string(1, static_cast<char>(c))) +
               " must be escaped, as " + escape;
      return false;
    }
  }
  return true;
}

// A path as the tool is given it and gives it on: UTF-8, whatever the system's narrow code page.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::u8path(utf8);
}

// The absolute form of an existing path, without a separator at its end (but a root's), or none.
std::optional<std::string> ExistingPath(const std::string& text) {
  std::error_code error;
  if (text.empty() || !std::filesystem::exists(PathOf(text), error)) return std::nullopt;
  std::filesystem::path path = std::filesystem::absolute(PathOf(text), error).lexically_normal();
  if (error) return std::nullopt;
  if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
  return path.u8string();
}

// A path that starts at a drive or a server ("C:\...", "\\server\share"), on a system that
// has them: never a URL, whatever its first letter and colon say.
bool NamesADrive(const std::string& text) {
  return PathOf(text).has_root_name();
}

// What a verb needs of the command line, read before the plug-in is loaded, so that a wrong
// command line changes nothing.
struct Request {
  const Verb* verb = nullptr;
  const ListName* list = nullptr;
  std::string property;  // the property's name as the class declares it
  bool booleanValue = false;
  int64_t integerValue = 0;
  std::optional<std::string> file;  // add: an existing path
  std::string url;                  // add: otherwise a URL
  long count = 0;                   // watch: 0 for no end
};

struct ListProperty {
  const char* name;
  bool boolean;
};
constexpr ListProperty kListProperties[] = {
    {"VolumesNetworkVisible", true},
    {"VolumesIDiskVisible", true},
    {"VolumesComputerVisible", true},
    {"RecentItemsMaxAmount", false},
};

// Names compare without regard to case, as Xojo compares them.
const ListProperty* FindProperty(const std::string& name) {
  for (const ListProperty& property : kListProperties) {
    if (strcasecmp(property.name, name.c_str()) == 0) return &property;
  }
  return nullptr;
}

Request Prepare(const Invocation& invocation) {
  Request request;
  const Verb& verb = *invocation.verb;
  request.verb = &verb;
  const std::vector<std::string>& operands = invocation.operands;
  if (!operands.empty() && verb.operands[0] == "LIST") {
    request.list = &kvttool::ListOperand(verb, operands[0]);
  }
  if (verb.name == "get" || verb.name == "set") {
    const ListProperty* property = operands.size() > 1 ? FindProperty(operands[1]) : nullptr;
    if (operands.size() > 1 && property == nullptr) {
      throw UsageError(verb.name + ": unknown property " + Quoted(operands[1]) +
                       "; PROPERTY is one of VolumesNetworkVisible, VolumesIDiskVisible, "
                       "VolumesComputerVisible, RecentItemsMaxAmount");
    }
    if (property != nullptr) request.property = property->name;
    if (verb.name == "set") {
      if (property->boolean) {
        request.booleanValue = kvttool::BooleanOperand(verb, request.property, operands[2]);
      } else {
        request.integerValue = kvttool::IntegerOperand(verb, request.property, operands[2]);
      }
    }
  } else if (verb.name == "hide") {
    request.booleanValue = kvttool::BooleanOperand(verb, "the flag", operands[2]);
  } else if (verb.name == "add") {
    request.file = ExistingPath(operands[1]);
    std::string fault;
    if (!request.file && NamesADrive(operands[1])) {
      throw UsageError("add: " + Quoted(operands[1]) + " is no existing file or folder");
    }
    if (!request.file && !IsUrl(operands[1], &fault)) {
      throw UsageError("add: " + Quoted(operands[1]) +
                       " is no existing file or folder, and no URL (" + fault +
                       "); give a path that exists or a URL such as file:///tmp/report.txt");
    }
    request.url = operands[1];
  } else if (verb.name == "watch") {
    auto count = invocation.options.find("--count");
    if (count != invocation.options.end()) {
      const int64_t n = kvttool::IntegerOperand(verb, "--count", count->second);
      if (n < 1) {
        throw UsageError("watch: --count is how many events to wait for, at least 1, not " +
                         count->second + "; " + kvttool::HowToWrite(verb));
      }
      request.count = static_cast<long>(n);
    }
  }
  return request;
}

void List(const Request& request, REALobjectStruct* list, Output& out) {
  Snapshot snapshot = TakeSnapshot(list);
  std::vector<Entry> entries = ReadEntries(snapshot);
  Json json = Json::Array();
  std::vector<std::vector<std::string>> rows = {
      {"#", "ID", "Name", "URL", "Hidden", "Login hidden"}};
  for (const Entry& entry : entries) {
    json.Add(EntryJson(entry));
    rows.push_back({std::to_string(entry.position), std::to_string(entry.id), NameText(entry),
                    UrlText(entry), entry.hidden ? "yes" : "no", entry.loginHidden ? "yes" : "no"});
  }
  out.document.Set("list", Json::Text(request.list->name));
  out.document.Set("seed", Json::Integer(snapshot.seed));
  out.document.Set("entries", std::move(json));
  out.Line(request.list->name + ": " + std::to_string(entries.size()) +
           (entries.size() == 1 ? " entry" : " entries") + ", seed " +
           std::to_string(snapshot.seed));
  if (!entries.empty()) out.text += Table(rows);
}

void Add(const Invocation& invocation, const Request& request, REALobjectStruct* list,
         Output& out) {
  const Verb& verb = *request.verb;
  Snapshot snapshot = TakeSnapshot(list);
  auto afterOption = invocation.options.find("--after");
  const After after = afterOption == invocation.options.end()
                          ? After{std::nullopt, "kLSSharedFileListItemLast"}
                          : AfterOption(verb, afterOption->second, snapshot.items.size());
  kvthost::ObjectRef afterItem = AfterItem(after, snapshot);
  auto nameOption = invocation.options.find("--name");
  kvthost::StringRef name;
  if (nameOption != invocation.options.end()) name = kvthost::StringRef(nameOption->second, kUTF8);

  kvthost::ObjectRef item;
  std::string operation;
  if (request.file) {
    operation = "InsertFile";
    kvthost::FolderItemRef file(kvthost::NewFolderItem(*request.file));
    item = kvthost::ObjectRef(kvthost::Call<REALobjectStruct*>(list, "InsertFile", afterItem.get(),
                                                               name.get(), nullptr, file.get()));
  } else {
    operation = "InsertURL";
    kvthost::StringRef url(request.url, kUTF8);
    item = kvthost::ObjectRef(kvthost::Call<REALobjectStruct*>(list, "InsertURL", afterItem.get(),
                                                               name.get(), nullptr, url.get()));
  }
  if (!item) throw Failure(operation + " gave no entry: " + LasterrorText(list));
  Entry entry = ReadEntry(item.get(), 0);
  const std::optional<size_t> position = PositionOf(list, entry.id);
  if (position) entry.position = *position;
  Json json = EntryJson(entry);
  if (!position) json.Set("position", Json());
  out.document.Set("list", Json::Text(request.list->name));
  out.document.Set("added", std::move(json));
  out.Line("added to " + request.list->name +
           (position ? " at position " + std::to_string(*position) : std::string()) + " (" +
           operation + "): " + EntryText(entry));
}

// The entry a removal names: its position, or else its URL or the path of its file, so that a
// script can take out what it added without knowing where the list put it among the others.
size_t NamedPosition(const Request& request, const std::string& operand, const Snapshot& snapshot) {
  const bool named = operand.find(':') != std::string::npos ||
                     operand.find('/') != std::string::npos ||
                     operand.find(std::filesystem::path::preferred_separator) != std::string::npos;
  if (!named) return kvttool::PositionOperand(*request.verb, operand, snapshot.items.size());
  for (size_t k = 0; k < snapshot.items.size(); ++k) {
    const Entry entry = ReadEntry(snapshot.items[k], k);
    if (entry.url == operand) return k;
    std::error_code unlike;
    if (entry.path && std::filesystem::equivalent(PathOf(*entry.path), PathOf(operand), unlike))
      return k;
  }
  throw UsageError(request.verb->name + ": no entry of " + request.list->name +
                   " has the URL or file \"" + operand + "\"; kvt-host list " + request.list->name +
                   " shows them");
}

void Remove(const Invocation& invocation, const Request& request, REALobjectStruct* list,
            Output& out) {
  Snapshot snapshot = TakeSnapshot(list);
  const size_t position = NamedPosition(request, invocation.operands[1], snapshot);
  const Entry entry = ReadEntry(snapshot.items[position], position);
  kvthost::Call<void>(list, "Remove", snapshot.items[position]);
  CheckStatus(list, "Remove");
  out.document.Set("list", Json::Text(request.list->name));
  out.document.Set("removed", EntryJson(entry));
  out.Line("removed from " + request.list->name + " at position " + std::to_string(position) +
           ": " + EntryText(entry));
}

void Move(const Invocation& invocation, const Request& request, REALobjectStruct* list,
          Output& out) {
  const Verb& verb = *request.verb;
  Snapshot snapshot = TakeSnapshot(list);
  const size_t count = snapshot.items.size();
  const size_t from = kvttool::PositionOperand(verb, invocation.operands[1], count);
  const After after = AfterOption(verb, invocation.options.at("--after"), count);
  kvthost::ObjectRef afterItem = AfterItem(after, snapshot);
  kvthost::Call<void>(list, "Move", snapshot.items[from], afterItem.get());
  CheckStatus(list, "Move");
  Entry entry = ReadEntry(snapshot.items[from], from);
  const std::optional<size_t> position = PositionOf(list, entry.id);
  if (position) entry.position = *position;
  Json json = EntryJson(entry);
  if (!position) json.Set("position", Json());
  out.document.Set("list", Json::Text(request.list->name));
  out.document.Set("from", Json::Integer(static_cast<int64_t>(from)));
  out.document.Set("moved", std::move(json));
  out.Line("moved in " + request.list->name + " from position " + std::to_string(from) +
           (position ? " to " + std::to_string(*position) : std::string()) + ": " +
           EntryText(entry));
}

void Clear(const Request& request, REALobjectStruct* list, Output& out) {
  const size_t count = TakeSnapshot(list).items.size();
  kvthost::Call<void>(list, "RemoveAllItems");
  CheckStatus(list, "RemoveAllItems");
  out.document.Set("list", Json::Text(request.list->name));
  out.document.Set("removed", Json::Integer(static_cast<int64_t>(count)));
  out.Line("cleared " + request.list->name + ": " + std::to_string(count) +
           (count == 1 ? " entry" : " entries") + " removed");
}

// Reads a property as a Xojo program reads it; none when the list holds no value for it.
void ReadProperty(REALobjectStruct* list, const ListProperty& property, Json& json, Output& out) {
  std::optional<std::string> text;
  Json value;
  if (property.boolean) {
    const bool on = kvthost::Get<bool>(list, property.name);
    if (Lasterror(list) == 0) {
      value = Json::Boolean(on);
      text = on ? "on" : "off";
    }
  } else {
    const int64_t number = kvthost::Get<int64_t>(list, property.name);
    if (Lasterror(list) == 0) {
      value = Json::Integer(number);
      text = std::to_string(number);
    }
  }
  json.Set(property.name, std::move(value));
  out.Line(std::string(property.name) + " " + text.value_or("not set"));
}

void GetProperties(const Request& request, REALobjectStruct* list, Output& out) {
  Json properties = Json::Object();
  for (const ListProperty& property : kListProperties) {
    if (request.property.empty() || request.property == property.name) {
      ReadProperty(list, property, properties, out);
    }
  }
  out.document.Set("list", Json::Text(request.list->name));
  out.document.Set("properties", std::move(properties));
}

void SetProperty(const Request& request, REALobjectStruct* list, Output& out) {
  const ListProperty& property = *FindProperty(request.property);
  if (property.boolean) {
    kvthost::Set(list, property.name, request.booleanValue);
  } else {
    kvthost::Set(list, property.name, request.integerValue);
  }
  CheckStatus(list, property.name + std::string(" ="));
  Json properties = Json::Object();
  ReadProperty(list, property, properties, out);
  out.document.Set("list", Json::Text(request.list->name));
  out.document.Set("properties", std::move(properties));
}

void Hide(const Invocation& invocation, const Request& request, REALobjectStruct* list,
          Output& out) {
  Snapshot snapshot = TakeSnapshot(list);
  const size_t position =
      kvttool::PositionOperand(*request.verb, invocation.operands[1], snapshot.items.size());
  REALobjectStruct* item = snapshot.items[position];
  const char* flag = invocation.options.count("--login") != 0 ? "LoginItemHidden" : "ItemHidden";
  kvthost::Set(item, flag, request.booleanValue);
  CheckStatus(item, flag + std::string(" ="));
  const Entry entry = ReadEntry(item, position);
  out.document.Set("list", Json::Text(request.list->name));
  out.document.Set("entry", EntryJson(entry));
  out.Line(std::string(flag) + " " + (request.booleanValue ? "on" : "off") + " in " +
           request.list->name + " at position " + std::to_string(position) + ": " +
           EntryText(entry));
}

// ---- watch -------------------------------------------------------------------------------------

struct Watch {
  const ListName* list = nullptr;
  bool json = false;
  long events = 0;
  std::optional<Failure> failure;  // what went wrong inside a handler, reported after the loop
};
Watch gWatch;

// The Changed handler: one line per event, with the list as it stands now.
void OnChanged(REALobjectStruct* list) {
  ++gWatch.events;
  try {
    const uint32_t seed = kvthost::Call<uint32_t>(list, "GetSeedValue");
    CheckStatus(list, "GetSeedValue");
    const size_t count = TakeSnapshot(list).items.size();
    Output out;
    out.json = gWatch.json;
    out.document.Set("event", Json::Text("Changed"));
    out.document.Set("list", Json::Text(gWatch.list->name));
    out.document.Set("seed", Json::Integer(seed));
    out.document.Set("entries", Json::Integer(static_cast<int64_t>(count)));
    out.Line("Changed: " + gWatch.list->name + ", seed " + std::to_string(seed) + ", " +
             std::to_string(count) + (count == 1 ? " entry" : " entries"));
    out.Print();
  } catch (const Failure& failure) {
    gWatch.failure = failure;
  }
}

void WatchList(const Request& request, bool json) {
  gWatch.list = request.list;
  gWatch.json = json;
  // An interrupt is taken from the loop, not by a handler: held from before the list's threads
  // start, it ends the watch at the next look.
  kvttool::HoldInterrupts();
  kvthost::ObjectRef list = OpenList(*request.list, &OnChanged);
  TakeSnapshot(list.get());

  // As a file watcher says it, so a person or a script knows from when on changes are seen.
  kvttool::Write(stderr,
                 "kvt-host: watching " + request.list->name + "; interrupt (Ctrl-C) to stop\n");
  bool interrupted = false;
  const bool done = kvttool::RunMainLoop([&] {
    interrupted = interrupted || kvttool::Interrupted();
    return interrupted || gWatch.failure || (request.count != 0 && gWatch.events >= request.count);
  });
  if (gWatch.failure) throw *gWatch.failure;
  if (!done) {
    throw Failure("watch: " + request.list->name +
                  " is not observed: no Changed can reach the program (the host's "
                  "GetEventInstance is missing)");
  }
}

// ---- classes -----------------------------------------------------------------------------------

void Classes(const std::string& file, const std::optional<std::vector<std::string>>& logged,
             Output& out) {
  const std::optional<int32_t> announced = kvthost::AnnouncedVersion();
  out.Line("plug-in " + file);
  out.Line("class-record version announced: " +
           (announced ? std::to_string(*announced) : std::string("none")));
  out.document.Set("plugin", Json::Text(file));
  out.document.Set("recordVersion", announced ? Json::Integer(*announced) : Json());

  std::vector<std::string> names = kvthost::RegisteredClassNames();
  // The list class first, as a reader meets it; then its entries' class and any other.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return (a == kListClass) > (b == kListClass);
  });
  Json classes = Json::Array();
  for (const std::string& name : names) {
    const kvthost::RegisteredClass* registered = kvthost::FindRegisteredClass(name);
    Json properties = Json::Array();
    Json methods = Json::Array();
    Json shared = Json::Array();
    Json events = Json::Array();
    Json constants = Json::Array();
    std::vector<std::string> propertyLines;
    std::vector<std::string> methodLines;
    for (const auto& property : registered->properties) {
      const std::string declaration = property.name + " as " + property.type;
      properties.Add(Json::Object()
                         .Set("declaration", Json::Text(declaration))
                         .Set("readOnly", Json::Boolean(property.setter == nullptr)));
      propertyLines.push_back(declaration);
    }
    // A method record that names a setter is a computed property, read through its function
    // and written through the setter; the others are methods, called with or without arguments.
    for (const auto& method : registered->methods) {
      if (!method.parsed.hasParameterList && method.setter != nullptr) {
        properties.Add(Json::Object()
                           .Set("declaration", Json::Text(method.declaration))
                           .Set("readOnly", Json::Boolean(false)));
        propertyLines.push_back(method.declaration);
      } else {
        methods.Add(Json::Text(method.declaration));
        methodLines.push_back(method.declaration);
      }
    }
    out.Line("");
    out.Line("class " + name);
    auto section = [&](const char* title, const std::vector<std::string>& lines) {
      if (lines.empty()) return;
      out.Line("  " + std::string(title));
      for (const std::string& line : lines) out.Line("    " + line);
    };
    section("Properties", propertyLines);
    section("Methods", methodLines);
    std::vector<std::string> lines;
    for (const auto& event : registered->events) {
      events.Add(Json::Text(event.declaration));
      lines.push_back(event.declaration);
    }
    section("Events", lines);
    lines.clear();
    for (const std::string& constant : registered->constants) {
      constants.Add(Json::Text(constant));
      lines.push_back(constant);
    }
    section("Constants", lines);
    lines.clear();
    for (const auto& method : registered->sharedMethods) {
      shared.Add(Json::Text(method.declaration));
      lines.push_back(method.declaration);
    }
    section("Shared methods", lines);
    classes.Add(Json::Object()
                    .Set("name", Json::Text(name))
                    .Set("recordVersion", Json::Integer(registered->version))
                    .Set("properties", std::move(properties))
                    .Set("methods", std::move(methods))
                    .Set("events", std::move(events))
                    .Set("constants", std::move(constants))
                    .Set("sharedMethods", std::move(shared)));
  }
  out.document.Set("classes", std::move(classes));

  out.Line("");
  out.Line("log, as the registration wrote it:");
  if (!logged) {
    out.Line("  (in the system log, which is not read here)");
    out.document.Set("log", Json());
    return;
  }
  Json log = Json::Array();
  for (std::string line : *logged) {
    while (!line.empty() && line.back() == '\n') line.pop_back();
    log.Add(Json::Text(line));
    out.Line("  " + line);
  }
  if (logged->empty()) out.Line("  (nothing)");
  out.document.Set("log", std::move(log));
}

// ---- The run -----------------------------------------------------------------------------------

// The plug-in file beside the tool, as a host finds its plug-ins; else the one it was built with.
std::string DefaultPluginFile() {
  if (const std::optional<std::string> self = kvttool::ProgramFile()) {
    const std::filesystem::path beside =
        PathOf(*self).parent_path() / PathOf(KVT_PLUGIN_FILE).filename();
    std::error_code error;
    if (std::filesystem::exists(beside, error)) return beside.u8string();
  }
  return KVT_PLUGIN_FILE;
}

// HOME and the XDG base folders under one folder, before the plug-in is loaded, so the lists of
// a try-out never touch one's own.
void UseHome(const std::string& home) {
  const std::string dir = std::filesystem::absolute(PathOf(home)).lexically_normal().u8string();
  kvthome::PointHomeAt(dir, kvthome::Layout{});
}

void RunVerb(const Invocation& invocation, const Request& request, const std::string& file,
             const std::optional<std::vector<std::string>>& logged) {
  Output out;
  out.json = invocation.json;
  const std::string& verb = request.verb->name;
  if (verb == "classes") {
    Classes(file, logged, out);
  } else if (verb == "watch") {
    WatchList(request, invocation.json);
    return;
  } else {
    kvthost::ObjectRef list = OpenList(*request.list, nullptr);
    TakeSnapshot(list.get());
    if (verb == "list") {
      List(request, list.get(), out);
    } else if (verb == "add") {
      Add(invocation, request, list.get(), out);
    } else if (verb == "remove") {
      Remove(invocation, request, list.get(), out);
    } else if (verb == "move") {
      Move(invocation, request, list.get(), out);
    } else if (verb == "clear") {
      Clear(request, list.get(), out);
    } else if (verb == "get") {
      GetProperties(request, list.get(), out);
    } else if (verb == "set") {
      SetProperty(request, list.get(), out);
    } else if (verb == "hide") {
      Hide(invocation, request, list.get(), out);
    }
  }
  out.Print();
}

int Main(const std::vector<std::string>& args) {
  Invocation invocation = kvttool::Parse(args);
  if (invocation.help) {
    kvttool::Write(stdout,
                   invocation.verb ? kvttool::VerbHelp(*invocation.verb) : kvttool::ToolHelp());
    return 0;
  }
  if (invocation.version) {
    kvttool::Write(stdout, std::string("kvt-host ") + KVT_VERSION + "\n");
    return 0;
  }
  const Request request = Prepare(invocation);

  if (invocation.home) UseHome(*invocation.home);
  if (invocation.noHostVersion) {
    kvthost::SetVersion(std::nullopt);
  } else {
    kvthost::SetVersion(invocation.hostVersion);
  }
  // A path, never a bare name that the system would look for along the library path.
  const std::string file = invocation.plugin
                               ? std::filesystem::absolute(PathOf(*invocation.plugin)).u8string()
                               : DefaultPluginFile();
  std::string error;
  if (!kvttool::PreparePlugin(file, &error) || !kvthost::Load(file, &error))
    throw Failure("cannot load the plug-in " + file + ": " + error);
  const std::optional<std::vector<std::string>> logged = kvttool::LoggedLines();
  const long referencesAtStart = kvthost::LiveReferences();

  try {
    RunVerb(invocation, request, file, logged);
  } catch (...) {
    kvthost::ClearPendingException();
    throw;
  }
  if (std::optional<kvthost::RaisedException> raised = kvthost::PendingException()) {
    kvthost::ClearPendingException();
    throw Failure(request.verb->name + ": the plug-in raised " + raised->className + " (" +
                  raised->message + ")");
  }
  // Every object, string and array the run was handed has been given back by now; what is still
  // live was lost on the way, by the plug-in or by the tool.
  if (kvthost::LiveReferences() != referencesAtStart) {
    throw Failure(request.verb->name + " left host references behind: " + kvthost::LiveReport());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(kvttool::Arguments(argc, argv));
  } catch (const UsageError& error) {
    kvttool::Write(stderr, std::string("kvt-host: ") + error.what() + "\n");
    return 2;
  } catch (const Failure& failure) {
    kvttool::Write(stderr, std::string("kvt-host: ") + failure.what() + "\n");
    return 1;
  }
}
