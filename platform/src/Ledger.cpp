/*
 * Keeps named lists of records in one GLib key file: each list has a group of its own for its id
 * counter, order and properties, and each record a group named after list and key. Load parses the
 * file, queries read it partly through an index built per list on first use, and edits change the
 * key file and that index together, so both must stay in step. Nothing reaches disk until Save. An
 * unchanged ledger hands its parsed form to a process-wide slot when destroyed, and a later Load
 * that reads identical bytes takes it instead of parsing again.
 */
#include "Ledger.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "stores/StoreFiles.h"

namespace kvtplatform {
namespace {

// Sets property names apart from the ledger's own "id", "next-id" and "order": a property called
// "id" is stored as "p.id" and cannot overwrite the record's id.
const char kPropertyPrefix[] = "p.";

// Group and key names hold no '[', ']', '=', '%', space or control character, and only ASCII:
// every other byte, NUL included, is escaped as %XX, as a URI escapes it, so that any key reads
// back as it was written.
bool Plain(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also matches the terminating NUL of its string, so without the first test a NUL byte
  // would count as plain.
  return c != '\0' && std::strchr("-._~!$&'()*+,;:@/?#", c) != nullptr;
}

std::string Escape(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, because a byte above 0x7F held in a signed char would make c >> 4 a negative index
  // into hex.
  for (unsigned char c : text) {
    if (Plain(c)) {
      out += static_cast<char>(c);
      continue;
    }
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 0xF];
  }
  return out;
}

std::string Unescape(const std::string& text) {
  if (text.find('%') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie within the text. "%41" gives 4 * 16 + 1 = 65, 'A', while a cut-off "%4"
    // or a non-hex "%zz" is kept literally.
    const bool escape = text[i] == '%' && i + 2 < text.size();
    const int high = escape ? g_ascii_xdigit_value(text[i + 1]) : -1;
    const int low = high >= 0 ? g_ascii_xdigit_value(text[i + 2]) : -1;
    if (low < 0) {
      out += text[i];
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// An empty key means the list's own group. Otherwise the space ends the list name, which Escape
// makes unambiguous on the key's side: list "x" with key "a b" gives "x a%20b". The list name
// itself goes in unescaped.
std::string GroupOf(const std::string& list, const std::string& key) {
  return key.empty() ? list : list + " " + Escape(key);
}

}  // namespace

// A single slot shared by all ledgers of the process. The mutex covers this slot only; a ledger's
// own fields are used without a lock.
struct Ledger::LastParsed {
  std::mutex mutex;
  Parsed parsed;      // guarded by mutex; no file while none is kept
  std::string bytes;  // guarded by mutex
};

Ledger::LastParsed& Ledger::Last() {
  static auto* last = new LastParsed;  // lives to the end: no exit-time order can reach it freed
  return *last;
}

// Leaves the parsed ledger for the next Load, which takes it when it reads these bytes.
void Ledger::Keep(Parsed parsed, std::string bytes) {
  LastParsed& last = Last();
  std::lock_guard<std::mutex> lock(last.mutex);
  if (last.parsed.file != nullptr) g_key_file_free(last.parsed.file);
  last.parsed = std::move(parsed);
  last.bytes = std::move(bytes);
}

// The parsed ledger of exactly these bytes, taken from where Keep left it; no file otherwise.
Ledger::Parsed Ledger::Take(const std::string& bytes) {
  LastParsed& last = Last();
  std::lock_guard<std::mutex> lock(last.mutex);
  // The file pointer tells whether something is kept, not the bytes, since an empty ledger is kept
  // with empty bytes.
  if (last.parsed.file == nullptr || last.bytes != bytes) return {};
  Parsed taken = std::move(last.parsed);
  // Moving a raw pointer leaves it set, so it is reset here; otherwise the next Keep would free a
  // file the taker now owns.
  last.parsed = {};
  last.bytes.clear();
  return taken;
}

Ledger::Ledger() : file_(g_key_file_new()) {}

// Either way file_ is given up exactly once: to the slot if it still matches bytes_, or freed.
Ledger::~Ledger() {
  if (!changed_)
    Keep({file_, std::move(records_)}, std::move(bytes_));
  else
    g_key_file_free(file_);
}

// Builds the list's index by scanning the groups once, then returns the same entry on later calls.
// Methods that edit records must therefore update it themselves, as no rescan will pick up their
// change.
Ledger::Records& Ledger::RecordsOf(const std::string& list) const {
  auto found = records_.find(list);
  if (found != records_.end()) return found->second;
  // Entered before the scan, so a list without records is remembered as empty too.
  Records& records = records_[list];
  gsize count = 0;
  char** groups = g_key_file_get_groups(file_, &count);
  // The trailing space keeps out the list's own group and longer names: "x " matches neither "x"
  // nor "xy a".
  const std::string prefix = list + " ";
  for (gsize i = 0; i < count; ++i) {
    if (std::strncmp(groups[i], prefix.c_str(), prefix.size()) != 0) continue;
    const std::string key = Unescape(groups[i] + prefix.size());
    GError* error = nullptr;
    guint64 id = g_key_file_get_uint64(file_, groups[i], "id", &error);
    // A record may have properties but no id; it is still listed, with 0 standing for none.
    if (error != nullptr) id = 0;
    g_clear_error(&error);
    records.ids[key] = id;
    gsize names = 0;
    char** keys = g_key_file_get_keys(file_, groups[i], &names, nullptr);
    for (gsize k = 0; k < names; ++k)
      if (std::strncmp(keys[k], kPropertyPrefix, sizeof kPropertyPrefix - 1) == 0) {
        records.withProperties.insert(key);
        break;
      }
    g_strfreev(keys);
  }
  g_strfreev(groups);
  return records;
}

std::string Ledger::Path() {
  return OwnStateDir() + "/lists.ini";
}

std::string Ledger::Signature() {
  std::string signature = Path() + "\n";
  // The signature is empty when the file's part cannot be added.
  return AddFileSignature(Path(), false, &signature) ? signature : "";
}

bool Ledger::Load(std::string* why) {
  g_key_file_free(file_);
  file_ = g_key_file_new();
  bytes_.clear();
  // Until it is read, what this object holds is no file's bytes: never left for another Load.
  changed_ = true;
  std::string contents;
  ReadResult read = ReadWholeFile(Path(), &contents, why);
  if (read == ReadResult::kFailed) return false;
  if (read == ReadResult::kMissing) contents.clear();  // as an empty file reads
  records_.clear();
  Parsed parsed = Take(contents);
  // The slot's file replaces the empty one made above, and its index comes along, so lists already
  // scanned need no new scan.
  if (parsed.file != nullptr) {
    g_key_file_free(file_);
    file_ = parsed.file;
    records_ = std::move(parsed.records);
  } else {
    GError* error = nullptr;
    // Comments in the file are kept so that Save writes them back.
    if (!contents.empty() && !g_key_file_load_from_data(file_, contents.data(), contents.size(),
                                                        G_KEY_FILE_KEEP_COMMENTS, &error)) {
      *why = error->message;
      g_clear_error(&error);
      return false;
    }
  }
  bytes_ = std::move(contents);
  changed_ = false;
  return true;
}

bool Ledger::Save(std::string* why) {
  gsize length = 0;
  char* data = g_key_file_to_data(file_, &length, nullptr);
  std::string bytes(data, length);
  g_free(data);
  if (!WriteFileAtomically(Path(), bytes, 0600, why)) return false;
  // The key file now matches what is on disk, so the destructor may keep it for the next Load.
  bytes_ = std::move(bytes);
  changed_ = false;
  return true;
}

// Returns 0 for an unknown key, a record without an id, or a stored id that does not fit 32 bits.
UInt32 Ledger::IdOf(const std::string& list, const std::string& key) const {
  const Records& records = RecordsOf(list);
  auto found = records.ids.find(key);
  if (found == records.ids.end()) return 0;
  return found->second > 0xFFFFFFFFu ? 0 : static_cast<UInt32>(found->second);
}

// Takes the list's counter as the id and advances it. The counter never goes down here, so an id
// freed by Forget is not handed out again. A key that already has an id gets a new one.
UInt32 Ledger::Assign(const std::string& list, const std::string& key) {
  guint64 next = g_key_file_get_uint64(file_, list.c_str(), "next-id", nullptr);
  if (next == 0) next = 1;
  // The counter is 64-bit: after 4294967295 is given out it holds 4294967296, and later calls stop
  // here instead of wrapping to 0.
  if (next > 0xFFFFFFFFu) return 0;  // identifiers of this list are used up
  g_key_file_set_uint64(file_, GroupOf(list, key).c_str(), "id", next);
  g_key_file_set_uint64(file_, list.c_str(), "next-id", next + 1);
  RecordsOf(list).ids[key] = next;
  Touch();
  return static_cast<UInt32>(next);
}

void Ledger::Forget(const std::string& list, const std::string& key) {
  if (!g_key_file_remove_group(file_, GroupOf(list, key).c_str(), nullptr)) return;
  Records& records = RecordsOf(list);
  records.ids.erase(key);
  records.withProperties.erase(key);
  Touch();
}

// Copies the record's entries to the new group, then drops the old one, so id and properties
// survive. The list's "order" is not touched; only SetOrder writes it.
void Ledger::Rename(const std::string& list, const std::string& from, const std::string& to) {
  const std::string source = GroupOf(list, from);
  const std::string target = GroupOf(list, to);
  gsize count = 0;
  char** keys = g_key_file_get_keys(file_, source.c_str(), &count, nullptr);
  if (keys == nullptr) return;
  for (gsize i = 0; i < count; ++i) {
    // The raw value is copied, so its key-file escapes pass through unchanged.
    char* value = g_key_file_get_value(file_, source.c_str(), keys[i], nullptr);
    if (value != nullptr) g_key_file_set_value(file_, target.c_str(), keys[i], value);
    g_free(value);
  }
  g_strfreev(keys);
  g_key_file_remove_group(file_, source.c_str(), nullptr);
  Records& records = RecordsOf(list);
  auto id = records.ids.find(from);
  // If RecordsOf has only just scanned the file, the index already shows the new name and there is
  // nothing to move.
  if (id != records.ids.end()) {
    records.ids[to] = id->second;
    records.ids.erase(from);
  }
  if (records.withProperties.erase(from) != 0) records.withProperties.insert(to);
  Touch();
}

std::vector<std::string> Ledger::Keys(const std::string& list) const {
  std::vector<std::string> keys;
  for (const auto& record : RecordsOf(list).ids) keys.push_back(record.first);
  return keys;
}

std::vector<std::string> Ledger::Order(const std::string& list) const {
  std::vector<std::string> keys;
  gsize count = 0;
  char** order = g_key_file_get_string_list(file_, list.c_str(), "order", &count, nullptr);
  for (gsize i = 0; i < count; ++i) keys.push_back(order[i]);
  g_strfreev(order);
  return keys;
}

void Ledger::SetOrder(const std::string& list, const std::vector<std::string>& keys) {
  // A missing order reads as an empty one, so setting an empty order where none is stored changes
  // nothing.
  if (Order(list) == keys) return;
  Touch();
  std::vector<const char*> names;
  names.reserve(keys.size());
  for (const std::string& key : keys) names.push_back(key.c_str());
  if (names.empty())
    g_key_file_remove_key(file_, list.c_str(), "order", nullptr);
  else
    g_key_file_set_string_list(file_, list.c_str(), "order", names.data(), names.size());
}

std::map<std::string, std::string> Ledger::Properties(const std::string& list,
                                                      const std::string& key) const {
  std::map<std::string, std::string> properties;
  // The index spares a lookup in the file for records without properties. It does not cover the
  // list's own group, so an empty key goes straight to the file.
  if (!key.empty() && RecordsOf(list).withProperties.count(key) == 0) return properties;
  const std::string group = GroupOf(list, key);
  gsize count = 0;
  char** keys = g_key_file_get_keys(file_, group.c_str(), &count, nullptr);
  for (gsize i = 0; i < count; ++i) {
    std::string name = keys[i];
    if (name.compare(0, sizeof kPropertyPrefix - 1, kPropertyPrefix) != 0) continue;
    char* value = g_key_file_get_string(file_, group.c_str(), keys[i], nullptr);
    // A value GLib cannot read as a string comes back null and is left out.
    if (value != nullptr) properties[Unescape(name.substr(sizeof kPropertyPrefix - 1))] = value;
    g_free(value);
  }
  g_strfreev(keys);
  return properties;
}

void Ledger::SetProperty(const std::string& list, const std::string& key, const std::string& name,
                         const std::string& value) {
  Touch();
  if (!key.empty()) {
    Records& records = RecordsOf(list);
    // emplace leaves an existing id alone; only a new record starts with 0.
    records.ids.emplace(key, 0);  // a record of its own from now on, with or without an id
    records.withProperties.insert(key);
  }
  g_key_file_set_string(file_, GroupOf(list, key).c_str(), (kPropertyPrefix + Escape(name)).c_str(),
                        value.c_str());
}

void Ledger::ClearProperties(const std::string& list, const std::string& key) {
  // Properties returns a separate map, so keys can be removed from the file during the loop. The
  // record and its id stay.
  for (const auto& property : Properties(list, key)) {
    Touch();
    g_key_file_remove_key(file_, GroupOf(list, key).c_str(),
                          (kPropertyPrefix + Escape(property.first)).c_str(), nullptr);
  }
  if (!key.empty()) RecordsOf(list).withProperties.erase(key);
}

}  // namespace kvtplatform
