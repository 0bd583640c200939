/*
 * Keeps an immutable list of CF references and answers the public CFArray calls on it. MakeArray
 * takes one reference on each non-null value, the array holds them for its lifetime, and Finalize
 * gives them back once CFRelease drops the last reference to the array. The public calls check
 * their argument through LiveArray before they touch the values.
 */
#include <CoreFoundation/CFArray.h>

#include <cstddef>

#include "CFArrayInternal.h"

namespace kvtplatform {
namespace {

CFTypeID ArrayTypeID() {
  static const CFTypeID id = NewTypeID();
  return id;
}

const __CFArray* LiveArray(CFArrayRef array, const char* call) {
  return LiveAs<const __CFArray>(array, ArrayTypeID(), call);
}

}  // namespace

CFArrayRef MakeArray(std::vector<CFTypeRef> values) {
  for (CFTypeRef value : values)
    if (value != nullptr) CFRetain(value);
  // The constructor retains nothing itself; it takes over the references taken by the loop above,
  // which Finalize later releases.
  return new __CFArray(std::move(values));
}

}  // namespace kvtplatform

__CFArray::__CFArray(std::vector<CFTypeRef> values_)
    : Object(kvtplatform::ArrayTypeID()), values(std::move(values_)) {
  kvtplatform::Track(this);
}

void __CFArray::Finalize() {
  std::vector<CFTypeRef> held;
  // Emptied before the releases, which can run other objects' Finalize. The swap also frees the
  // vector's storage where Free keeps the object's memory.
  held.swap(values);
  for (CFTypeRef value : held)
    if (value != nullptr) CFRelease(value);
}

bool __CFArray::Equals(const Object& other) const {
  const auto& theirs = static_cast<const __CFArray&>(other).values;
  if (values.size() != theirs.size()) return false;
  for (size_t i = 0; i < values.size(); ++i) {
    // Settles two nulls as equal, so that CFEqual is never handed one.
    if (values[i] == theirs[i]) continue;
    if (values[i] == nullptr || theirs[i] == nullptr || !CFEqual(values[i], theirs[i]))
      return false;
  }
  return true;
}

extern "C" {

CFTypeID CFArrayGetTypeID(void) {
  return kvtplatform::ArrayTypeID();
}

CFIndex CFArrayGetCount(CFArrayRef theArray) {
  return static_cast<CFIndex>(kvtplatform::LiveArray(theArray, "CFArrayGetCount")->values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
  const __CFArray* array = kvtplatform::LiveArray(theArray, "CFArrayGetValueAtIndex");
  // Apple's CoreFoundation stops on an index outside the array; so does the stand-in.
  if (idx < 0 || static_cast<size_t>(idx) >= array->values.size())
    kvtplatform::Fatal("CFArrayGetValueAtIndex", "index outside the array");
  return array->values[static_cast<size_t>(idx)];
}

}  // extern "C"
