// The registry of live CF objects: every object made is tracked until its last reference goes,
// and kept marked dead afterwards, so that a use after the last release stops the process rather
// than reading freed memory, and tests can tell that nothing leaked.
#include <KVTPlatformTesting.h>

#include <atomic>

#include "LiveSet.h"
#include "cf/Object.h"

namespace kvtplatform {
namespace {

// Never destroyed: objects may be released by static destructors of the host or the tests.
LiveSet<Object>& TheObjects() {
  static auto* objects = new LiveSet<Object>;
  return *objects;
}

// Live objects that are not immortal: constant strings and other process-long objects are not
// counted.
std::atomic<long> counted{0};

}  // namespace

void Track(Object* object) {
  TheObjects().Track(object);
  if (!object->immortal) ++counted;
}

Object* Live(CFTypeRef ref, const char* call) {
  if (ref == nullptr) Fatal(call, "NULL argument");
  auto* object = static_cast<const Object*>(ref);
  TheObjects().Check(object, call, "use of an object already freed", "not a CF object");
  return const_cast<Object*>(object);
}

void Bury(Object* object) {
  TheObjects().Bury(object);
  --counted;
}

long LiveObjects() {
  return counted.load();
}

}  // namespace kvtplatform
