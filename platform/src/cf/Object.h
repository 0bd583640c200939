// The common part of every stand-in CF object, and the checks that stop the process where the real
// platform would crash.
#ifndef KVT_PLATFORM_OBJECT_H
#define KVT_PLATFORM_OBJECT_H

#include <CoreFoundation/CFBase.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// The test hooks (the live-object registry, fault injection, the call log, captured log lines):
// compiled only into the stand-in library the tests load (testing/), which asks for them; the
// plug-in file a Linux app loads carries none of them.
#ifndef KVT_TEST_HOOKS
#define KVT_TEST_HOOKS 0
#endif

namespace kvtplatform {

// Stops the process with a message naming the call, as a crash on macOS would end the app.
[[noreturn]] void Fatal(const char* call, const char* what);

struct Object {
  explicit Object(CFTypeID type, bool immortal = false);
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // Gives back what the object holds (other objects included) when its last reference goes. The
  // memory itself is kept, marked dead, so that any later use is caught rather than read.
  virtual void Finalize() {}
  virtual bool Equals(const Object& other) const { return this == &other; }

  std::atomic<CFIndex> retainCount{1};
  // Few types are ever made (NewTypeID stops the process past this width), and the header is part
  // of every object a list holds a few of per entry: 24 bytes with the table pointer, leaving
  // room for a derived type's first small field.
  const std::uint16_t type;
  const bool immortal;
};

#if !KVT_TEST_HOOKS
// Inlined even in an unoptimised build, so the shipped file carries nothing of the hooks.
__attribute__((always_inline)) inline void Track(Object*) {}
inline Object* Live(CFTypeRef ref, const char* call) {
  if (ref == nullptr) Fatal(call, "NULL argument");
  return static_cast<Object*>(const_cast<void*>(ref));
}
// Without the registry an object's memory goes with its last reference.
inline void Bury(Object* object) {
  delete object;
}
#endif

#if KVT_TEST_HOOKS
// Registers a new object as live; every constructor of a concrete type ends up here.
void Track(Object* object);

// The live object behind a reference; stops the process for NULL, a freed object or a pointer that
// was never an object.
Object* Live(CFTypeRef ref, const char* call);

// Marks a finalised object dead; its memory is kept, so that any later use is caught rather than
// read.
void Bury(Object* object);
#endif

// The live object of the expected type; stops the process for the wrong type as well.
template <typename T>
T* LiveAs(CFTypeRef ref, CFTypeID type, const char* call) {
  Object* object = Live(ref, call);
  if (object->type != type) Fatal(call, "object of another type");
  return static_cast<T*>(object);
}

// Type identifiers, one per concrete type, in the order the types first ask.
CFTypeID NewTypeID();

// What an object whose text follows it in the same allocation is made with:
// `new (Trailing{bytes}) T(...)`, T deriving from TrailingStorage.
struct Trailing {
  std::size_t bytes;
};
struct TrailingStorage {
  static void* operator new(std::size_t size, Trailing extra) {
    return ::operator new(size + extra.bytes);
  }
  static void operator delete(void* memory, Trailing) { ::operator delete(memory); }
  static void operator delete(void* memory) { ::operator delete(memory); }
};

}  // namespace kvtplatform

#endif
