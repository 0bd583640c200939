// The stand-in's immutable array, made by the service for its snapshots.
#ifndef KVT_PLATFORM_CFARRAY_INTERNAL_H
#define KVT_PLATFORM_CFARRAY_INTERNAL_H

#include <CoreFoundation/CFArray.h>

#include <vector>

#include "Object.h"

struct __CFArray : kvtplatform::Object {
  explicit __CFArray(std::vector<CFTypeRef> values);
  void Finalize() override;
  bool Equals(const Object& other) const override;

  std::vector<CFTypeRef> values;  // each non-null value holds one reference
};

namespace kvtplatform {

// A new array (one reference for the caller) that retains each non-null value; a null value stays
// a null entry, as an array made with custom callbacks may hold on macOS.
CFArrayRef MakeArray(std::vector<CFTypeRef> values);

}  // namespace kvtplatform

#endif
