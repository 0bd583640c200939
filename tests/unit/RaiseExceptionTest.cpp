// Host exceptions: the object made, its properties, the hand-over to the host, and that each
// reference the library took is given back once.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/RaiseException.h"
#include "standin-host/Host.h"
#include "standin-host/Objects.h"
#include "standin-host/Properties.h"
#include "standin-host/Strings.h"
#include "tests/support/CaseName.h"
#include "tests/support/HostTest.h"

namespace {

using kvttest::CaseName;
using kvttest::HostTest;
using kvttest::operator<<;

using RaiseExceptionTest = kvttest::StartedHostTest;

// Raises exceptions through a started test host and looks at them in two stages: first the pending
// object with its reference counts, then the values TakeException returns. The counts of host
// calls show that the object, and the message string where there is one, are unlocked once.
// Further tests settle the order of the host calls, the older way of building the message, and
// what still arrives when one host entry is missing.
struct RaiseCase {
  const char* name;
  const char* className;
  const char* message;
  const char* raisedClass;
  const char* raisedMessage;
};

class Raise : public RaiseExceptionTest, public ::testing::WithParamInterface<RaiseCase> {};

TEST_P(Raise, HostProgramSeesTheClassMessageAndErrorNumberZero) {
  const RaiseCase& c = GetParam();
  RaiseException(c.className, c.message);

  // While it is pending, the host alone holds the object and the message.
  REALobjectStruct* object = kvthost::PendingExceptionObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(kvthost::ReferencesOf(object), 1);
  REALstringStruct* message = kvthost::StringProperty(object, "Message");
  // The property may be null, so the reference count is checked where there is a string to count.
  if (message != nullptr) {
    EXPECT_EQ(kvthost::ReferencesOf(message), 1);
  }

  std::optional<kvthost::RaisedException> raised = TakeException();
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->className, c.raisedClass);
  EXPECT_EQ(raised->message, c.raisedMessage);
  // A null and an empty text both arrive as an empty message without an encoding; other text
  // arrives marked as UTF-8.
  EXPECT_EQ(raised->messageEncoding,
            *c.raisedMessage == '\0' ? kvthost::kNoEncoding : uint32_t{kCFStringEncodingUTF8});
  EXPECT_EQ(raised->errorNumber, 0);
  EXPECT_EQ(kvthost::Calls("REALSetPropValueString"), 1);
  EXPECT_EQ(kvthost::Calls("REALSetPropValueInteger"), 1);
  EXPECT_EQ(kvthost::Calls("RuntimeRaiseException"), 1);
  EXPECT_EQ(kvthost::Calls("REALUnlockObject"), 1);
  // Without message text there is no string reference to give back, so the count is 0 for the null
  // and empty cases.
  EXPECT_EQ(kvthost::Calls("REALUnlockString"), *c.raisedMessage == '\0' ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Raise,
    ::testing::Values(RaiseCase{"KnownClass", "OutOfBoundsException", "index 3",
                                "OutOfBoundsException", "index 3"},
                      RaiseCase{"UnknownClassRaisedAsRuntimeException", "NoSuchException", "m",
                                "RuntimeException", "m"},
                      RaiseCase{"NullMessage", "OutOfMemoryException", nullptr,
                                "OutOfMemoryException", ""},
                      RaiseCase{"EmptyMessage", "RuntimeException", "", "RuntimeException", ""},
                      RaiseCase{"Utf8Message", "RuntimeException", "caf\xC3\xA9",
                                "RuntimeException", "caf\xC3\xA9"}),
    CaseName());

// PluginNewInstance appears twice because NoSuchException is unknown to the host and
// RuntimeException is asked for next. Both unlocks come after RuntimeRaiseException, so the
// library still holds its references while the host takes the object over.
TEST_F(RaiseExceptionTest, StepsInOrder) {
  RaiseException("NoSuchException", "m");
  EXPECT_EQ(CalledEntries(),
            (std::vector<std::string>{"REALBuildStringWithEncoding", "PluginNewInstance",
                                      "PluginNewInstance", "REALSetPropValueString",
                                      "REALSetPropValueInteger", "RuntimeRaiseException",
                                      "REALUnlockObject", "REALUnlockString"}));
  EXPECT_TRUE(TakeException());
}

TEST_F(RaiseExceptionTest, OnOldHostsTheMessageIsBuiltThenTagged) {
  // The fixture has already started a host; this starts the plug-in again as on a 2011.0 host,
  // where the message is built with REALBuildString and must still end up marked as UTF-8.
  StartPlugin(2011.0);
  RaiseException("RuntimeException", "m");
  std::optional<kvthost::RaisedException> raised = TakeException();
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->message, "m");
  EXPECT_EQ(raised->messageEncoding, uint32_t{kCFStringEncodingUTF8});
  EXPECT_EQ(kvthost::Calls("REALBuildString"), 1);
}

// A step whose host entry is missing does nothing; the others still run and give back what they
// took.
struct MissingCase {
  const char* name;
  const char* entry;
  bool raised;
  const char* message;
};

class RaiseWithoutEntry : public RaiseExceptionTest,
                          public ::testing::WithParamInterface<MissingCase> {};

TEST_P(RaiseWithoutEntry, OtherStepsStillRun) {
  kvthost::Omit(GetParam().entry);
  RaiseException("OutOfBoundsException", "m");
  std::optional<kvthost::RaisedException> raised = TakeException();
  // The conversion of an optional to bool is explicit, hence the cast for the comparison.
  ASSERT_EQ(static_cast<bool>(raised), GetParam().raised);
  if (raised) {
    EXPECT_EQ(raised->message, GetParam().message);
  }
}

// Without an instance or the raise call nothing reaches the host. Without the string builder or
// the string setter the exception still arrives, but with an empty message. Without the integer
// setter the message "m" is untouched.
INSTANTIATE_TEST_SUITE_P(
    Entries, RaiseWithoutEntry,
    ::testing::Values(MissingCase{"NoRaise", "RuntimeRaiseException", false, ""},
                      MissingCase{"NoNewInstance", "PluginNewInstance", false, ""},
                      MissingCase{"NoStringProperty", "REALSetPropValueString", true, ""},
                      MissingCase{"NoIntegerProperty", "REALSetPropValueInteger", true, "m"},
                      MissingCase{"NoStringBuilder", "REALBuildStringWithEncoding", true, ""}),
    CaseName());

}  // namespace
