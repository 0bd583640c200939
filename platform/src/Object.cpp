#include "Object.h"

#include <KVTPlatformTesting.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

namespace kvtplatform {

void Fatal(const char* call, const char* what) {
  std::fprintf(stderr, "stand-in platform: %s: %s\n", call, what);
  std::fflush(stderr);
  std::abort();
}

CFTypeID NewTypeID() {
  static std::atomic<CFTypeID> next{1};
  return next.fetch_add(1);
}

Object::Object(CFTypeID type_, bool immortal_) : type(type_), immortal(immortal_) {}

#if KVT_TEST_HOOKS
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

namespace {

void Free(Object* object) {
  object->Finalize();
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.live.erase(object);
  r.dead.insert(object);
  --r.counted;
}

}  // namespace

long LiveObjects() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.counted;
}
#else
namespace {

// Without the registry an object's memory goes with its last reference.
void Free(Object* object) {
  object->Finalize();
  delete object;
}

}  // namespace
#endif

}  // namespace kvtplatform

using kvtplatform::Live;

extern "C" {

CFTypeRef CFRetain(CFTypeRef cf) {
  kvtplatform::Object* object = Live(cf, "CFRetain");
  if (!object->immortal) object->retainCount.fetch_add(1);
  return cf;
}

void CFRelease(CFTypeRef cf) {
  kvtplatform::Object* object = Live(cf, "CFRelease");
  if (object->immortal) return;
  CFIndex before = object->retainCount.fetch_sub(1);
  if (before <= 0) kvtplatform::Fatal("CFRelease", "release past zero");
  if (before == 1) kvtplatform::Free(object);
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
  kvtplatform::Object* object = Live(cf, "CFGetRetainCount");
  // Process-long objects answer a very large count, as Apple's constants do.
  return object->immortal ? CFIndex{0x7fffffffffffffff} : object->retainCount.load();
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
  return Live(cf, "CFGetTypeID")->type;
}

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
  kvtplatform::Object* a = Live(cf1, "CFEqual");
  kvtplatform::Object* b = Live(cf2, "CFEqual");
  return a == b || (a->type == b->type && a->Equals(*b));
}

// The allocator is never dereferenced: NULL and this value both mean the default one.
const CFAllocatorRef kCFAllocatorDefault = nullptr;

}  // extern "C"
