// The list service's test hooks (KVTPlatformTesting.h): only the stand-in platform the tests load
// is built with them.
#include <KVTPlatformTesting.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "cf/Failures.h"
#include "lists/ServiceInternal.h"
#include "lists/SystemLists.h"
#include "stores/StoreFiles.h"
#include "stores/StoreWatch.h"

namespace kvtplatform {

// Builds a second set of stores and a ledger from disk and compares them entry by entry with the
// list in memory; the first difference stops the process. Wherever the files may hold something
// this process did not write, it returns without a verdict. It takes no lock itself.
void CheckAgainstFreshRead(Service& service, int type) {
  // The benchmarks time the test build's paths without it.
  static const bool skipped = std::getenv("KVT_SKIP_FRESH_READ_CHECK") != nullptr;
  // The variable is looked up once, at the first call, and any value counts, so setting it later
  // changes nothing.
  if (skipped) return;
  List& list = service.lists[type];
  const Store& store = *list.store;
  // Only a store of one file written here, or a folder the watch vouches holds what this process
  // wrote, and a ledger still as kept: a fresh read may then find only what this process wrote,
  // unless another program writes meanwhile (looked at again after).
  const bool folder = store.WatchFolder() == store.Path();
  // Asked both before and after the read, hence a lambda rather than a stored result.
  const auto storeAsWritten = [&] {
    return folder ? WatchStillVouches(list) : !store.ReplacedSinceWritten();
  };
  if (list.broken || !list.keptLedger || !list.keptLedgerKnown || store.WatchFolder().empty() ||
      !storeAsWritten())
    return;
  const char* name = kLedgerNames[type];
  const auto ledgerAsKept = [&] { return LedgerFilesAre(name, list.keptLedgerFiles); };
  if (!ledgerAsKept()) return;
  List fresh[kListTypes];
  MakeListStores(fresh);
  std::vector<StoredEntry> read;
  Ledger ledger(name);
  std::string why;
  const bool readable = !fresh[type].store->Read(&read).failed() && ledger.Load(false, &why);
  // Another program may have written between the first look and the read. This has to come before
  // the failures below, or its change would be blamed on this process.
  if (!storeAsWritten() || !ledgerAsKept()) return;
  if (!readable) Fatal("a change", "a fresh reader cannot read what it wrote");
  // The comparison goes index by index, so entries from a store without an order of its own must
  // first be put in the ledger's.
  if (!fresh[type].store->KeepsOrder()) Order(&read, ledger.Order());
  std::string differs;
  // A difference in size also keeps the loop from running, so list.entries[i] stays in range when,
  // say, 3 entries were read and 2 are held.
  if (read.size() != list.entries.size()) {
    differs = "a fresh reader reads " + std::to_string(read.size()) + " entries, the list holds " +
              std::to_string(list.entries.size());
  }
  for (size_t i = 0; differs.empty() && i < read.size(); ++i) {
    LSSharedFileListItemRef item = list.entries[i];
    // An identifier in the ledger must equal the item's: 7 on disk against 8 in the list differs.
    // Where the ledger has none (0), the item's must be 0x80000000 or above: 0x80000001 passes, 5
    // differs.
    if (item->stored != read[i])
      differs = "entry " + std::to_string(i) + " reads as " + read[i].url + ", the list holds " +
                item->stored.url;
    else if (ledger.IdOf(read[i].key) != 0 ? ledger.IdOf(read[i].key) != item->id
                                           : item->id < 0x80000000u)
      differs = "entry " + std::to_string(i) + " (" + read[i].url + ") has identifier " +
                std::to_string(ledger.IdOf(read[i].key)) + " on disk, " + std::to_string(item->id) +
                " in the list";
    else if (item->ledgerProperties != ledger.Properties(read[i].key))
      differs = "entry " + std::to_string(i) + " (" + read[i].url + ") has other properties";
  }
  if (!differs.empty()) Fatal("a change", (store.Path() + ": " + differs).c_str());
}

// The items are dropped before the vector is cleared, as nothing here could reach them afterwards.
// ResetLists calls this with the service's mutex held.
void Forget(List& list) {
  for (LSSharedFileListItemRef item : list.entries) Drop(item);
  list.entries.clear();
  ReleaseValues(&list.properties);
  list.loaded = false;
  list.propertyTexts.clear();
  list.storeSignature.clear();
  list.ledgerSignature.clear();
  list.ledgerBytes.reset();
  list.keptLedger.reset();
  list.readAt = 0;
}

AuthorizationRef AuthorizationOf(LSSharedFileListRef list) {
  OpaqueLSSharedFileListRef* l = LiveList(list, "kvtplatform::AuthorizationOf");
  CallLock lock(TheService().mutex);
  return l->authorization;
}

long Observers() {
  Service& service = TheService();
  CallLock lock(service.mutex);
  return static_cast<long>(service.observers.size());
}

// Positions add up, repeated ones included, until ResetLists clears those left over.
void AddNullToNextSnapshot(long position) {
  Service& service = TheService();
  CallLock lock(service.mutex);
  service.nullsInNextSnapshot.push_back(position);
}

void ResetLists() {
  Service& service = TheService();
  CallLock lock(service.mutex);
  for (int type = 0; type < kListTypes; ++type) {
    List& list = service.lists[type];
    // The stores are emptied as by RemoveAllItems, and the ledger forgets the list's properties.
    if (list.store->MayChange() == noErr) {
      list.store->Apply([](std::vector<StoredEntry>* entries) {
        entries->clear();
        return OSStatus{noErr};
      });
    }
    const char* name = kLedgerNames[type];
    // Held from the load to the save, so that no other holder of this lock can write the ledger in
    // between.
    FileLock ledgerLock(Ledger::LockName(name), Ledger::IdsPath(name));
    Ledger ledger(name);
    std::string why;
    // With neither file on disk nothing is saved, so a reset does not create a ledger.
    if (ledger.Load(true, &why) && (std::filesystem::exists(Ledger::IdsPath(name)) ||
                                    std::filesystem::exists(Ledger::StatePath(name)))) {
      for (const std::string& key : ledger.Keys()) ledger.Forget(key);
      ledger.ClearProperties("");
      ledger.SetOrder({});
      ledger.Save(&why);
    }
    // Done even where the store may not be changed.
    Forget(list);
  }
  service.nullsInNextSnapshot.clear();
}
void RestoreServiceConstants() {
  SetServiceConstants();
}

// The logs of service calls and log lines and the count of store reads are kept; the two logs have
// clearing calls of their own.
void ResetService() {
  ResetLists();
  ResetFailures();
  RestoreServiceConstants();
}

void LoseStoreWatchEvents() {
  LoseStoreEvents();
}

void StopStoreWatchThreads() {
  StopWatchThreads();
}

}  // namespace kvtplatform
