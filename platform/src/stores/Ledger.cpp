#include "Ledger.h"

#include <time.h>  // gmtime_r, strftime
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "StoreFiles.h"

namespace kvtplatform {
namespace {

const char kIdsHeader[] = "kvt-lssharedfilelist identifiers 1\n";
const char kStateHeader[] = "kvt-lssharedfilelist list 1\n";
const char kStateEnd[] = "end";
// The highest identifier a file may hold, and the highest this library gives: those above it are
// left to what a process gives an entry the ledger cannot record (see RecordedIdOf).
constexpr std::uint64_t kMostId = 0xFFFFFFFFu;
constexpr std::uint64_t kLastId = 0x7FFFFFFFu;
// Identifiers reserved at a time: one flushed write of the state file per this many new entries.
constexpr std::uint64_t kBlock = 1024;
// The most lines of steps of the order the identifier file holds before it is written whole: each
// costs a read a pass over the order.
constexpr size_t kMostOrderSteps = 64;

// Tokens hold no space, '%', control character or byte above ASCII: every other byte, NUL
// included, is escaped as %XX, as a URI escapes it, so that any key reads back as it was written
// and a line splits at its spaces.
bool Plain(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("-._~!$&'()*+,;:@/?#=[]", c) != nullptr;
}

std::string Escape(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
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

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The token's text; false for one this library never writes.
bool Unescape(const std::string& token, std::string* text) {
  text->clear();
  text->reserve(token.size());
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] != '%') {
      if (!Plain(static_cast<unsigned char>(token[i]))) return false;
      *text += token[i];
      continue;
    }
    const int high = i + 2 < token.size() ? HexValue(token[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(token[i + 2]) : -1;
    if (low < 0) return false;
    *text += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> tokens;
  size_t from = 0;
  for (;;) {
    size_t space = line.find(' ', from);
    tokens.push_back(line.substr(from, space - from));
    if (space == std::string::npos) return tokens;
    from = space + 1;
  }
}

// A decimal number of this library's writing: digits only, no leading zero, at most kMostId + 1.
bool Number(const std::string& token, std::uint64_t* value) {
  if (token.empty() || token.size() > 10 || (token[0] == '0' && token.size() > 1)) return false;
  *value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return *value <= kMostId + 1;
}

// The boot this process runs in: a reservation written in another boot may have been followed by
// identifier lines that never reached the disk.
const std::string& CurrentBoot() {
  static const std::string* boot = new std::string(Escape(BootIdentifier()));
  return *boot;
}

// Renames a damaged file to a name of its own beside it, for a person to look at, and says so in
// the log: one line for each time it happens. False when it cannot be renamed.
bool SetAside(const std::string& path, const std::string& reason) {
  char stamp[32];
  const time_t now = time(nullptr);
  struct tm utc {};
  gmtime_r(&now, &utc);
  strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string aside = path + ".damaged-" + stamp;
  if (PathTaken(aside)) aside += "-" + std::to_string(getpid());
  if (!MoveToFreeName(path, aside)) return false;
  Log(path + ": " + reason + "; set aside as " + aside +
      ", the list's ledger rebuilt from its store");
  return true;
}

// The order with one key put right after another (`after`; first when it is null, last when the
// order does not hold it), taken from where it was.
void PlaceInOrder(std::vector<std::string>* order, const std::string& key,
                  const std::string* after) {
  order->erase(std::remove(order->begin(), order->end(), key), order->end());
  auto at = order->begin();
  if (after != nullptr) {
    at = std::find(order->begin(), order->end(), *after);
    at = at == order->end() ? at : at + 1;
  }
  order->insert(at, key);
}

// The line that takes the order `was` to `now` when one key came in, went or moved: "Oa key
// after" puts the key right after another, "Of key" first, "Ox key" takes it out. Empty when more
// changed than that.
std::string OrderStep(const std::vector<std::string>& was, const std::vector<std::string>& now) {
  const size_t shorter = std::min(was.size(), now.size());
  size_t same = 0;  // at the start
  while (same < shorter && was[same] == now[same]) ++same;
  size_t end = 0;  // at the end
  while (end < shorter - same && was[was.size() - 1 - end] == now[now.size() - 1 - end]) ++end;
  const auto placed = [&](const std::string& key, size_t at) {
    return at == 0 ? "Of " + Escape(key) : "Oa " + Escape(key) + " " + Escape(now[at - 1]);
  };
  std::string line;
  std::vector<std::string> made = was;
  if (now.size() == was.size() + 1 && same + end == was.size()) {
    line = placed(now[same], same);
    PlaceInOrder(&made, now[same], same == 0 ? nullptr : &now[same - 1]);
  } else if (was.size() == now.size() + 1 && same + end == now.size()) {
    line = "Ox " + Escape(was[same]);
    made.erase(std::remove(made.begin(), made.end(), was[same]), made.end());
  } else if (was.size() == now.size() && same + end + 2 <= now.size()) {
    const size_t last = now.size() - 1 - end;  // the changed stretch is [same, last]
    // The stretch's first key moved to its end, or its last to its start.
    const std::string& key = now[last] == was[same] ? was[same] : was[last];
    const size_t at = now[last] == was[same] ? last : same;
    line = placed(key, at);
    PlaceInOrder(&made, key, at == 0 ? nullptr : &now[at - 1]);
  }
  return made == now ? line : "";
}

}  // namespace

Ledger::Ledger(std::string list) : list_(std::move(list)) {}

std::string Ledger::Bytes() const {
  const DigestValue values[] = {idsBytes_.Value(), stateBytes_};
  std::string text;
  for (const DigestValue& value : values)
    for (std::uint64_t part : {value.size, value.first, value.second})
      text.append(reinterpret_cast<const char*>(&part), sizeof part);
  return text;
}

std::string Ledger::Folder() {
  return OwnStateDir();
}

std::string Ledger::IdsPath(const std::string& list) {
  return Folder() + "/" + list + ".ids";
}

std::string Ledger::StatePath(const std::string& list) {
  return Folder() + "/" + list + ".state";
}

std::string Ledger::Signature(const std::string& list) {
  std::string signature = IdsPath(list) + "\n";
  if (!AddFileSignature(IdsPath(list), false, &signature)) return "";
  return AddFileSignature(StatePath(list), false, &signature) ? signature : "";
}

// Reads one of the files. With the lock held, one that cannot be read is set aside and reads as
// missing; without it, the read fails.
bool Ledger::ReadFile(const std::string& path, bool locked, std::string* bytes, bool* found,
                      std::string* why) {
  ReadResult read = ReadWholeFile(path, bytes, why);
  *found = read == ReadResult::kRead;
  if (read != ReadResult::kFailed) return true;
  bytes->clear();
  if (!locked) {
    *why = path + ": " + *why;
    return false;
  }
  if (!SetAside(path, *why)) {
    *why = path + ": " + *why + "; it cannot be set aside either";
    return false;
  }
  return true;
}

Ledger::Parse Ledger::ParseState(const std::string& bytes) {
  const size_t header = sizeof kStateHeader - 1;
  if (bytes.compare(0, header, kStateHeader) != 0) return Parse::kDamaged;
  bool ended = false;
  for (size_t at = header; at < bytes.size();) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos || ended) return Parse::kDamaged;  // written whole, or not at all
    const std::vector<std::string> tokens = Split(bytes.substr(at, end - at));
    at = end + 1;
    std::string name, value;
    if (tokens.size() == 1 && tokens[0] == kStateEnd) {
      ended = true;
    } else if (tokens.size() == 2 && tokens[0] == "reserved") {
      if (!Number(tokens[1], &reserved_)) return Parse::kDamaged;
    } else if (tokens.size() == 2 && tokens[0] == "boot") {
      boot_ = tokens[1];
    } else if (tokens.size() == 3 && tokens[0] == "p" && Unescape(tokens[1], &name) &&
               Unescape(tokens[2], &value)) {
      listProperties_[name] = value;
    } else {
      return Parse::kDamaged;
    }
  }
  return ended ? Parse::kRead : Parse::kDamaged;
}

Ledger::Parse Ledger::ParseIds(const std::string& bytes) {
  const size_t header = sizeof kIdsHeader - 1;
  if (bytes.compare(0, header, kIdsHeader) != 0) return Parse::kDamaged;
  for (size_t at = header; at < bytes.size();) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) return Parse::kTorn;  // a line whose writer was stopped
    const std::vector<std::string> tokens = Split(bytes.substr(at, end - at));
    at = end + 1;
    std::string key, name, value;
    std::uint64_t number = 0;
    const std::string& tag = tokens[0];
    if (tag == "i" && tokens.size() == 3 && Number(tokens[1], &number) && number != 0 &&
        number <= kMostId && Unescape(tokens[2], &key) && !key.empty()) {
      records_[key].id = static_cast<std::uint32_t>(number);
      next_ = std::max(next_, number + 1);
      // A promise is kept by the entry that takes its identifier.
      if (!promises_.empty())
        for (auto at = promises_.begin(); at != promises_.end(); ++at)
          if (at->second == number) {
            promises_.erase(at);
            break;
          }
    } else if (tag == "a" && tokens.size() == 3 && Number(tokens[1], &number) && number != 0 &&
               number <= kMostId && Unescape(tokens[2], &key) && !key.empty()) {
      promises_[key] = number;
      next_ = std::max(next_, number + 1);
    } else if (tag == "f" && tokens.size() == 3 && Unescape(tokens[1], &key) && !key.empty() &&
               Unescape(tokens[2], &value)) {
      records_[key].file = value;
    } else if (tag == "next" && tokens.size() == 2 && Number(tokens[1], &number)) {
      next_ = std::max(next_, number);
    } else if (tag == "-" && tokens.size() == 2 && Unescape(tokens[1], &key)) {
      records_.erase(key);
    } else if (tag == "p" && tokens.size() == 4 && Unescape(tokens[1], &key) && !key.empty() &&
               Unescape(tokens[2], &name) && Unescape(tokens[3], &value)) {
      records_[key].properties[name] = value;
    } else if ((tag == "Oa" && tokens.size() == 3) || (tag == "Of" && tokens.size() == 2) ||
               (tag == "Ox" && tokens.size() == 2)) {
      // One step of the order: a key put after another, put first, or taken out.
      if (!Unescape(tokens[1], &key) || key.empty()) return Parse::kDamaged;
      ++orderSteps_;
      if (tag == "Ox") {
        order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
      } else if (tag == "Of") {
        PlaceInOrder(&order_, key, nullptr);
      } else {
        if (!Unescape(tokens[2], &name) || name.empty()) return Parse::kDamaged;
        PlaceInOrder(&order_, key, &name);
      }
    } else if (tag == "O") {
      order_.clear();
      for (size_t i = 1; i < tokens.size(); ++i) {
        if (!Unescape(tokens[i], &key) || key.empty()) return Parse::kDamaged;
        order_.push_back(key);
      }
    } else {
      return Parse::kDamaged;
    }
  }
  return Parse::kRead;
}

bool Ledger::Load(bool locked, std::string* why) {
  records_.clear();
  order_.clear();
  listProperties_.clear();
  next_ = 1;
  reserved_ = 0;
  boot_.clear();
  pending_.clear();
  promises_.clear();
  unrecorded_.clear();
  stateChanged_ = rewrite_ = false;
  wholeSize_ = 0;
  orderSteps_ = 0;

  const std::string statePath = StatePath(list_);
  const std::string idsPath = IdsPath(list_);
  bool stateFound = false;
  std::string bytes;
  if (!ReadFile(statePath, locked, &bytes, &stateFound, why)) return false;
  stateBytes_ = Digest::Of(bytes);
  if (stateFound && ParseState(bytes) != Parse::kRead) {
    const std::string reason = "it is not a ledger of this library's, or is cut short";
    *why = statePath + ": " + reason;
    if (!locked || !SetAside(statePath, reason)) return false;
    listProperties_.clear();
    reserved_ = 0;
    boot_.clear();
    stateBytes_ = Digest::Of("");
    stateFound = false;
  }
  bool idsFound = false;
  if (!ReadFile(idsPath, locked, &bytes, &idsFound, why)) return false;
  idsBytes_.clear();
  idsBytes_ += bytes;
  // Whether the identifier file may lack lines of identifiers handed out.
  bool incomplete = !idsFound;
  if (idsFound) {
    Parse parse = ParseIds(bytes);
    if (parse != Parse::kRead && !locked) {
      *why = idsPath + ": it is being written, or is not a ledger of this library's";
      return false;
    }
    if (parse == Parse::kDamaged) {
      const std::string reason = "it is not a ledger of this library's";
      *why = idsPath + ": " + reason;
      if (!SetAside(idsPath, reason)) return false;
      records_.clear();
      order_.clear();
      promises_.clear();
      next_ = 1;
      idsBytes_.clear();
      idsFound = false;
    }
    // What is left of a damaged or torn file is written again whole.
    incomplete = parse != Parse::kRead;
    rewrite_ = incomplete;
  }
  // Identifiers above the reservation were never handed out; those below it may have been, by a
  // line the identifier file no longer has: written unflushed before a reboot, torn, or lost with
  // the file.
  if (stateFound && (incomplete || boot_ != CurrentBoot())) next_ = std::max(next_, reserved_ + 1);
  if (!stateFound) reserved_ = next_ - 1;
  if (!idsFound) rewrite_ = rewrite_ || !records_.empty();
  return true;
}

std::string Ledger::IdsText() const {
  std::vector<std::pair<std::uint64_t, const std::string*>> byId;
  byId.reserve(records_.size());
  for (const auto& record : records_) byId.emplace_back(record.second.id, &record.first);
  std::sort(byId.begin(), byId.end());
  std::string text = kIdsHeader;
  text += "next " + std::to_string(next_) + "\n";
  for (const auto& entry : byId) {
    const std::string key = Escape(*entry.second);
    if (entry.first != 0) text += "i " + std::to_string(entry.first) + " " + key + "\n";
    const Record& record = records_.at(*entry.second);
    for (const auto& property : record.properties)
      text += "p " + key + " " + Escape(property.first) + " " + Escape(property.second) + "\n";
    if (!record.file.empty()) text += "f " + key + " " + Escape(record.file) + "\n";
  }
  for (const auto& promise : promises_)
    text += "a " + std::to_string(promise.second) + " " + Escape(promise.first) + "\n";
  if (!order_.empty()) {
    text += "O";
    for (const std::string& key : order_) text += " " + Escape(key);
    text += "\n";
  }
  return text;
}

std::string Ledger::StateText() const {
  std::string text = kStateHeader;
  text += "reserved " + std::to_string(reserved_) + "\n";
  if (!boot_.empty()) text += "boot " + boot_ + "\n";
  for (const auto& property : listProperties_)
    text += "p " + Escape(property.first) + " " + Escape(property.second) + "\n";
  return text + kStateEnd + "\n";
}

void Ledger::Add(const std::string& line) {
  pending_ += line;
  pending_ += '\n';
}

bool Ledger::Save(std::string* why) {
  if (stateChanged_) {
    boot_ = CurrentBoot();
    std::string text = StateText();
    // Flushed even when new: no identifier of a reservation may be handed out before the
    // reservation is on disk, or a crash could hand it out again.
    if (!WriteFileAtomically(StatePath(list_), text, 0600, why, Flush::kAlways)) {
      *why = StatePath(list_) + ": " + *why;
      return false;
    }
    stateBytes_ = Digest::Of(text);
    stateChanged_ = false;
  }
  const std::string idsPath = IdsPath(list_);
  const auto tooLong = [&] { return idsBytes_.size() + pending_.size() > 2 * wholeSize_ + 4096; };
  const bool steps = !pending_.empty() && orderSteps_ > kMostOrderSteps;
  if (rewrite_ || steps || (!pending_.empty() && tooLong())) {
    // Written whole when what it holds no longer counts for more than what does.
    std::string whole = IdsText();
    wholeSize_ = whole.size();
    if (rewrite_ || steps || tooLong()) {
      if (!WriteFileAtomically(idsPath, whole, 0600, why)) {
        *why = idsPath + ": " + *why;
        return false;
      }
      idsBytes_.clear();
      idsBytes_ += whole;
      pending_.clear();
      unrecorded_.clear();
      rewrite_ = false;
      orderSteps_ = 0;
      return true;
    }
  }
  if (!pending_.empty()) {
    std::string lines = idsBytes_.empty() ? kIdsHeader + pending_ : pending_;
    if (!AppendToFile(idsPath, lines, 0600, why)) {
      *why = idsPath + ": " + *why;
      return false;
    }
    idsBytes_ += lines;
    pending_.clear();
  }
  unrecorded_.clear();
  return true;
}

UInt32 Ledger::IdOf(const std::string& key) const {
  auto found = records_.find(key);
  return found == records_.end() ? 0 : static_cast<UInt32>(found->second.id);
}

UInt32 Ledger::RecordedIdOf(const std::string& key) const {
  return unrecorded_.count(key) != 0 ? 0 : IdOf(key);
}

// The next identifier of the list, its block reserved before it is written anywhere; 0 when they
// are used up.
std::uint64_t Ledger::NextId() {
  if (next_ > kLastId) return 0;
  const std::uint64_t id = next_++;
  if (id > reserved_) {
    // The block is the state file's before any identifier of it is written anywhere else.
    reserved_ = std::min(kLastId, id - 1 + kBlock);
    stateChanged_ = true;
  }
  return id;
}

UInt32 Ledger::Assign(const std::string& key, const std::string& promised) {
  auto promise = promised.empty() ? promises_.end() : promises_.find(promised);
  std::uint64_t id = 0;
  if (promise != promises_.end()) {
    id = promise->second;
    promises_.erase(promise);
  } else {
    id = NextId();
    if (id == 0) return 0;
    unrecorded_.insert(key);
  }
  records_[key].id = static_cast<std::uint32_t>(id);
  Add("i " + std::to_string(id) + " " + Escape(key));
  return static_cast<UInt32>(id);
}

UInt32 Ledger::Promise(const std::string& text) {
  auto promise = promises_.find(text);
  if (promise != promises_.end()) return static_cast<UInt32>(promise->second);
  const std::uint64_t id = NextId();
  if (id == 0) return 0;
  promises_[text] = id;
  Add("a " + std::to_string(id) + " " + Escape(text));
  return static_cast<UInt32>(id);
}

void Ledger::DropPromises() {
  if (promises_.empty()) return;
  promises_.clear();
  rewrite_ = true;
}

void Ledger::Forget(const std::string& key) {
  if (records_.erase(key) == 0) return;
  unrecorded_.erase(key);
  // Written, so that an entry added again under this key gets a new identifier.
  Add("- " + Escape(key));
}

void Ledger::Forget(const std::vector<std::string>& keys) {
  size_t gone = 0;
  for (const std::string& key : keys) gone += records_.count(key);
  if (gone <= records_.size() - gone) {
    for (const std::string& key : keys) Forget(key);
    return;
  }
  for (const std::string& key : keys) {
    records_.erase(key);
    unrecorded_.erase(key);
  }
  rewrite_ = true;
}

void Ledger::ForgetAllBut(const std::vector<std::string>& kept) {
  std::unordered_map<std::string, Record> left;
  for (const std::string& key : kept) {
    auto found = records_.find(key);
    if (found != records_.end()) left.emplace(key, std::move(found->second));
  }
  records_.swap(left);
  for (auto it = unrecorded_.begin(); it != unrecorded_.end();)
    it = records_.count(*it) != 0 ? std::next(it) : unrecorded_.erase(it);
  rewrite_ = true;
}

void Ledger::Rename(const std::string& from, const std::string& to) {
  auto found = records_.find(from);
  if (found == records_.end()) return;
  Record record = std::move(found->second);
  records_.erase(found);
  records_[to] = std::move(record);
  if (unrecorded_.erase(from) != 0) unrecorded_.insert(to);
  std::replace(order_.begin(), order_.end(), from, to);
  rewrite_ = true;
}

std::vector<std::string> Ledger::Keys() const {
  std::vector<std::string> keys;
  keys.reserve(records_.size());
  for (const auto& record : records_) keys.push_back(record.first);
  return keys;
}

std::string Ledger::FileOf(const std::string& key) const {
  auto found = records_.find(key);
  return found == records_.end() ? std::string() : found->second.file;
}

void Ledger::SetFile(const std::string& key, const std::string& file) {
  auto found = records_.find(key);
  if (found == records_.end() || found->second.file == file) return;
  found->second.file = file;
  Add("f " + Escape(key) + " " + Escape(file));
}

void Ledger::SetOrder(const std::vector<std::string>& keys) {
  if (keys == order_) return;
  // One key put in, taken out or moved is a line of that step; anything more, the whole order.
  std::string line = OrderStep(order_, keys);
  order_ = keys;
  if (!line.empty()) ++orderSteps_;
  if (line.empty()) {
    line = "O";
    for (const std::string& key : keys) line += " " + Escape(key);
  }
  Add(line);
}

std::map<std::string, std::string> Ledger::Properties(const std::string& key) const {
  if (key.empty()) return listProperties_;
  auto found = records_.find(key);
  return found == records_.end() ? std::map<std::string, std::string>{} : found->second.properties;
}

void Ledger::SetProperty(const std::string& key, const std::string& name,
                         const std::string& value) {
  if (key.empty()) {
    listProperties_[name] = value;
    stateChanged_ = true;
    return;
  }
  records_[key].properties[name] = value;
  Add("p " + Escape(key) + " " + Escape(name) + " " + Escape(value));
}

void Ledger::ClearProperties(const std::string& key) {
  if (key.empty()) {
    if (!listProperties_.empty()) stateChanged_ = true;
    listProperties_.clear();
    return;
  }
  auto found = records_.find(key);
  if (found == records_.end() || found->second.properties.empty()) return;
  found->second.properties.clear();
  rewrite_ = true;
}

}  // namespace kvtplatform
