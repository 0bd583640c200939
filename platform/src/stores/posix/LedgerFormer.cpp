// The ledger as this library kept it before, one GLib key file for all lists (lists.ini), taken
// over once into each list's own files, so that entries keep their identifiers, hidden flags and
// properties, and then set aside as lists.ini.migrated.
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "stores/Ledger.h"
#include "stores/StoreFiles.h"

namespace kvtplatform {
namespace {

const char kPropertyPrefix[] = "p.";

int HexValue(char c) {
  return g_ascii_xdigit_value(c);
}

// Its group names escaped every byte but a few as %XX.
std::string FormerUnescape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const bool escape = text[i] == '%' && i + 2 < text.size();
    const int high = escape ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low < 0) {
      out += text[i];
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// The properties of one group, by name.
std::map<std::string, std::string> PropertiesOf(GKeyFile* file, const char* group) {
  std::map<std::string, std::string> properties;
  gsize count = 0;
  char** keys = g_key_file_get_keys(file, group, &count, nullptr);
  for (gsize i = 0; i < count; ++i) {
    if (std::strncmp(keys[i], kPropertyPrefix, sizeof kPropertyPrefix - 1) != 0) continue;
    char* value = g_key_file_get_string(file, group, keys[i], nullptr);
    if (value != nullptr) properties[FormerUnescape(keys[i] + sizeof kPropertyPrefix - 1)] = value;
    g_free(value);
  }
  g_strfreev(keys);
  return properties;
}

std::uint64_t FormerId(GKeyFile* file, const char* group, const char* key) {
  GError* error = nullptr;
  guint64 id = g_key_file_get_uint64(file, group, key, &error);
  if (error != nullptr) id = 0;
  g_clear_error(&error);
  return id > 0xFFFFFFFFu ? 0 : id;
}

}  // namespace

void Ledger::TakeOverFormerLedger() {
  const std::string path = Folder() + "/lists.ini";
  FileLock lock("lists", path);  // the lock the former ledger was written under
  std::string contents, why;
  ReadResult read = ReadWholeFile(path, &contents, &why);
  if (read == ReadResult::kMissing) return;  // taken over meanwhile
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  if (read == ReadResult::kFailed ||
      !g_key_file_load_from_data(file, contents.data(), contents.size(), G_KEY_FILE_NONE, &error)) {
    if (error != nullptr) why = error->message;
    g_clear_error(&error);
    g_key_file_free(file);
    const std::string aside = path + ".damaged";
    const bool setAside = std::rename(path.c_str(), aside.c_str()) == 0;
    Log(path + ": " + why + (setAside ? "; set aside as " + aside : "") +
        ", the lists' ledgers rebuilt from their stores");
    return;
  }
  std::map<std::string, std::unique_ptr<Ledger>> lists;
  auto ledgerOf = [&](const std::string& list) -> Ledger* {
    auto found = lists.find(list);
    if (found != lists.end()) return found->second.get();
    // A list that has files of its own already has what it keeps there.
    if (access(IdsPath(list).c_str(), F_OK) == 0 || access(StatePath(list).c_str(), F_OK) == 0)
      return lists.emplace(list, nullptr).first->second.get();
    auto ledger = std::make_unique<Ledger>(list);
    ledger->next_ = FormerId(file, list.c_str(), "next-id");
    if (ledger->next_ == 0) ledger->next_ = 1;
    ledger->listProperties_ = PropertiesOf(file, list.c_str());
    gsize count = 0;
    char** order = g_key_file_get_string_list(file, list.c_str(), "order", &count, nullptr);
    for (gsize i = 0; i < count; ++i) ledger->order_.emplace_back(order[i]);
    g_strfreev(order);
    return lists.emplace(list, std::move(ledger)).first->second.get();
  };
  gsize count = 0;
  char** groups = g_key_file_get_groups(file, &count);
  for (gsize i = 0; i < count; ++i) {
    const char* space = std::strchr(groups[i], ' ');
    Ledger* ledger =
        ledgerOf(space == nullptr ? groups[i]
                                  : std::string(groups[i], static_cast<size_t>(space - groups[i])));
    if (ledger == nullptr || space == nullptr) continue;
    Record& record = ledger->records_[FormerUnescape(space + 1)];
    record.id = FormerId(file, groups[i], "id");
    record.properties = PropertiesOf(file, groups[i]);
    if (record.id >= ledger->next_) ledger->next_ = record.id + 1;
  }
  g_strfreev(groups);
  g_key_file_free(file);
  bool written = true;
  for (auto& list : lists) {
    Ledger* ledger = list.second.get();
    if (ledger == nullptr) continue;
    ledger->reserved_ = ledger->next_ - 1;
    ledger->stateChanged_ = ledger->rewrite_ = true;
    if (!ledger->Save(&why)) {
      LogOnce(why);
      written = false;
    }
  }
  // Kept while a list could not be given its files, to be taken over by the next process.
  if (written && std::rename(path.c_str(), (path + ".migrated").c_str()) != 0)
    LogOnce(path + ": cannot be set aside as " + path + ".migrated");
}

}  // namespace kvtplatform
