// Class registration as the host sees it.
#include "host/Classes.h"

#include <mutex>

namespace kvthost {
namespace {

// Made on first use and never deleted, so it still works while static constructors or destructors
// run.
std::mutex& ClassMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// Touch this only with ClassMutex held.
std::vector<const void*>& Records() {
  static auto* records = new std::vector<const void*>;
  return *records;
}

void PluginRegisterClass(void* classRecord) {
  Enter("PluginRegisterClass");
  if (classRecord == nullptr) Fatal("PluginRegisterClass", "null class record");
  std::lock_guard<std::mutex> lock(ClassMutex());
  // Only the address is kept; a record registered twice is listed twice.
  Records().push_back(classRecord);
}
KVT_HOST_ENTRY("PluginRegisterClass", PluginRegisterClass);

}  // namespace

// The copy is made under the lock, so later registrations leave it unchanged.
std::vector<const void*> RegisteredClassRecords() {
  std::lock_guard<std::mutex> lock(ClassMutex());
  return Records();
}

}  // namespace kvthost
