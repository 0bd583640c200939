/*
 * Implements booleans and numbers as objects whose value is fixed when they are made. Creation
 * reads the caller's bytes at the width of the given type into an int64_t or a double, and reading
 * back converts that stored value to the type asked for and answers whether it came through
 * unchanged. CFNumberCreate and the integer MakeNumber both take -1 to 12 from one shared table,
 * so those values are the same object wherever they were made. Functions that take an object check
 * it through LiveAs before touching its fields.
 */
#include <CoreFoundation/CFNumber.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "CFNumberInternal.h"
#include "Failures.h"
#include "Object.h"

// Both instances are the constants made below. They are immortal, so CFRetain and CFRelease leave
// their counts alone.
struct __CFBoolean : kvtplatform::Object {
  explicit __CFBoolean(bool value_);
  const bool value;
};

// A number keeps its value as the widest integer or floating type, and the fixed-width type that
// CFNumberGetType answers.
struct __CFNumber : kvtplatform::Object {
  // isFloat_ picks which of integer_ and real_ carries the value; callers pass 0 for the other.
  __CFNumber(CFNumberType type_, bool isFloat_, int64_t integer_, double real_,
             bool immortal_ = false);
  bool Equals(const Object& other) const override;

  // This is a label only: a number made from a float says Float32 here while its value sits in a
  // double, and Equals ignores it.
  const CFNumberType type;
  const bool isFloat;
  const int64_t integer;
  const double real;
};

namespace kvtplatform {
namespace {

CFTypeID BooleanTypeID() {
  // A function-local static is ready on first use, which the boolean constants need because they
  // are constructed during static initialisation.
  static const CFTypeID id = NewTypeID();
  return id;
}

CFTypeID NumberTypeID() {
  static const CFTypeID id = NewTypeID();
  return id;
}

bool IsFloatType(CFNumberType type) {
  return type == kCFNumberFloat32Type || type == kCFNumberFloat64Type ||
         type == kCFNumberFloatType || type == kCFNumberDoubleType || type == kCFNumberCGFloatType;
}

// The fixed-width type that a number made with this type answers, as on a 64-bit Mac.
CFNumberType CanonicalType(CFNumberType type) {
  switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
      return kCFNumberSInt8Type;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
      return kCFNumberSInt16Type;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
      return kCFNumberSInt32Type;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
      return kCFNumberFloat32Type;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType:
      return kCFNumberFloat64Type;
    // The long, long long, CFIndex and NSInteger types land here too, being eight bytes wide on a
    // 64-bit Mac.
    default:
      return kCFNumberSInt64Type;
  }
}

// The bytes a value of this type takes at valuePtr.
size_t SizeOf(CFNumberType type) {
  switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
      return 1;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
      return 2;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
      return 4;
    // An unknown type would also count as eight bytes, so the public calls run CheckType first.
    default:
      return 8;
  }
}

void CheckType(CFNumberType type, const char* call) {
  if (type < kCFNumberSInt8Type || type > kCFNumberMaxType) Fatal(call, "no such number type");
}

int64_t ReadInteger(CFNumberType type, const void* valuePtr) {
  // The bytes are copied with memcpy because valuePtr need not be aligned. The signed locals
  // extend the sign: the single byte 0xFF reads as -1, not 255.
  switch (SizeOf(type)) {
    case 1: {
      int8_t v;
      std::memcpy(&v, valuePtr, 1);
      return v;
    }
    case 2: {
      int16_t v;
      std::memcpy(&v, valuePtr, 2);
      return v;
    }
    case 4: {
      int32_t v;
      std::memcpy(&v, valuePtr, 4);
      return v;
    }
    default: {
      int64_t v;
      std::memcpy(&v, valuePtr, 8);
      return v;
    }
  }
}

double ReadReal(CFNumberType type, const void* valuePtr) {
  if (SizeOf(type) == 4) {
    float v;
    std::memcpy(&v, valuePtr, 4);
    return v;
  }
  double v;
  std::memcpy(&v, valuePtr, 8);
  return v;
}

// Writes an integer as the asked type; true when the value fits unchanged.
bool WriteInteger(CFNumberType type, int64_t value, void* valuePtr) {
  // The low bytes are written even when the value does not fit: 300 asked for as SInt8 stores 44
  // and answers false.
  switch (SizeOf(type)) {
    case 1: {
      auto v = static_cast<int8_t>(value);
      std::memcpy(valuePtr, &v, 1);
      return v == value;
    }
    case 2: {
      auto v = static_cast<int16_t>(value);
      std::memcpy(valuePtr, &v, 2);
      return v == value;
    }
    case 4: {
      auto v = static_cast<int32_t>(value);
      std::memcpy(valuePtr, &v, 4);
      return v == value;
    }
    default:
      std::memcpy(valuePtr, &value, 8);
      return true;
  }
}

bool WriteReal(CFNumberType type, double value, void* valuePtr) {
  if (SizeOf(type) == 4) {
    auto v = static_cast<float>(value);
    std::memcpy(valuePtr, &v, 4);
    // NaN never equals itself, so it needs its own test to count as kept. 0.1 answers false, since
    // the nearest float is a different value.
    return std::isnan(value) || static_cast<double>(v) == value;
  }
  std::memcpy(valuePtr, &value, 8);
  return true;
}

// Small integers are shared objects that live for the process, as Apple's are; they answer the
// 32-bit type whatever type they were made with.
CFNumberRef SmallInteger(int64_t value) {
  // Fourteen slots hold -1 to 12 at index value + 1, so -1 is at 0 and 12 at 13. Nothing checks
  // the range here; callers must do it.
  static CFNumberRef cache[14] = {};
  static std::once_flag once;
  std::call_once(once, [] {
    for (int64_t v = -1; v <= 12; ++v)
      cache[v + 1] = new __CFNumber(kCFNumberSInt32Type, false, v, 0, /*immortal=*/true);
  });
  return cache[value + 1];
}

const __CFNumber* LiveNumber(CFNumberRef number, const char* call) {
  return LiveAs<const __CFNumber>(number, NumberTypeID(), call);
}

}  // namespace

CFNumberRef MakeNumber(int64_t value) {
  // MakeNumber(12) therefore answers the 32-bit type, while MakeNumber(13) answers the 64-bit one.
  if (value >= -1 && value <= 12) return SmallInteger(value);
  return new __CFNumber(kCFNumberSInt64Type, false, value, 0);
}

CFNumberRef MakeNumber(double value) {
  return new __CFNumber(kCFNumberFloat64Type, true, 0, value);
}

bool NumberIsFloat(CFNumberRef number, int64_t* integer, double* real) {
  // Both outputs are written whichever kind the number is; the one not in use gets 0.
  const __CFNumber* n = LiveNumber(number, "CFNumberGetValue");
  *integer = n->integer;
  *real = n->real;
  return n->isFloat;
}

}  // namespace kvtplatform

__CFBoolean::__CFBoolean(bool value_)
    : Object(kvtplatform::BooleanTypeID(), /*immortal=*/true), value(value_) {
  kvtplatform::Track(this);
}

__CFNumber::__CFNumber(CFNumberType type_, bool isFloat_, int64_t integer_, double real_,
                       bool immortal_)
    : Object(kvtplatform::NumberTypeID(), immortal_),
      type(type_),
      isFloat(isFloat_),
      integer(integer_),
      real(real_) {
  kvtplatform::Track(this);
}

bool __CFNumber::Equals(const Object& other) const {
  // The cast relies on CFEqual having compared the type IDs first.
  const auto& that = static_cast<const __CFNumber&>(other);
  // Two integers are compared as integers because a double cannot tell 9007199254740993 from
  // 9007199254740992. A mixed pair is compared as doubles, so 3 equals 3.0.
  if (!isFloat && !that.isFloat) return integer == that.integer;
  double mine = isFloat ? real : static_cast<double>(integer);
  double theirs = that.isFloat ? that.real : static_cast<double>(that.integer);
  return mine == theirs;
}

extern "C" {

const CFBooleanRef kCFBooleanTrue = new __CFBoolean(true);
const CFBooleanRef kCFBooleanFalse = new __CFBoolean(false);

CFTypeID CFBooleanGetTypeID(void) {
  return kvtplatform::BooleanTypeID();
}

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  return kvtplatform::LiveAs<const __CFBoolean>(boolean, kvtplatform::BooleanTypeID(),
                                                "CFBooleanGetValue")
      ->value;
}

CFTypeID CFNumberGetTypeID(void) {
  return kvtplatform::NumberTypeID();
}

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
  using namespace kvtplatform;
  CheckType(theType, "CFNumberCreate");
  if (valuePtr == nullptr) Fatal("CFNumberCreate", "NULL value");
  if (Fails("CFNumberCreate")) return nullptr;
  // Floating types branch off before the small-integer test, so a double 1.0 stays a floating
  // number and is never the shared 1.
  if (IsFloatType(theType))
    return new __CFNumber(CanonicalType(theType), true, 0, ReadReal(theType, valuePtr));
  int64_t value = ReadInteger(theType, valuePtr);
  if (value >= -1 && value <= 12) return SmallInteger(value);
  return new __CFNumber(CanonicalType(theType), false, value, 0);
}

CFNumberType CFNumberGetType(CFNumberRef number) {
  return kvtplatform::LiveNumber(number, "CFNumberGetType")->type;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
  using namespace kvtplatform;
  const __CFNumber* n = LiveNumber(number, "CFNumberGetValue");
  CheckType(theType, "CFNumberGetValue");
  if (valuePtr == nullptr) Fatal("CFNumberGetValue", "NULL value");
  if (IsFloatType(theType)) {
    if (!n->isFloat) {
      auto real = static_cast<double>(n->integer);
      // INT64_MAX rounds up to 2^63 as a double, and casting that back would be undefined, so the
      // bound is tested before the cast.
      bool exact = real < 9.2233720368547758e18 && static_cast<int64_t>(real) == n->integer;
      // WriteReal stands first so that the rounded value is still stored when exact is false.
      return WriteReal(theType, real, valuePtr) && exact;
    }
    return WriteReal(theType, n->real, valuePtr);
  }
  if (!n->isFloat) return WriteInteger(theType, n->integer, valuePtr);
  // A fraction is cut toward zero, and the answer says the value was not kept.
  double cut = std::trunc(n->real);
  // The lower bound is allowed because -2^63 is an int64_t; the upper is not, because 2^63 is one
  // too many. Infinities and NaN end here as well and store 0.
  if (std::isnan(cut) || cut < -9.2233720368547758e18 || cut >= 9.2233720368547758e18) {
    WriteInteger(theType, 0, valuePtr);
    return false;
  }
  bool fits = WriteInteger(theType, static_cast<int64_t>(cut), valuePtr);
  // 2.5 read as an int stores 2 and answers false because of the lost fraction; 2.0 stores 2 and
  // answers true.
  return fits && cut == n->real;
}

}  // extern "C"
