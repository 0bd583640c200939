// What a list needs kept that the desktop's stores have no place for, in two files of this
// library's own per list (in its folder under $XDG_STATE_HOME), in a line format of its own:
//
// - `<list>.ids`: each entry's identifier by the entry's key, which stays the same across
//   processes for as long as the entry is in its list; the order of a list whose store keeps
//   none; the entry properties the store's format cannot carry. A change adds a line at its end,
//   unflushed; now and then the file is written again whole, without what no longer counts.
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
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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
  // aside and the ledger read without it, and a ledger of the former single-file kind is taken
  // over first; without it, a damaged file only makes the read fail. False with the reason (which
  // names the file) when it cannot be read.
  bool Load(bool locked, std::string* why);
  // Writes what changed: the state file first when it changed, then the lines of the identifier
  // file. False with the reason when it cannot.
  bool Save(std::string* why);
  // Makes sure `count` identifiers can be handed out and kept: the reservation covers them (and
  // is written) and the identifier file can be added to. False with the reason when not.
  bool Prepare(size_t count, std::string* why);
  // Whether anything was changed since the last Load or Save: a Save would write something new.
  bool Changed() const { return stateChanged_ || !pending_.empty() || rewrite_; }
  // The bytes of the files as last read or written; meaningful while nothing Changed.
  std::string Bytes() const { return idsBytes_ + '\n' + stateBytes_; }

  // The identifier of an entry, or 0 when the ledger has none for it.
  UInt32 IdOf(const std::string& key) const;
  // Gives the entry a new identifier, never given before in this list; 0 when they are used up.
  UInt32 Assign(const std::string& key);
  // Forgets an entry: its identifier and properties.
  void Forget(const std::string& key);
  // Forgets every entry at once (the list's own properties stay): the identifier file is written
  // again whole rather than a line per entry.
  void ForgetAll();
  // Moves an entry's identifier and properties to another key that has none.
  void Rename(const std::string& from, const std::string& to);
  // The entries the ledger has records of.
  std::vector<std::string> Keys() const;

  std::vector<std::string> Order() const { return order_; }
  void SetOrder(const std::vector<std::string>& keys);

  // The properties of the list (an empty key) or of one of its entries, by name.
  std::map<std::string, std::string> Properties(const std::string& key) const;
  void SetProperty(const std::string& key, const std::string& name, const std::string& value);
  void ClearProperties(const std::string& key);

 private:
  struct Record {
    std::uint64_t id = 0;  // 0 for a record with properties only
    std::map<std::string, std::string> properties;
  };
  enum class Parse { kRead, kTorn, kDamaged };

  Parse ParseIds(const std::string& bytes);
  Parse ParseState(const std::string& bytes);
  std::string IdsText() const;
  std::string StateText() const;
  void Add(const std::string& line);
  bool ReadFile(const std::string& path, bool locked, std::string* bytes, bool* found,
                std::string* why);
  static void TakeOverFormerLedger();

  std::string list_;
  std::unordered_map<std::string, Record> records_;
  std::vector<std::string> order_;
  std::map<std::string, std::string> listProperties_;
  std::uint64_t next_ = 1;      // the next identifier to hand out
  std::uint64_t reserved_ = 0;  // the highest one that may have been handed out
  std::string boot_;            // the boot the reservation was written in
  std::string idsBytes_, stateBytes_;
  std::string pending_;  // lines to add to the identifier file
  bool stateChanged_ = false;
  bool rewrite_ = false;  // the identifier file is to be written whole
  bool probe_ = false;    // the identifier file is to be opened even with nothing to add
};

}  // namespace kvtplatform

#endif
