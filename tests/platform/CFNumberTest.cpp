// Numbers and booleans answer as Apple's CoreFoundation does where callers can tell.
#include <gtest/gtest.h>

#include <CoreFoundation/CoreFoundation.h>
#include <KVTPlatformTesting.h>

#include <cstdint>
#include <cstring>

#include "tests/platform/Support.h"
#include "tests/support/CaseName.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::LeakFreeTest;

// Two tables drive the parameterized tests. A Made row is turned into raw bytes by Bytes, made
// into a number and read back under the type it was made with; a Read row is stored in a wide type
// and read back, often in another, to see what the conversion loses. The plain tests between and
// after them cover shared small integers, the count of live objects, the two booleans and the
// calls that must stop the process. Numbers are held in CF wrappers, so object counts have to be
// read while the wrappers are in scope.
struct Made {
  const char* name;
  CFNumberType type;
  int64_t integer;  // the value for an integer type
  double real;      // the value for a floating type
  CFNumberType answered;
};

using kvttest::operator<<;

// Writes the value as the type's C type, as a caller hands it to CFNumberCreate.
void Bytes(const Made& m, unsigned char* out) {
  switch (m.type) {
    case kCFNumberSInt8Type: {
      auto v = static_cast<int8_t>(m.integer);
      std::memcpy(out, &v, sizeof v);
      break;
    }
    case kCFNumberShortType: {
      auto v = static_cast<short>(m.integer);
      std::memcpy(out, &v, sizeof v);
      break;
    }
    case kCFNumberIntType: {
      auto v = static_cast<int>(m.integer);
      std::memcpy(out, &v, sizeof v);
      break;
    }
    case kCFNumberFloatType: {
      // Narrowed to float first: CFNumberCreate reads four bytes for this type, and the first four
      // bytes of the double would be another value.
      auto v = static_cast<float>(m.real);
      std::memcpy(out, &v, sizeof v);
      break;
    }
    case kCFNumberDoubleType:
      std::memcpy(out, &m.real, sizeof m.real);
      break;
    // Taken by the kCFNumberLongType rows. A row of a type without a case above would be written
    // as a long too, so a narrower type needs its own case.
    default: {
      auto v = static_cast<long>(m.integer);
      std::memcpy(out, &v, sizeof v);
    }
  }
}

class NumberType : public LeakFreeTest, public ::testing::WithParamInterface<Made> {};

TEST_P(NumberType, AnswersTheFixedWidthTypeAndKeepsTheValue) {
  const Made& m = GetParam();
  // Both buffers start as zeros because Bytes fills just the width of the type. For the SInt8 row
  // one byte is written and seven stay zero, so comparing all eight bytes also shows a read that
  // writes past its type.
  unsigned char in[8] = {};
  Bytes(m, in);
  CF<CFNumberRef> number(CFNumberCreate(nullptr, m.type, in));
  ASSERT_TRUE(number);
  EXPECT_EQ(CFGetTypeID(number.get()), CFNumberGetTypeID());
  EXPECT_EQ(CFNumberGetType(number.get()), m.answered);
  unsigned char out[8] = {};
  // Read under the type the number was made with, not the one it answers: a long of 5 answers
  // SInt32 and must still fill eight bytes. A true result says nothing was lost.
  EXPECT_TRUE(CFNumberGetValue(number.get(), m.type, out));
  EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
}

// The answered type depends on the value as well as on the type asked for. Among the longs, -1 and
// 5 answer SInt32 while 13 answers SInt64; a short of 12 answers SInt32 too, though its own width
// is 16 bits. SInt8 100 keeps its own type.
INSTANTIATE_TEST_SUITE_P(
    Types, NumberType,
    ::testing::Values(Made{"long_small_shared", kCFNumberLongType, 5, 0, kCFNumberSInt32Type},
                      Made{"long_minus_one", kCFNumberLongType, -1, 0, kCFNumberSInt32Type},
                      Made{"long_thirteen", kCFNumberLongType, 13, 0, kCFNumberSInt64Type},
                      Made{"long_two_to_62", kCFNumberLongType, int64_t{1} << 62, 0,
                           kCFNumberSInt64Type},
                      Made{"short_small_shared", kCFNumberShortType, 12, 0, kCFNumberSInt32Type},
                      Made{"sint8", kCFNumberSInt8Type, 100, 0, kCFNumberSInt8Type},
                      Made{"int", kCFNumberIntType, 100000, 0, kCFNumberSInt32Type},
                      Made{"float", kCFNumberFloatType, 0, 1.5, kCFNumberFloat32Type},
                      Made{"double", kCFNumberDoubleType, 0, 2.25, kCFNumberFloat64Type}),
    [](const auto& info) { return std::string(info.param.name); });

using Numbers = LeakFreeTest;

TEST_F(Numbers, SmallIntegersAreSharedAndNotCountedLive) {
  long before = kvtplatform::LiveObjects();
  long seven = 7;
  CF<CFNumberRef> a(CFNumberCreate(nullptr, kCFNumberLongType, &seven));
  CF<CFNumberRef> b(CFNumberCreate(nullptr, kCFNumberLongType, &seven));
  // Pointer equality, not CFEqual: both calls must hand out the same object, and making it must
  // leave the live count where it was.
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(kvtplatform::LiveObjects(), before);
}

TEST_F(Numbers, LargerIntegersAreObjectsOfTheirOwn) {
  long value = 1000;
  long before = kvtplatform::LiveObjects();
  CF<CFNumberRef> a(CFNumberCreate(nullptr, kCFNumberLongType, &value));
  CF<CFNumberRef> b(CFNumberCreate(nullptr, kCFNumberLongType, &value));
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(CFEqual(a.get(), b.get()));
  EXPECT_EQ(CFGetRetainCount(a.get()), 1);
  // Counted while a and b are still held; once they go out of scope the difference of two is gone.
  EXPECT_EQ(kvtplatform::LiveObjects(), before + 2);
}

// One stored value and one way to read it. storedIsReal picks which of integer and real is stored;
// the other is ignored.
struct Read {
  const char* name;
  bool storedIsReal;
  int64_t integer;
  double real;
  CFNumberType asType;
  double expected;  // what is read, as a double
  // The result CFNumberGetValue must give: true when the value came through unchanged.
  bool exact;
};

class ReadAs : public LeakFreeTest, public ::testing::WithParamInterface<Read> {};

TEST_P(ReadAs, ConvertsAndSaysWhetherTheValueWasKept) {
  const Read& r = GetParam();
  CF<CFNumberRef> number(r.storedIsReal ? CFNumberCreate(nullptr, kCFNumberDoubleType, &r.real)
                                        : CFNumberCreate(nullptr, kCFNumberSInt64Type, &r.integer));
  double got = 0;
  bool exact = false;
  // CFNumberGetValue writes through an untyped pointer, so each branch passes a variable of
  // exactly the width asked for and widens it afterwards.
  if (r.asType == kCFNumberDoubleType) {
    exact = CFNumberGetValue(number.get(), r.asType, &got);
  } else if (r.asType == kCFNumberSInt8Type) {
    int8_t v = 0;
    exact = CFNumberGetValue(number.get(), r.asType, &v);
    got = v;
  } else {
    // Every type but double and SInt8 ends up here and is read as SInt32, whatever the row says; a
    // row for another type needs a branch of its own.
    int32_t v = 0;
    exact = CFNumberGetValue(number.get(), kCFNumberSInt32Type, &v);
    got = v;
  }
  EXPECT_EQ(got, r.expected);
  EXPECT_EQ(exact, r.exact);
}

// 300 is 0x12C, and its low byte 0x2C is 44. 2^53 + 1 has no double of its own and becomes
// 9007199254740992. -1.75 loses its fraction and gives -1, not -2. In these three cases a value is
// still delivered, with false as the result.
INSTANTIATE_TEST_SUITE_P(
    Conversions, ReadAs,
    ::testing::Values(Read{"fits", false, 42, 0, kCFNumberSInt8Type, 42, true},
                      Read{"too_wide_is_cut", false, 300, 0, kCFNumberSInt8Type, 44, false},
                      Read{"integer_as_double", false, 42, 0, kCFNumberDoubleType, 42, true},
                      Read{"beyond_double_precision", false, (int64_t{1} << 53) + 1, 0,
                           kCFNumberDoubleType, 9007199254740992.0, false},
                      Read{"fraction_cut_toward_zero", true, 0, -1.75, kCFNumberSInt32Type, -1,
                           false},
                      Read{"whole_double_as_integer", true, 0, 64, kCFNumberSInt32Type, 64, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Numbers, BooleansAreTwoProcessLongObjects) {
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
  EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
  EXPECT_NE(CFBooleanGetTypeID(), CFNumberGetTypeID());
  CFRetain(kCFBooleanTrue);
  CFRelease(kCFBooleanTrue);
  CFRelease(kCFBooleanTrue);  // a process-long object outlives an unbalanced release
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
}

using NumbersDeath = Numbers;

// EXPECT_DEATH runs its statement in a child process and matches the message on stderr, so the
// parent goes on and still releases the number.
TEST_F(NumbersDeath, StopOnMisuse) {
  long value = 1000;
  CF<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberLongType, &value));
  // The cast gets a number past the compiler, which leaves the type check to the call itself at
  // run time.
  EXPECT_DEATH(CFBooleanGetValue(reinterpret_cast<CFBooleanRef>(number.get())),
               "CFBooleanGetValue: object of another type");
  EXPECT_DEATH(CFNumberCreate(nullptr, 0, &value), "CFNumberCreate: no such number type");
  EXPECT_DEATH(CFNumberCreate(nullptr, kCFNumberLongType, nullptr), "CFNumberCreate: NULL value");
}

}  // namespace
