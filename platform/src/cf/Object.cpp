#include "Object.h"

#include <cstdio>
#include <cstdlib>

// Apple's CoreFoundation has them pointer-sized everywhere; code that stores a pointer or a size
// in one relies on it.
static_assert(sizeof(CFIndex) == sizeof(void*) && sizeof(CFTypeID) == sizeof(void*) &&
                  sizeof(CFOptionFlags) == sizeof(void*) && sizeof(CFHashCode) == sizeof(void*),
              "CFIndex and its kin are pointer-sized");

namespace kvtplatform {

void Fatal(const char* call, const char* what) {
  // The library a person finds in the app and can name in a report.
#if KVT_TEST_HOOKS
  static const char* const kLibrary = "libkvtplatform (KVTLSSharedFileList's test platform)";
#else
  static const char* const kLibrary = "KVTLSSharedFileList";
#endif
  std::fprintf(stderr, "%s: %s: %s\n", kLibrary, call, what);
  std::fflush(stderr);
  std::abort();
}

CFTypeID NewTypeID() {
  static std::atomic<CFTypeID> next{1};
  const CFTypeID id = next.fetch_add(1);
  if (id > 0xFFFF) Fatal("NewTypeID", "more types than an object's header holds");
  return id;
}

Object::Object(CFTypeID type_, bool immortal_)
    : type(static_cast<std::uint16_t>(type_)), immortal(immortal_) {}

namespace {

void Free(Object* object) {
  object->Finalize();
  Bury(object);
}

}  // namespace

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
