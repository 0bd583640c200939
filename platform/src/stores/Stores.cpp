// What the stores share: the lock around a change, the change made again when another program
// replaced the file under it, and the quoting of desktop entries.
#include "Stores.h"

#include <cstring>
#include <string>

#include <CoreServices/MacErrors.h>

#include "StoreFiles.h"

namespace kvtplatform {

const char kHideOnLaunchKey[] = "X-KVT-HideOnLaunch";
const char kEntryURLKey[] = "X-KVT-URL";

// `used` takes no part, so two entries that differ only in it compare equal.
bool operator==(const StoredEntry& a, const StoredEntry& b) {
  return a.key == b.key && a.url == b.url && a.name == b.name && a.hasName == b.hasName &&
         a.flags == b.flags;
}

OSStatus Store::Apply(const Change& change, const std::function<void()>& written, bool vouched,
                      EntryEdit* edit) {
  OSStatus allowed = MayChange();
  if (allowed != noErr) return allowed;
  FileLock lock(LockName(), Path());
  if (lock.TimedOut()) return kStoreFailed;
  for (int attempt = 1;; ++attempt) {
    // Cleared for each attempt, so that ReplacedSinceWritten answers false when this one writes
    // nothing.
    writtenPath_.clear();
    // Made again, the change reads what another program wrote.
    vouched_ = vouched && attempt == 1;
    bool made = false;
    StoreError result;
    if (vouched_ && edit != nullptr) result = EditLocked(edit, change, &made);
    // Reached without a vouched edit, or when EditLocked left `made` false and so did nothing. An
    // edit that was made but met a replaced file loops instead, and comes here on the next attempt
    // because `vouched_` is then false.
    if (!made) result = ApplyLocked(change);
    vouched_ = false;
    if (result.status != kStoreReplacedMeanwhile) {
      if (!result.why.empty()) LogOnce(result.why);
      // `lock` lives until the return, which is what keeps other holders out while `written` runs.
      if (result.status == noErr && written) written();
      return result.status;
    }
    if (attempt == kStoreAttempts) {
      Log(Path() + ": another program replaced it each of the " + std::to_string(kStoreAttempts) +
          " times a change was made from it; the change " + "is not written (status " +
          std::to_string(kStoreFailed) + ")");
      return kStoreFailed;
    }
  }
}

size_t FindEntry(const std::vector<StoredEntry>& entries, const std::string& key, size_t hint) {
  if (key.empty()) return std::string::npos;
  // With duplicate keys a correct hint picks its own entry; otherwise the first match wins.
  if (hint < entries.size() && entries[hint].key == key) return hint;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].key == key) return i;
  return std::string::npos;
}

// The answer is an index into the list as it is after the entry at `from` is taken out, while
// `from` and what `find` returns count in the list before. In A B C D, moving A (0) after C (2)
// gives 2 - 1 + 1 = 2, so B C A D; moving D (3) after A (0) gives 0 + 1 = 1, so A D B C.
size_t PlaceOfEdit(const EntryEdit& edit, size_t from, size_t count,
                   const std::function<size_t(const std::string&, size_t)>& find) {
  constexpr size_t kNone = std::string::npos;
  if (edit.first) return 0;
  if (edit.afterKey.empty()) return count - (from != kNone ? 1 : 0);
  const size_t after = find(edit.afterKey, edit.afterFrom);
  if (after == kNone || after == from) return kNone;
  return (from != kNone && from < after ? after - 1 : after) + 1;
}

OSStatus ApplyEdit(EntryEdit* edit, std::vector<StoredEntry>* entries) {
  if (edit->clear) {
    entries->clear();
    return noErr;
  }
  size_t from = std::string::npos;
  if (!edit->key.empty()) {
    from = FindEntry(*entries, edit->key, edit->from);
    if (from == std::string::npos) return fnfErr;
  }
  if (!edit->put) {
    if (from != std::string::npos)
      entries->erase(entries->begin() + static_cast<std::ptrdiff_t>(from));
    return noErr;
  }
  if (edit->inPlace && from != std::string::npos) {
    (*entries)[from] = edit->entry;
    edit->placedAt = from;
    return noErr;
  }
  // The place is worked out before anything is erased, so a missing `afterKey` leaves the entries
  // untouched and the hints still fit the list.
  const size_t at = PlaceOfEdit(
      *edit, from, entries->size(),
      [&](const std::string& key, size_t hint) { return FindEntry(*entries, key, hint); });
  if (at == std::string::npos) return fnfErr;
  if (from != std::string::npos)
    entries->erase(entries->begin() + static_cast<std::ptrdiff_t>(from));
  entries->insert(entries->begin() + static_cast<std::ptrdiff_t>(at), edit->entry);
  edit->placedAt = at;
  return noErr;
}

bool Store::ReplacedSinceWritten() const {
  if (writtenPath_.empty()) return false;
  std::string why;
  FileState now;
  // A file whose state cannot be taken, such as one deleted since, counts as replaced.
  return !(StateOfFileAt(WriteTargetOf(writtenPath_), &now, &why) && SameFile(now, written_));
}

StoreError Store::WriteStoreFile(const std::string& path, const std::string& contents,
                                 mode_t newMode, const FileState& readFrom) {
  std::string why;
  switch (WriteFileReadFrom(path, contents, newMode, readFrom, &why, &written_)) {
    case WriteResult::kWritten:
      // Set only on success, together with the `written_` state that ReplacedSinceWritten compares
      // against.
      writtenPath_ = path;
      return noErr;
    case WriteResult::kReplacedMeanwhile:
      return kStoreReplacedMeanwhile;
    case WriteResult::kFailed:
      break;
  }
  return {kStoreFailed, path + ": " + why};
}

// For example, `a b$5%` becomes `"a b\$5%%"`: the space calls for the quotes, `$` gets a backslash
// and `%` is doubled. A `%` alone brings no quotes, so `50%` becomes `50%%`.
std::string QuoteExecArgument(const std::string& argument) {
  static const char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
  // The length is passed so that the array's closing NUL is not among the characters searched for.
  bool quoted = argument.empty() ||
                argument.find_first_of(kReserved, 0, sizeof kReserved - 1) != std::string::npos;
  std::string out;
  if (quoted) out += '"';
  for (char c : argument) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quoted && std::strchr("\"`$\\", c) != nullptr) out += '\\';
    out += c;
  }
  if (quoted) out += '"';
  return out;
}

// Works byte by byte, so a UTF-8 letter outside ASCII turns into several dashes. Different texts
// can give one name: `a b` and `a-b` both become `a-b.desktop`.
std::string DesktopFileNameFor(const std::string& text) {
  std::string name;
  for (char c : text) {
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '-' || c == '_';
    char mapped = kept ? c : '-';
    // Tested after the mapping, so leading spaces and other replaced characters go too: ` .My App`
    // gives `My-App.desktop`.
    if (name.empty() && (mapped == '.' || mapped == '-')) continue;
    name += mapped;
    // The limit is on the part before the suffix; the whole name is at most 72 bytes.
    if (name.size() >= 64) break;
  }
  if (name.empty()) name = "entry";
  return name + ".desktop";
}

}  // namespace kvtplatform
