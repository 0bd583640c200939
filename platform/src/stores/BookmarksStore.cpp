// The GTK bookmarks file ($XDG_CONFIG_HOME/gtk-3.0/bookmarks), which GTK's file chooser and the
// file managers show in their sidebar: a line per entry, the URI, then optionally a space and the
// label. Lines are kept as they were unless their entry changed; empty lines stay where they were.
// An entry is a file (or a URI): a later line naming the same file, however spelled, is a copy of
// it that GTK shows under the first line's label, kept here as a line that is no entry, so that
// the entry's identifier and flags, tied to the file, stay with it whichever line goes.
#include <glib.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "FileURIs.h"
#include "StoreFiles.h"
#include "Stores.h"

namespace kvtplatform {
namespace {

struct Line {
  std::string text;
  bool entry = false;
  StoredEntry parsed;
  std::string copyOf;  // the key of the entry whose file a line that is no entry names again
};

struct Document {
  std::vector<Line> lines;
  bool endsWithNewline = true;
};

Document Parse(const std::string& contents) {
  Document doc;
  doc.endsWithNewline = contents.empty() || contents.back() == '\n';
  size_t start = 0;
  std::unordered_set<std::string> seen;  // the keys of the entries so far
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    if (end == std::string::npos) end = contents.size();
    Line line;
    line.text = contents.substr(start, end - start);
    start = end + 1;
    // As GTK reads it: an empty line is no entry, nor one that is not UTF-8 (a NUL byte counts
    // as not, as GLib's check of a counted text says); the URI ends at the first space. A line
    // that starts with the space has no URI and is no entry either: it is kept as written.
    if (line.text.empty() || line.text[0] == ' ' ||
        !g_utf8_validate(line.text.data(), static_cast<gssize>(line.text.size()), nullptr)) {
      doc.lines.push_back(std::move(line));
      continue;
    }
    size_t space = line.text.find(' ');
    std::string url = line.text.substr(0, space);
    std::string key = FileKeyOf(url);
    if (!seen.insert(key).second) {
      line.copyOf = std::move(key);
    } else {
      line.entry = true;
      line.parsed.url = std::move(url);
      if (space != std::string::npos) {
        line.parsed.name = line.text.substr(space + 1);
        line.parsed.hasName = true;
      }
      line.parsed.key = std::move(key);
    }
    doc.lines.push_back(std::move(line));
  }
  return doc;
}

std::string Format(const StoredEntry& entry) {
  std::string label = entry.name;
  for (char& c : label)
    if (c == '\n' || c == '\r') c = ' ';
  return entry.hasName ? entry.url + " " + label : entry.url;
}

class BookmarksStore : public Store {
 public:
  explicit BookmarksStore(std::string path) : path_(std::move(path)) {}

  std::string Path() const override { return path_; }
  std::string WatchFolder() const override { return FolderOf(path_); }
  std::string Signature() const override {
    std::string signature;
    return AddFileSignature(path_, false, &signature) ? signature : "";
  }
  std::string LockName() const override { return "bookmarks"; }

  bool Read(std::vector<StoredEntry>* entries, std::string* why) const override {
    std::string contents;
    if (!Load(&contents, why)) return false;
    *entries = EntriesOf(*Parsed(std::move(contents)));
    return true;
  }

 protected:
  OSStatus ApplyLocked(const Change& change) override {
    std::string contents;
    std::string why;
    FileState readFrom;
    if (!Load(&contents, &why, &readFrom)) {
      LogOnce(path_ + ": " + why);
      return kStoreFailed;
    }
    const std::shared_ptr<const Document> parsed = Parsed(std::move(contents));
    const Document& doc = *parsed;
    std::vector<StoredEntry> entries = EntriesOf(doc);
    const std::vector<StoredEntry> before = entries;
    OSStatus status = change(&entries);
    if (status != noErr || entries == before) return status;

    // Lines that are no entry go with the entry after them, or stay at the end.
    std::vector<std::vector<const Line*>> before_lines;
    std::vector<const Line*> old;
    std::unordered_map<std::string, size_t> oldByKey;  // keys are unique within a file
    std::vector<const Line*> pending;
    for (const Line& line : doc.lines) {
      if (!line.entry) {
        pending.push_back(&line);
        continue;
      }
      before_lines.push_back(pending);
      pending.clear();
      oldByKey.emplace(line.parsed.key, old.size());
      old.push_back(&line);
    }
    // The lines that go with an entry the change took away go with the next entry that stays.
    std::unordered_set<std::string> staying;
    for (const StoredEntry& entry : entries)
      if (!entry.key.empty()) staying.insert(entry.key);
    std::vector<const Line*> carried;
    for (size_t i = 0; i < old.size(); ++i) {
      std::vector<const Line*>& lines = before_lines[i];
      if (staying.count(old[i]->parsed.key) == 0) {
        carried.insert(carried.end(), lines.begin(), lines.end());
        continue;
      }
      lines.insert(lines.begin(), carried.begin(), carried.end());
      carried.clear();
    }
    pending.insert(pending.begin(), carried.begin(), carried.end());
    // The lines written, each with the key of the entry it is, or of which it is a copy.
    struct Out {
      const std::string* text;
      std::string key;
      bool entry;
    };
    std::vector<Out> lines;
    std::deque<std::string> made;  // the text of lines that are new or changed, never moved
    auto keep = [&](const Line* line) { lines.push_back({&line->text, line->copyOf, false}); };
    for (const StoredEntry& entry : entries) {
      auto found = entry.key.empty() ? oldByKey.end() : oldByKey.find(entry.key);
      if (found != oldByKey.end()) {
        const size_t index = found->second;
        const Line* was = old[index];
        for (const Line* line : before_lines[index]) keep(line);
        bool same = was->parsed.url == entry.url && was->parsed.name == entry.name &&
                    was->parsed.hasName == entry.hasName;
        if (same) {
          lines.push_back({&was->text, entry.key, true});
          continue;
        }
      }
      made.push_back(Format(entry));
      lines.push_back({&made.back(), entry.key.empty() ? FileKeyOf(entry.url) : entry.key, true});
    }
    for (const Line* line : pending) keep(line);
    // A copy of an entry the change took away goes with it, or GTK would still show the file;
    // one the entry was moved past follows it, so that its line stays the first of its file.
    std::unordered_map<std::string, size_t> entryAt;
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].entry) entryAt.emplace(lines[i].key, i);
    std::unordered_map<std::string, std::vector<const std::string*>> following;
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
      const Out& line = lines[i];
      if (!line.entry && !line.key.empty()) {
        auto at = entryAt.find(line.key);
        if (at == entryAt.end()) continue;
        if (at->second > i) {
          following[line.key].push_back(line.text);
          continue;
        }
      }
      out += *line.text + "\n";
      if (!line.entry) continue;
      auto copies = following.find(line.key);
      if (copies == following.end()) continue;
      for (const std::string* text : copies->second) out += *text + "\n";
    }
    if (!doc.endsWithNewline && !out.empty()) out.pop_back();
    auto written = std::make_shared<const Document>(Parse(out));
    OSStatus wrote = WriteStoreFile(path_, out, 0600, readFrom);
    if (wrote != noErr) return wrote;
    // The next read or change finds what was written, read as any reader reads it.
    Keep(std::move(out), std::move(written));
    return noErr;
  }

 private:
  // The file's bytes; none when there is no file.
  bool Load(std::string* contents, std::string* why, FileState* found = nullptr) const {
    return ReadWholeFile(path_, contents, why, found) != ReadResult::kFailed;
  }

  static std::vector<StoredEntry> EntriesOf(const Document& doc) {
    std::vector<StoredEntry> entries;
    for (const Line& line : doc.lines)
      if (line.entry) entries.push_back(line.parsed);
    return entries;
  }

  // The file as parsed from these bytes: the one kept when it is of the same bytes, otherwise
  // parsed now and kept.
  std::shared_ptr<const Document> Parsed(std::string contents) const {
    {
      std::lock_guard<std::mutex> lock(keptMutex_);
      if (kept_ && keptBytes_ == contents) return kept_;
    }
    auto parsed = std::make_shared<const Document>(Parse(contents));
    Keep(std::move(contents), parsed);
    return parsed;
  }
  void Keep(std::string bytes, std::shared_ptr<const Document> doc) const {
    std::lock_guard<std::mutex> lock(keptMutex_);
    keptBytes_ = std::move(bytes);
    kept_ = std::move(doc);
  }

  std::string path_;
  // The file last read or written, parsed, beside its bytes: a reader's memory, not what the
  // store is.
  mutable std::mutex keptMutex_;
  mutable std::string keptBytes_;                 // guarded by keptMutex_
  mutable std::shared_ptr<const Document> kept_;  // guarded by keptMutex_
};

}  // namespace

std::unique_ptr<Store> MakeBookmarksStore(const std::string& path) {
  return std::make_unique<BookmarksStore>(path);
}

}  // namespace kvtplatform
