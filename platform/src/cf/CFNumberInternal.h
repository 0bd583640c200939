// Numbers and booleans as the service reads and writes its stored properties.
#ifndef KVT_PLATFORM_CFNUMBER_INTERNAL_H
#define KVT_PLATFORM_CFNUMBER_INTERNAL_H

#include <CoreFoundation/CFNumber.h>

#include <cstdint>

namespace kvtplatform {

// A new number (one reference for the caller), made as CFNumberCreate makes one of a 64-bit
// integer or a double, but never made to fail.
CFNumberRef MakeNumber(int64_t value);
CFNumberRef MakeNumber(double value);

// The number's value: false and *integer for an integer, true and *real for a floating one.
bool NumberIsFloat(CFNumberRef number, int64_t* integer, double* real);

}  // namespace kvtplatform

#endif
