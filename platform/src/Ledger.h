// What the lists need kept that the desktop's stores have no place for, in a key file of this
// library's own (lists.ini in its folder under $XDG_STATE_HOME): each entry's identifier, which
// stays the same across processes for as long as the entry is in its list and is never given
// again; the order of a list whose store keeps none; and the list and entry properties the
// store's format cannot carry. Values are typed text: "b:true", "i:25", "f:0.5", "s:text".
#ifndef KVT_PLATFORM_LEDGER_H
#define KVT_PLATFORM_LEDGER_H

#include <glib.h>

#include <CoreFoundation/CFBase.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kvtplatform {

class Ledger {
 public:
  Ledger();
  ~Ledger();
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  // The file, and the name of the lock held around a read-change-write of it.
  static std::string Path();
  static const char* LockName() { return "lists"; }

  // A text that changes whenever the file may have (see AddFileSignature), or empty when it
  // cannot tell. Taken before a Load, or after a Save with the lock still held, it stands for
  // what the ledger then held.
  static std::string Signature();

  // Reads the file (none: an empty ledger). False with the reason when it cannot be read. A file
  // that holds the very bytes the process last read or wrote is not parsed again.
  bool Load(std::string* why);
  // Writes it atomically. False with the reason when it cannot.
  bool Save(std::string* why);
  // Whether anything was changed since the last Load or Save: a Save would write something new.
  bool Changed() const { return changed_; }
  // The bytes of the file as last read or written; meaningful while nothing Changed.
  const std::string& Bytes() const { return bytes_; }

  // The identifier of an entry, or 0 when the ledger has none for it.
  UInt32 IdOf(const std::string& list, const std::string& key) const;
  // Gives the entry a new identifier, never given before in this list.
  UInt32 Assign(const std::string& list, const std::string& key);
  // Forgets an entry: its identifier and properties.
  void Forget(const std::string& list, const std::string& key);
  // Moves an entry's identifier and properties to another key that has none.
  void Rename(const std::string& list, const std::string& from, const std::string& to);
  // The entries the ledger has records of.
  std::vector<std::string> Keys(const std::string& list) const;

  std::vector<std::string> Order(const std::string& list) const;
  void SetOrder(const std::string& list, const std::vector<std::string>& keys);

  // The properties of the list (an empty key) or of one of its entries, by name.
  std::map<std::string, std::string> Properties(const std::string& list,
                                                const std::string& key) const;
  void SetProperty(const std::string& list, const std::string& key, const std::string& name,
                   const std::string& value);
  void ClearProperties(const std::string& list, const std::string& key);

 private:
  // The records of one list's entries, read from the file once and kept in step with every change
  // made through this object, so that a look-up is one hash look-up and not a search of the file.
  struct Records {
    std::unordered_map<std::string, guint64> ids;  // by key; 0 for a record with none
    std::unordered_set<std::string> withProperties;
  };
  // What the parsed ledger is: the key file and the records read from it so far.
  struct Parsed {
    GKeyFile* file = nullptr;
    std::map<std::string, Records> records;  // by list, for the lists looked at
  };
  // The ledger the process last read or wrote, parsed, with those bytes: a Load that finds the
  // same bytes again takes it rather than parsing the file once more.
  struct LastParsed;
  static LastParsed& Last();
  static void Keep(Parsed parsed, std::string bytes);
  static Parsed Take(const std::string& bytes);
  void Touch() { changed_ = true; }
  Records& RecordsOf(const std::string& list) const;

  GKeyFile* file_;
  mutable std::map<std::string, Records> records_;
  // The bytes file_ was read from or written as, while nothing changed it since.
  std::string bytes_;
  bool changed_ = true;  // before the first Load it holds no file's bytes
};

}  // namespace kvtplatform

#endif
