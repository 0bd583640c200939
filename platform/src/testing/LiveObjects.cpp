// The registry of live CF objects: every object made is tracked until its last reference goes,
// and kept marked dead afterwards, so that a use after the last release stops the process rather
// than reading freed memory, and tests can tell that nothing leaked.
#include <KVTPlatformTesting.h>

#include <mutex>
#include <unordered_set>

#include "cf/Object.h"

namespace kvtplatform {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_set<const Object*> live;
  std::unordered_set<const Object*> dead;
  long counted = 0;  // live objects that are not immortal
};

// Never destroyed: objects may be released by static destructors of the host or the tests.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

void Track(Object* object) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.live.insert(object);
  r.dead.erase(object);
  if (!object->immortal) ++r.counted;
}

Object* Live(CFTypeRef ref, const char* call) {
  if (ref == nullptr) Fatal(call, "NULL argument");
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto* object = static_cast<const Object*>(ref);
  if (r.live.count(object) != 0) return const_cast<Object*>(object);
  if (r.dead.count(object) != 0) Fatal(call, "use of an object already freed");
  Fatal(call, "not a CF object");
}

void Bury(Object* object) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.live.erase(object);
  r.dead.insert(object);
  --r.counted;
}

long LiveObjects() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.counted;
}

}  // namespace kvtplatform
