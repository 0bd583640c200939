// A registered class as the host serves it: objects whose instance data lies where the host put
// it, calls of what the records name, and the event identifiers the host wrote.
#include <KVTPlatformTesting.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "plugin/HostFunctions.h"
#include "plugin/PluginMain.h"
#include "registration/Registration.h"
#include "standin-host/Calls.h"
#include "standin-host/Classes.h"
#include "standin-host/Events.h"
#include "standin-host/Host.h"
#include "standin-host/Objects.h"
#include "tests/support/LeakFree.h"
#include "tests/unit/TallyClass.h"

namespace {

using kvttest::LeakFreeTest;

// The record in tally is a member, so googletest builds a new one for each test, and the offset
// and event words the host writes into it do not carry over to the next.
class ThroughTheHost : public LeakFreeTest {
 protected:
  // The version is set before Start because the entry point runs there and picks the record
  // version from it; the Events cases show 2011.0 giving 9 and 2020.02 giving 13. The class is
  // registered only after that. A failed ASSERT here leaves this helper, not the test that called
  // it.
  void Register(std::optional<double> hostVersion = 2020.02) {
    kvthost::SetVersion(hostVersion);
    kvthost::Start(&REALPluginMain);
    MyREALRegisterClass(&tally.record);
    ASSERT_TRUE(kvtplatform::LoggedLines().empty());
  }

  TallyClass tally;
};

class InstanceDataPosition : public ThroughTheHost,
                             public ::testing::WithParamInterface<std::optional<int64_t>> {};

TEST_P(InstanceDataPosition, IsWhereverTheHostPutIt) {
  // The position has to be asked for before Register, since the host writes its choice into
  // forSystemUse while it registers the class.
  if (GetParam()) kvthost::SetDataOffset("TallyKVT", *GetParam());
  Register();
  const int64_t offset = tally.record.forSystemUse;
  // With no position asked for, value_or gives the offset back and the line compares it with
  // itself; only the cases 8 and 200 are tested here. The check against 0 counts in all three.
  EXPECT_EQ(offset, GetParam().value_or(offset));
  EXPECT_NE(offset, 0);
  {
    kvthost::ObjectRef first = kvthost::Construct("TallyKVT", 5);
    kvthost::ObjectRef second = kvthost::Construct("TallyKVT", 100);
    // The offset counts bytes, so the object's address is cast to a byte pointer before it is
    // added.
    EXPECT_EQ(kvthost::InstanceData(first.get()),
              reinterpret_cast<unsigned char*>(first.get()) + offset);

    // The host reads the field the plug-in's functions write, and the other way round.
    EXPECT_EQ(kvthost::Get<int64_t>(first.get(), "Lasterror"), -1);
    // Add answers the new total, 5 + 3 = 8, and a call that succeeds also turns Lasterror from its
    // initial -1 to 0.
    EXPECT_EQ(kvthost::Call<int64_t>(first.get(), "Add", 3), 8);
    EXPECT_EQ(kvthost::Get<int64_t>(first.get(), "Lasterror"), 0);
    kvthost::Set(first.get(), "Lasterror", 7);
    EXPECT_EQ(InstanceDataOf<TallyData>(first.get(), tally.record)->lasterror, 7);

    // Two objects, one position each, through the accessor pair.
    EXPECT_EQ(kvthost::Get<int64_t>(second.get(), "Total"), 100);
    // Still the initial -1, although the first object's field has gone to 0 and then 7: the
    // objects share the offset, not the data.
    EXPECT_EQ(kvthost::Get<int64_t>(second.get(), "Lasterror"), -1);
    // The setter replaces the 100 given at construction, so Add answers 1 + 1 = 2, while the first
    // object keeps its 8.
    kvthost::Set(second.get(), "Total", 1);
    EXPECT_EQ(kvthost::Call<int64_t>(second.get(), "Add", 1), 2);
    EXPECT_EQ(kvthost::Get<int64_t>(first.get(), "Total"), 8);
  }
  // Both references ended with the block above, which freed the objects; counting inside the block
  // would come too early.
  EXPECT_EQ(TallyClass::destructed, 2);
}

INSTANTIATE_TEST_SUITE_P(HostChosenOffsets, InstanceDataPosition,
                         ::testing::Values(std::nullopt, int64_t{8}, int64_t{200}));

TEST_F(ThroughTheHost, EachClassGetsAPositionOfItsOwn) {
  Register();
  // The braces clear the record, so a forSystemUse other than 0 afterwards is what registering
  // wrote.
  REALclassDefinition other{};
  other.version = kCurrentREALControlVersion;
  other.name = "OtherKVT";
  MyREALRegisterClass(&other);
  EXPECT_NE(other.forSystemUse, 0);
  EXPECT_NE(other.forSystemUse, tally.record.forSystemUse);
}

TEST_F(ThroughTheHost, SharedMethodsAndConstants) {
  Register();
  EXPECT_EQ(kvthost::CallShared<int64_t>("TallyKVT", "Zero"), 0);
  EXPECT_EQ(kvthost::ConstantValue("TallyKVT", "kLimit"), "100");
  EXPECT_EQ(kvthost::ConstantValue("TallyKVT", "kMissing"), std::nullopt);
}

// Each call departs from the declarations in one way: an argument left out, a result of another
// type, a property read as another type, a constructor without its argument. EXPECT_DEATH runs its
// statement in a child process, so the object here outlives all four.
TEST_F(ThroughTheHost, CallMatchingNoDeclarationStops) {
  Register();
  kvthost::ObjectRef object = kvthost::Construct("TallyKVT", 0);
  EXPECT_DEATH(kvthost::Call<int64_t>(object.get(), "Add"), "has no Add");
  EXPECT_DEATH(kvthost::Call<uint32_t>(object.get(), "Add", 1), "declares:\n  Add");
  EXPECT_DEATH(kvthost::Get<bool>(object.get(), "Lasterror"), "is Integer, not boolean");
  EXPECT_DEATH(kvthost::Construct("TallyKVT"), "has no Constructor");
}

// One record version, and whether the host is expected to take a record that bears it.
struct VersionCase {
  int32_t recordVersion;
  bool read;
};

// googletest prints a parameter through this operator when a case fails. It has to stand in the
// namespace of VersionCase to be found.
std::ostream& operator<<(std::ostream& out, const VersionCase& c) {
  return out << "version " << c.recordVersion;
}

class RecordVersion : public ThroughTheHost, public ::testing::WithParamInterface<VersionCase> {};

// The host reads versions 9 to 13; any other record it refuses and leaves as it was.
TEST_P(RecordVersion, IsReadOrRefused) {
  kvthost::Start(&REALPluginMain);
  // The entry point may register classes of its own, so the list after Start is the base that the
  // expected list extends.
  const std::vector<const void*> atStart = kvthost::RegisteredClassRecords();
  // This goes between Start and the registration: set earlier, it would be overwritten by the
  // entry point's own choice. That is why the test does not use Register.
  CurrentREALControlVersion = GetParam().recordVersion;  // as if the entry had chosen it
  MyREALRegisterClass(&tally.record);
  std::vector<const void*> record = atStart;
  if (GetParam().read) record.push_back(&tally.record);
  const std::vector<const void*> none;
  EXPECT_EQ(kvthost::RegisteredClassRecords(), record);
  EXPECT_EQ(kvthost::RefusedClassRecords(),
            GetParam().read ? none : std::vector<const void*>{&tally.record});
  EXPECT_EQ(kvthost::FindClass("TallyKVT") != nullptr, GetParam().read);
  // A refused record keeps its 0 in both words the host would fill, the class's and the event's.
  EXPECT_EQ(tally.record.forSystemUse != 0, GetParam().read);
  EXPECT_EQ(tally.events[0].hostData != 0, GetParam().read);
}

// The cases lie on both sides of each limit: 8 and 9 at the lower, 13 and 14 at the upper.
INSTANTIATE_TEST_SUITE_P(Versions, RecordVersion,
                         ::testing::Values(VersionCase{8, false}, VersionCase{9, true},
                                           VersionCase{13, true}, VersionCase{14, false},
                                           VersionCase{15, false}));

int gChanged = 0;
void OnChanged(REALobjectStruct*) {
  ++gChanged;
}

// The host version a test sets, and the record version the entry point is expected to choose for
// it.
struct EventCase {
  double hostVersion;
  int32_t recordVersion;
};

std::ostream& operator<<(std::ostream& out, const EventCase& c) {
  return out << "record version " << c.recordVersion;
}

class Events : public ThroughTheHost, public ::testing::WithParamInterface<EventCase> {
 protected:
  // The class is registered here, so the tests below must not call Register themselves. The ASSERT
  // stops a case whose host version did not lead to the record version it is meant to cover.
  void SetUp() override {
    ThroughTheHost::SetUp();
    Register(GetParam().hostVersion);
    ASSERT_EQ(CurrentREALControlVersion, GetParam().recordVersion);
  }
  // Reads the identifier from the host's own account of the class, so that it can be compared with
  // what EventIdentifier works out from the plug-in's record.
  uintptr_t HostIdentifier() {
    return kvthost::FindRegisteredClass("TallyKVT")->events[0].identifier;
  }
};

TEST_P(Events, HandlerIsFoundByTheIdentifierTheHostWrote) {
  const uintptr_t identifier = EventIdentifier(tally.events[0]);
  EXPECT_EQ(identifier, HostIdentifier());
  // Both sides are booleans, so one line covers both layouts: on version 13 the word in the record
  // is the identifier itself, on version 9 it must differ from it.
  EXPECT_EQ(tally.events[0].hostData == identifier, GetParam().recordVersion != 9);

  kvthost::ObjectRef watched = kvthost::Construct("TallyKVT", 0);
  kvthost::ObjectRef other = kvthost::Construct("TallyKVT", 0);
  EXPECT_EQ(REALGetEventInstance(watched.get(), identifier), nullptr);
  kvthost::AttachHandler(watched.get(), "Changed", &OnChanged);
  REALEventHandler handler = REALGetEventInstance(watched.get(), identifier);
  ASSERT_EQ(handler, &OnChanged);
  handler(watched.get());
  EXPECT_EQ(gChanged, 1);
  // The other object has the same class and the same identifier, yet no handler: handlers belong
  // to an object, not to its class.
  EXPECT_EQ(REALGetEventInstance(other.get(), identifier), nullptr);
  kvthost::DetachHandler(watched.get(), "Changed");
  EXPECT_EQ(REALGetEventInstance(watched.get(), identifier), nullptr);
}

TEST_P(Events, IdentifierTheHostNeverMadeStops) {
  kvthost::ObjectRef object = kvthost::Construct("TallyKVT", 0);
  EXPECT_DEATH(REALGetEventInstance(object.get(), 0x1234), "never made");
  // On version 9 the word in the record is the host's record, not the identifier.
  if (GetParam().recordVersion == 9) {
    EXPECT_DEATH(REALGetEventInstance(object.get(), tally.events[0].hostData), "never made");
  }
}

// The destructor still finds the object's handler (it removes what it registered for it); after
// the object is gone, its handlers are too.
REALEventHandler gSeenByDestructor = nullptr;
// The lambda set as whenDestroyed captures nothing, so the identifier reaches it through this
// variable, which must be set before an object is freed.
uintptr_t gIdentifier = 0;

TEST_P(Events, HandlersGoWithTheirObjectAfterItsDestructor) {
  gIdentifier = EventIdentifier(tally.events[0]);
  TallyClass::whenDestroyed = [](REALobjectStruct* object) {
    gSeenByDestructor = REALGetEventInstance(object, gIdentifier);
  };
  kvthost::ObjectRef kept = kvthost::Construct("TallyKVT", 0);
  kvthost::ObjectRef freed = kvthost::Construct("TallyKVT", 0);
  kvthost::AttachHandler(kept.get(), "Changed", &OnChanged);
  kvthost::AttachHandler(freed.get(), "Changed", &OnChanged);
  EXPECT_EQ(kvthost::AttachedHandlers(), 2u);
  // Only this object's handler goes, so the count falls from 2 to 1 and the kept object still
  // finds its own.
  freed.reset();
  EXPECT_EQ(gSeenByDestructor, &OnChanged);
  EXPECT_EQ(kvthost::AttachedHandlers(), 1u);
  EXPECT_EQ(REALGetEventInstance(kept.get(), gIdentifier), &OnChanged);
  // The hook is static and would run for objects of later tests. It is cleared while the kept
  // object is still alive, so that one is freed without it.
  TallyClass::whenDestroyed = nullptr;
}

INSTANTIATE_TEST_SUITE_P(RecordVersions, Events,
                         ::testing::Values(EventCase{2011.0, 9}, EventCase{2020.02, 13}));

}  // namespace
