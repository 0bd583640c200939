// The list service's test hooks (KVTPlatformTesting.h): only the stand-in platform the tests load
// is built with them.
#include <KVTPlatformTesting.h>

#include <filesystem>
#include <mutex>

#include "ServiceInternal.h"
#include "SystemLists.h"
#include "stores/StoreFiles.h"
#include "stores/StoreWatch.h"
#include "testing/Failures.h"

namespace kvtplatform {

void Forget(List& list) {
  for (LSSharedFileListItemRef item : list.entries) Drop(item);
  list.entries.clear();
  ReleaseValues(&list.properties);
  list.loaded = false;
  list.seen.clear();
  // With no signatures and a zero mark, nothing vouches for the earlier read, so the next call
  // reads the list in full.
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
  // Observers of all list types are counted together.
  return static_cast<long>(service.observers.size());
}

void AddNullToNextSnapshot(long position) {
  Service& service = TheService();
  CallLock lock(service.mutex);
  service.nullsInNextSnapshot.push_back(position);
}

void ResetLists() {
  Service& service = TheService();
  // Held across the whole loop, so no other call finds some lists reset and others not; the waits
  // for all the lists' file locks share one bound.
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
    // Held from before the load until after the save, so no other holder of this lock can write
    // the ledger in between.
    FileLock ledgerLock(Ledger::LockName(name), Ledger::IdsPath(name));
    Ledger ledger(name);
    std::string why;
    // A ledger that cannot be loaded is left as it is, and one with neither file on disk is not
    // saved, so the reset makes no files for it.
    if (ledger.Load(true, &why) && (std::filesystem::exists(Ledger::IdsPath(name)) ||
                                    std::filesystem::exists(Ledger::StatePath(name)))) {
      for (const std::string& key : ledger.Keys()) ledger.Forget(key);
      ledger.ClearProperties("");
      ledger.SetOrder({});
      ledger.Save(&why);
    }
    // The view goes last, once the store and the ledger have been dealt with, so the next read
    // starts from what they now hold.
    Forget(list);
  }
  service.nullsInNextSnapshot.clear();
}
void RestoreServiceConstants() {
  SetServiceConstants();
}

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
