// The GTK bookmarks file ($XDG_CONFIG_HOME/gtk-3.0/bookmarks), which GTK's file chooser and the
// file managers show in their sidebar: a line per entry, the URI, then optionally a space and the
// label. Lines are kept as they were unless their entry changed; empty lines stay where they were.
// An entry is a file (or a URI): a later line naming the same file, however spelled, is a copy of
// it that GTK shows under the first line's label, kept here as a line that is no entry, so that
// the entry's identifier and flags, tied to the file, stay with it whichever line goes.
#include <glib.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "stores/FileURIs.h"
#include "stores/StoreFiles.h"
#include "stores/Stores.h"
#include "stores/posix/KeptFile.h"
#include "stores/posix/StoreTexts.h"

namespace kvtplatform {
namespace {

// A line of the file as GTK reads it, kept as its text alone: what it names is read out of that.
struct Line {
  std::string text;
  bool names = false;  // it names a URI: an entry, or a copy of one
  bool entry = false;
  // Where its label starts in the text, past the space; npos when it has none.
  size_t label = std::string::npos;
  // The key of what it names (see FileKeyOf) where that is not its URI as written.
  std::string otherKey;
  bool keyIsURL = true;

  std::string_view URL() const {
    if (!names) return {};
    return std::string_view(text).substr(0, label == std::string::npos ? label : label - 1);
  }
  bool HasName() const { return names && label != std::string::npos; }
  std::string_view Name() const {
    return HasName() ? std::string_view(text).substr(label) : std::string_view();
  }
  std::string_view Key() const { return keyIsURL ? URL() : std::string_view(otherKey); }
  // The key of the entry whose file a line that is no entry names again.
  std::string_view CopyOf() const { return names && !entry ? Key() : std::string_view(); }
  // What it names, as an entry.
  StoredEntry Parsed() const {
    StoredEntry parsed;
    parsed.key = Key();
    parsed.url = URL();
    parsed.name = Name();
    parsed.hasName = HasName();
    return parsed;
  }
  // Whether it names this entry, as it is.
  bool Names(const StoredEntry& e) const {
    return e.flags.empty() && e.key == Key() && e.url == URL() && e.hasName == HasName() &&
           e.name == Name();
  }
  // Whether it holds this entry's URL and label.
  bool Holds(const StoredEntry& e) const {
    return e.url == URL() && e.name == Name() && e.hasName == HasName();
  }
};

struct Document {
  std::vector<Line> lines;
  bool endsWithNewline = true;
  size_t entries = 0;  // the lines that are entries
};

// Reads one line as GTK reads it, given the keys of the entries before it: an empty line is no
// entry, nor one that is not UTF-8 (a NUL byte counts as not, as GLib's check of a counted text
// says); the URI ends at the first space. A line that starts with the space has no URI and is no
// entry either: it is kept as written.
Line ReadLine(std::string text) {
  Line line;
  line.text = std::move(text);
  if (line.text.empty() || line.text[0] == ' ' ||
      !g_utf8_validate(line.text.data(), static_cast<gssize>(line.text.size()), nullptr))
    return line;
  size_t space = line.text.find(' ');
  line.names = true;
  if (space != std::string::npos) line.label = space + 1;
  const std::string url(line.URL());
  std::string key = FileKeyOf(url);
  if (key != url) {
    line.otherKey = std::move(key);
    line.keyIsURL = false;
  }
  return line;
}

// Adds a line read by ReadLine to the document: a later line naming the file of an entry before
// it is a copy of that entry. `seen`: the keys of the document's entries.
void Add(Document* doc, Line line, std::unordered_set<std::string>* seen) {
  line.entry = line.names && seen->insert(std::string(line.Key())).second;
  if (line.entry) ++doc->entries;
  doc->lines.push_back(std::move(line));
}

Document Parse(const std::string& contents) {
  Document doc;
  doc.endsWithNewline = contents.empty() || contents.back() == '\n';
  doc.lines.reserve(static_cast<size_t>(std::count(contents.begin(), contents.end(), '\n')) + 1);
  size_t start = 0;
  std::unordered_set<std::string> seen;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    if (end == std::string::npos) end = contents.size();
    Add(&doc, ReadLine(contents.substr(start, end - start)), &seen);
    start = end + 1;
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

  StoreError Read(std::vector<StoredEntry>* entries) const override {
    std::shared_ptr<const Document> doc;
    FileState state;
    std::string why;
    if (kept_.Read(path_, ParseBytes, &doc, &state, &why) == ReadResult::kFailed)
      return {kStoreFailed, path_ + ": " + why};
    *entries = EntriesOf(*doc);
    return noErr;
  }

  bool WrittenEntries(std::vector<StoredEntry>* entries) const override {
    std::shared_ptr<const Document> doc;
    if (!kept_.Kept(&doc)) return false;
    *entries = EntriesOf(*doc);
    return true;
  }

  bool WrittenEntryAt(size_t index, StoredEntry* entry) const override {
    std::shared_ptr<const Document> doc;
    if (!kept_.Kept(&doc)) return false;
    if (doc->entries == doc->lines.size()) {
      if (index >= doc->lines.size()) return false;
      *entry = doc->lines[index].Parsed();
      return true;
    }
    for (const Line& line : doc->lines) {
      if (!line.entry) continue;
      if (index-- == 0) {
        *entry = line.Parsed();
        return true;
      }
    }
    return false;
  }

 protected:
  // On a file whose every line is an entry, with a line feed at its end: the one line taken out,
  // put in or moved, and the file written from the lines once. Anything else takes ApplyLocked's
  // path.
  StoreError EditLocked(EntryEdit* edit, const Change& change, bool* made) override {
    *made = false;
    std::string why;
    KeptFile<Document>::Taken taken;
    if (kept_.TakeKept(path_, ParseBytes, &taken, &why) == ReadResult::kFailed) return noErr;
    Document& doc = *taken.parsed;
    std::vector<Line>& lines = doc.lines;
    // Given back untouched where the edit is not made here.
    const auto notHere = [&] {
      kept_.Keep(std::move(taken));
      return StoreError();
    };
    if (doc.entries != lines.size() || !doc.endsWithNewline) return notHere();
    size_t from = std::string::npos;
    if (!edit->key.empty()) {
      from = LineOf(lines, edit->key, edit->from);
      if (from == std::string::npos) return notHere();
    }
    Line line;
    if (edit->put && !edit->clear) {
      const std::string text = Format(edit->entry);
      if (!FitsStoreFile(text)) {
        *made = true;
        kept_.Keep(std::move(taken));
        return CannotHold(edit->entry);
      }
      line = ReadLine(text);
      line.entry = true;
      // A line that is no entry, or names the file of another entry, is placed as ApplyLocked
      // places it.
      if (!line.names) return notHere();
      const size_t other = LineOf(lines, line.Key(), from);
      if (other != std::string::npos && other != from) return notHere();
    }
    size_t at = 0;
    if (edit->put && !edit->clear && !(edit->inPlace && from != std::string::npos)) {
      at = PlaceOfEdit(*edit, from, lines.size(), [&](const std::string& key, size_t hint) {
        return LineOf(lines, key, hint);
      });
      if (at == std::string::npos) return notHere();
    }
    *made = true;
    const OSStatus status = change(nullptr);
    if (status != noErr || (edit->clear && lines.empty())) {  // nothing to write
      kept_.Keep(std::move(taken));
      return status;
    }
    // From here the lines of the file read are those of the file written.
    if (edit->clear) {
      lines.clear();
    } else if (!edit->put) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(from));
    } else if (edit->inPlace && from != std::string::npos) {
      lines[from] = std::move(line);
      at = from;
    } else {
      if (from != std::string::npos) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(from));
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    }
    doc.entries = lines.size();
    if (edit->put && !edit->clear) {
      edit->placedAt = at;
      edit->writtenEntry = lines[at].Parsed();
      edit->written = true;
    }
    return WriteEdited(std::move(taken.parsed), taken.state);
  }

  StoreError ApplyLocked(const Change& change) override {
    std::string why;
    KeptFile<Document>::Taken taken;
    const ReadResult read = Vouched() ? kept_.TakeKept(path_, ParseBytes, &taken, &why)
                                      : kept_.Take(path_, ParseBytes, &taken, &why);
    if (read == ReadResult::kFailed) return {kStoreFailed, path_ + ": " + why};
    Document& doc = *taken.parsed;
    const FileState readFrom = taken.state;
    std::vector<StoredEntry> entries = EntriesOf(doc);
    OSStatus status = change(&entries);
    if (status != noErr || Unchanged(entries, doc)) {  // nothing to write
      kept_.Keep(std::move(taken));
      return status;
    }
    // From here the lines of the file read are moved into those of the file written.
    size_t refused = 0;
    switch (EditInPlace(&doc, entries, &refused)) {
      case Edit::kCannotHold:
        return CannotHold(entries[refused]);
      case Edit::kMade:
        return WriteEdited(std::move(taken.parsed), readFrom);
      case Edit::kNotInPlace:
        break;
    }

    // Lines that are no entry go with the entry after them, or stay at the end.
    std::vector<std::vector<Line*>> before_lines;
    std::vector<Line*> old;
    std::unordered_map<std::string, size_t> oldByKey;  // keys are unique within a file
    std::vector<Line*> pending;
    for (Line& line : doc.lines) {
      if (!line.entry) {
        pending.push_back(&line);
        continue;
      }
      before_lines.push_back(pending);
      pending.clear();
      oldByKey.emplace(line.Key(), old.size());
      old.push_back(&line);
    }
    // The lines that go with an entry the change took away go with the next entry that stays.
    std::unordered_set<std::string> staying;
    for (const StoredEntry& entry : entries)
      if (!entry.key.empty()) staying.insert(entry.key);
    std::vector<Line*> carried;
    for (size_t i = 0; i < old.size(); ++i) {
      std::vector<Line*>& lines = before_lines[i];
      if (staying.count(std::string(old[i]->Key())) == 0) {
        carried.insert(carried.end(), lines.begin(), lines.end());
        continue;
      }
      lines.insert(lines.begin(), carried.begin(), carried.end());
      carried.clear();
    }
    pending.insert(pending.begin(), carried.begin(), carried.end());
    // The lines written, each with the key of the entry it is, or of which it is a copy.
    struct Out {
      Line* line;
      std::string key;
      bool entry;
    };
    std::vector<Out> lines;
    std::deque<Line> made;  // the lines that are new or changed, never moved
    auto keep = [&](Line* line) { lines.push_back({line, std::string(line->CopyOf()), false}); };
    for (const StoredEntry& entry : entries) {
      auto found = entry.key.empty() ? oldByKey.end() : oldByKey.find(entry.key);
      if (found != oldByKey.end()) {
        const size_t index = found->second;
        Line* was = old[index];
        for (Line* line : before_lines[index]) keep(line);
        if (was->Holds(entry)) {
          lines.push_back({was, entry.key, true});
          continue;
        }
      }
      // A line GTK would not read as an entry is never written for one (see FitsStoreFile).
      const std::string text = Format(entry);
      if (!FitsStoreFile(text)) return CannotHold(entry);
      // Read as any reader reads the line, which may differ from the entry it was made from.
      made.push_back(ReadLine(text));
      lines.push_back({&made.back(), entry.key.empty() ? FileKeyOf(entry.url) : entry.key, true});
    }
    for (Line* line : pending) keep(line);
    // A copy of an entry the change took away goes with it, or GTK would still show the file;
    // one the entry was moved past follows it, so that its line stays the first of its file.
    std::unordered_map<std::string, size_t> entryAt;
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].entry) entryAt.emplace(lines[i].key, i);
    std::unordered_map<std::string, std::vector<Line*>> following;
    // The file written, and the same lines as a reader reads them, for the next read and change.
    std::string out;
    auto written = std::make_shared<Document>();
    std::unordered_set<std::string> seen;
    auto write = [&](Line* line) {
      out += line->text;
      out += '\n';
      Add(written.get(), std::move(*line), &seen);
    };
    for (size_t i = 0; i < lines.size(); ++i) {
      const Out& line = lines[i];
      if (!line.entry && !line.key.empty()) {
        auto at = entryAt.find(line.key);
        if (at == entryAt.end()) continue;
        if (at->second > i) {
          following[line.key].push_back(line.line);
          continue;
        }
      }
      write(line.line);
      if (!line.entry) continue;
      auto copies = following.find(line.key);
      if (copies == following.end()) continue;
      for (Line* copy : copies->second) write(copy);
    }
    if (!doc.endsWithNewline && !out.empty()) {
      out.pop_back();
      // A last line left empty is then no line at all.
      if (!written->lines.empty() && written->lines.back().text.empty()) written->lines.pop_back();
    }
    written->endsWithNewline = out.empty() || out.back() == '\n';
    StoreError wrote = WriteStoreFile(path_, out, 0600, readFrom);
    if (wrote.failed()) return wrote;
    kept_.Keep({std::move(written), std::move(out), WrittenState()});
    return noErr;
  }

 private:
  enum class Edit { kMade, kNotInPlace, kCannotHold };

  // The change made on a file whose every line is an entry, with a line feed at its end: the lines
  // of entries that stay as they were are kept, one for each entry added or changed is made, those
  // of entries taken away go. kNotInPlace, with the document untouched, where lines that are no
  // entry or copies of one would have to be placed (see ApplyLocked).
  // `refused`: the entry whose line could not be written.
  static Edit EditInPlace(Document* doc, const std::vector<StoredEntry>& entries, size_t* refused) {
    if (doc->entries != doc->lines.size() || !doc->endsWithNewline) return Edit::kNotInPlace;
    if (entries.empty()) {  // emptied: nothing to look up
      doc->lines.clear();
      doc->entries = 0;
      return Edit::kMade;
    }
    std::unordered_map<std::string_view, size_t> byKey;  // into the document's lines
    byKey.reserve(doc->lines.size());
    for (size_t i = 0; i < doc->lines.size(); ++i) byKey.emplace(doc->lines[i].Key(), i);
    // Each entry's line: the old one's index, or one of `made`.
    constexpr size_t kMadeLine = static_cast<size_t>(-1);
    std::vector<size_t> from;
    from.reserve(entries.size());
    std::vector<Line> made;
    std::unordered_set<std::string> madeKeys;
    for (const StoredEntry& entry : entries) {
      auto found = entry.key.empty() ? byKey.end() : byKey.find(entry.key);
      if (found != byKey.end()) {
        if (doc->lines[found->second].Holds(entry)) {
          from.push_back(found->second);
          continue;
        }
      }
      const std::string text = Format(entry);
      if (!FitsStoreFile(text)) {
        *refused = from.size();
        return Edit::kCannotHold;
      }
      Line line = ReadLine(text);
      // A line that is no entry, or names the file of another entry, is placed as ApplyLocked
      // places it.
      if (!line.names) return Edit::kNotInPlace;
      auto other = byKey.find(line.Key());
      if ((other != byKey.end() && (found == byKey.end() || other->second != found->second)) ||
          !madeKeys.insert(std::string(line.Key())).second)
        return Edit::kNotInPlace;
      from.push_back(kMadeLine);
      made.push_back(std::move(line));
    }
    std::vector<Line> lines;
    lines.reserve(entries.size());
    size_t next = 0;
    for (size_t index : from)
      lines.push_back(std::move(index == kMadeLine ? made[next++] : doc->lines[index]));
    for (Line& line : lines) line.entry = true;
    doc->lines = std::move(lines);
    doc->entries = doc->lines.size();
    return Edit::kMade;
  }

  // Writes a document edited in place, and keeps it as what the file holds.
  StoreError WriteEdited(std::shared_ptr<Document> doc, const FileState& readFrom) {
    size_t size = 0;
    for (const Line& line : doc->lines) size += line.text.size() + 1;
    std::string out;
    out.reserve(size);
    for (const Line& line : doc->lines) {
      out += line.text;
      out += '\n';
    }
    StoreError wrote = WriteStoreFile(path_, out, 0600, readFrom);
    if (wrote.failed()) return wrote;
    kept_.Keep({std::move(doc), std::move(out), WrittenState()});
    return noErr;
  }

  // The line of the entry of this key, looked for first at `hint`; `npos` when there is none.
  static size_t LineOf(const std::vector<Line>& lines, std::string_view key, size_t hint) {
    if (hint < lines.size() && lines[hint].Key() == key) return hint;
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].Key() == key) return i;
    return std::string::npos;
  }

  // A line GTK would not read as an entry is never written for one (see FitsStoreFile).
  StoreError CannotHold(const StoredEntry& entry) const {
    return {kStoreCannotHold, path_ + ": " + entry.url +
                                  ": its URL or label is not UTF-8 or holds a control "
                                  "character; the change is not written"};
  }

  static std::shared_ptr<Document> ParseBytes(const std::string& bytes, std::string* /*why*/) {
    return std::make_shared<Document>(Parse(bytes));
  }

  // Whether the entries are those of the document, as they were.
  static bool Unchanged(const std::vector<StoredEntry>& entries, const Document& doc) {
    size_t at = 0;
    for (const Line& line : doc.lines) {
      if (!line.entry) continue;
      if (at == entries.size() || !line.Names(entries[at])) return false;
      ++at;
    }
    return at == entries.size();
  }

  static std::vector<StoredEntry> EntriesOf(const Document& doc) {
    std::vector<StoredEntry> entries;
    for (const Line& line : doc.lines)
      if (line.entry) entries.push_back(line.Parsed());
    return entries;
  }

  std::string path_;
  // The file last read or written: a reader's memory, not what the store is.
  KeptFile<Document> kept_;
};

}  // namespace

std::unique_ptr<Store> MakeBookmarksStore(const std::string& path) {
  return std::make_unique<BookmarksStore>(path);
}

}  // namespace kvtplatform
