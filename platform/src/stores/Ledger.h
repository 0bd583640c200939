// What a list needs kept that the desktop's stores have no place for, in two files of this
// library's own per list (in its folder under $XDG_STATE_HOME), in a line format of its own:
//
// - `<list>.ids`: each entry's identifier by the entry's key, which stays the same across
//   processes for as long as the entry is in its list; the order of a list whose store keeps
//   none (each change of it as the one step it made, where it made one); the entry properties the
//   store's format cannot carry; what identifies a file entry's
//   file on its disk; identifiers promised to entries a change is about to add. A change adds a
//   line at its end, unflushed; now and then the file is written again whole, without what no
//   longer counts.
// - `<list>.state`: what must survive anything, written whole and flushed: the list's properties
//   and the highest identifier that may have been handed out (a reservation made a block at a
//   time, flushed before any identifier of the block is used).
//
// Whatever becomes of the identifier file (a crash before its lines reached the disk, a torn
// line, the file lost or damaged), entries it does not know get identifiers above the
// reservation: no identifier is ever given twice in a list. A file that cannot be read, is no
// regular file or not of this format is set aside under a name of its own for a person to look
// at, logged once, and the ledger is rebuilt from the stores.
//
// Every key, name and value is kept as written, any byte (NUL included) escaped as %XX. Values
// are typed text: "b:true", "i:25", "f:0.5", "s:text".
#ifndef KVT_PLATFORM_LEDGER_H
#define KVT_PLATFORM_LEDGER_H

#include <CoreFoundation/CFBase.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Digest.h"

namespace kvtplatform {

class Ledger {
 public:
  explicit Ledger(std::string list);
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  // The list's files, the folder they are in, and the name of the lock held around a
  // read-change-write of them.
  static std::string IdsPath(const std::string& list);
  static std::string StatePath(const std::string& list);
  static std::string Folder();
  static std::string LockName(const std::string& list) { return "ledger-" + list; }

  // A text that changes whenever the list's files may have (see AddFileSignature), or empty when
  // it cannot tell. Taken before a Load, or after a Save with the lock still held, it stands for
  // what the ledger then held.
  static std::string Signature(const std::string& list);

  // Reads the files (none: an empty ledger). With the lock held (`locked`), a damaged file is set
  // aside and the ledger read without it; without it, a damaged file only makes the read fail.
  // False with the reason (which names the file) when it cannot be read.
  bool Load(bool locked, std::string* why);
  // Writes what changed: the state file first when it changed, then the lines of the identifier
  // file. False with the reason when it cannot.
  bool Save(std::string* why);
  // Whether anything was changed since the last Load or Save: a Save would write something new.
  bool Changed() const { return stateChanged_ || !pending_.empty() || rewrite_; }
  // What stands for the bytes of the files as last read or written: their sizes and digests (see
  // Digest.h), the same for the same bytes and different for any others; meaningful while nothing
  // Changed. The bytes themselves are not kept: only their comparison is asked for.
  std::string Bytes() const;

  // The identifier of an entry, or 0 when the ledger has none for it.
  UInt32 IdOf(const std::string& key) const;
  // The same, but 0 for an identifier given since the files were last read or written: one that
  // no other process knows of, and that another could give to another entry until it is saved.
  UInt32 RecordedIdOf(const std::string& key) const;
  // Gives the entry a new identifier, never given before in this list, below 2^31; 0 when they are
  // used up. `promised`: the text an identifier may have been promised to (see Promise), which
  // the entry takes when there is one, so that every process gives the entry that one.
  UInt32 Assign(const std::string& key, const std::string& promised = "");
  // Promises an identifier to the entry a change is about to add, before its store has chosen the
  // entry's key, by a text the entry will be known by (its URL); the one promised before when
  // there is one. Saved before the store is written, the promise is the record of the identifier:
  // whichever process first reads the entry assigns it that one.
  UInt32 Promise(const std::string& text);
  // Takes back the promises no entry took: with the store's lock and the ledger's held, no change
  // is under way, so a promise still open is one whose change failed or was stopped.
  void DropPromises();
  // Forgets an entry: its identifier and properties.
  void Forget(const std::string& key);
  // Forgets these entries: the identifier file is written again whole rather than a line per
  // entry when fewer are left than go.
  void Forget(const std::vector<std::string>& keys);
  // Forgets every entry but those named (entries a store holds and does not list), as Forget of
  // all the others does, without looking each up.
  void ForgetAllBut(const std::vector<std::string>& kept);
  // Moves an entry's identifier, properties and place in the order to another key that has none.
  void Rename(const std::string& from, const std::string& to);
  // The entries the ledger has records of, and how many.
  std::vector<std::string> Keys() const;
  size_t Count() const { return records_.size(); }

  // What identifies the file of an entry on its disk (its device and file number, and the label
  // the entry had), kept beside the entry's key so that an entry whose file another program
  // renamed, and so rewrote its line, keeps its record. Empty when the ledger has none.
  std::string FileOf(const std::string& key) const;
  void SetFile(const std::string& key, const std::string& file);

  const std::vector<std::string>& Order() const { return order_; }
  void SetOrder(const std::vector<std::string>& keys);

  // The properties of the list (an empty key) or of one of its entries, by name.
  std::map<std::string, std::string> Properties(const std::string& key) const;
  void SetProperty(const std::string& key, const std::string& name, const std::string& value);
  void ClearProperties(const std::string& key);

 private:
  // An entry's properties by name: few entries have any, so that a record holds only a pointer
  // until one is set.
  class RecordProperties {
   public:
    using Map = std::map<std::string, std::string>;
    std::string& operator[](const std::string& name) {
      if (!map_) map_ = std::make_unique<Map>();
      return (*map_)[name];
    }
    bool empty() const { return !map_ || map_->empty(); }
    void clear() { map_.reset(); }
    Map::const_iterator begin() const { return Held().begin(); }
    Map::const_iterator end() const { return Held().end(); }
    operator Map() const { return Held(); }

   private:
    const Map& Held() const {
      static const Map* const none = new Map;
      return map_ ? *map_ : *none;
    }

    std::unique_ptr<Map> map_;
  };

  // Kept small, one per entry.
  struct Record {
    std::uint32_t id = 0;  // 0 for a record with properties only
    std::string file;      // see FileOf
    RecordProperties properties;
  };
  enum class Parse { kRead, kTorn, kDamaged };

  Parse ParseIds(const std::string& bytes);
  Parse ParseState(const std::string& bytes);
  std::string IdsText() const;
  std::uint64_t NextId();
  std::string StateText() const;
  void Add(const std::string& line);
  bool ReadFile(const std::string& path, bool locked, std::string* bytes, bool* found,
                std::string* why);

  std::string list_;
  std::unordered_map<std::string, Record> records_;
  std::vector<std::string> order_;
  std::map<std::string, std::uint64_t> promises_;  // identifiers promised, by the text
  std::set<std::string> unrecorded_;  // the keys given an identifier since the last Load or Save
  std::map<std::string, std::string> listProperties_;
  std::uint64_t next_ = 1;      // the next identifier to hand out
  std::uint64_t reserved_ = 0;  // the highest one that may have been handed out
  std::string boot_;            // the boot the reservation was written in
  // What the files' bytes were when last read or written (see Bytes), the identifier file's
  // fed each line as it is added.
  Digest idsBytes_;
  DigestValue stateBytes_;
  std::string pending_;  // lines to add to the identifier file
  // The size of the identifier file written whole, when last made: the file is made again whole
  // once it holds more than twice that, which only then is measured again.
  size_t wholeSize_ = 0;
  // The lines of steps of the order in the identifier file, each of which a read applies to the
  // whole order: past kMostOrderSteps the file is written whole.
  size_t orderSteps_ = 0;
  bool stateChanged_ = false;
  bool rewrite_ = false;  // the identifier file is to be written whole
};

}  // namespace kvtplatform

#endif
