// Registration: the lines every defect of a class record gives, in the order of the checks, the
// flag and size adjustments, and when a class is handed to the host.
#include <KVTPlatformTesting.h>
#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <optional>
#include <string>
#include <vector>

#include "plugin/PluginMain.h"
#include "registration/Registration.h"
#include "standin-host/Classes.h"
#include "standin-host/Host.h"
#include "standin-host/Objects.h"
#include "tests/support/CaseName.h"
#include "tests/support/LeakFree.h"
#include "tests/unit/TallyClass.h"

namespace {

using kvttest::LeakFreeTest;

// Feeds class records to MyREALRegisterClass and compares the log, the adjusted record and the
// host's list of classes with what is expected. The fixture owns one sound class, tally; a test
// starts the host, changes the class, then registers it, in that order. RecordCase tables drive
// the tests of the log lines, while the tests of flags, sizes and versions read the record back,
// since registration writes its adjustments into it. Reported defects do not stop the hand-over to
// the host; a missing part name does.
class Registration : public LeakFreeTest {
 protected:
  // Starts the plug-in, then forgets what the entry point asked and registered itself.
  void StartHost(std::optional<double> hostVersion = 2020.02) {
    // The version is set before the start, as the entry point reads it then and derives from it
    // the version that records are stamped with.
    kvthost::SetVersion(hostVersion);
    kvthost::Start(&REALPluginMain);
    kvthost::ClearLog();
    // The entry point registers classes of its own, so their number is kept and
    // RegisteredSinceStart can leave them out. Clearing the log in the line above does the same
    // for the call counts.
    registeredAtStart_ = kvthost::RegisteredClassRecords().size();
  }
  std::vector<const void*> RegisteredSinceStart() const {
    std::vector<const void*> all = kvthost::RegisteredClassRecords();
    // Iterator distances are signed, hence the cast. The records from the start lie at the front
    // of the list, so what remains are those the test added.
    return std::vector<const void*>(all.begin() + static_cast<long>(registeredAtStart_), all.end());
  }
  std::vector<std::string> Register() {
    // The record is passed by pointer and changed in place: version, flags, data size and the
    // fields the host fills can be read from tally afterwards.
    MyREALRegisterClass(&tally.record);
    return kvtplatform::LoggedLines();
  }

  // GoogleTest builds a new fixture for each test, so a defect planted here does not carry over to
  // the next case. The record and its tables live as long as the test, past the registration that
  // hands their addresses to the host.
  TallyClass tally;

 private:
  size_t registeredAtStart_ = 0;
};

// One change to the sound class and every line it must give, in order.
struct RecordCase {
  const char* name;
  // Runs after the host has started and just before the registration, on the fixture's own class.
  // A change must keep a table and its count in step, unless that pair is the defect under test.
  std::function<void(TallyClass&)> change;
  // Written without the line end; AsLogged brings the lines into the form they have in the log. An
  // empty list demands that nothing is logged.
  std::vector<std::string> lines;
};

using kvttest::operator<<;

// The name becomes part of the test's name, so it must consist of letters, digits and underscores
// and be unique within its instantiation.
std::string CaseName(const ::testing::TestParamInfo<RecordCase>& info) {
  return info.param.name;
}

class RecordLines : public Registration, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordLines, GivesExactlyItsLines) {
  StartHost();
  GetParam().change(tally);
  // The whole list is compared, so an extra line or a changed order fails as much as a missing
  // line.
  EXPECT_EQ(Register(), AsLogged(GetParam().lines));
}

const int kSomething = 0;  // a non-null pointer for tables this library never builds
// It is used as an editor or beside a count of 0, where being non-null is already the defect. It
// points at an int, so no record may be read through it.
const void* const kTable = &kSomething;

// Repeats the declaration of methods[1] in the sound class, which the log uses as the method's
// name. If one changes, the other must follow.
const std::string kAdd = "Add(amount as integer) as integer";

// Where a member's own name is null, the line gives its index in the table instead, as in
// "TallyKVT.1". The superclass cases show that "KVT" is found anywhere in the name but only in
// capitals: MyKVTBase counts, Iconkvt does not.
INSTANTIATE_TEST_SUITE_P(
    OneDefect, RecordLines,
    ::testing::Values(
        RecordCase{"Sound", [](TallyClass&) {}, {}},
        RecordCase{"Version14", [](TallyClass& t) { t.record.version = 14; },
                   {"Error: The class TallyKVT has the wrong kCurrentREALControlVersion: 14 vs. 15"}},
        RecordCase{"NoName", [](TallyClass& t) { t.record.name = nullptr; },
                   {"Error: A class without name."}},
        RecordCase{"NoNameAndVersion14",
                   [](TallyClass& t) {
                     // The version check comes before the name check, so it has to print the
                     // missing name as (null); the line about the name itself follows.
                     t.record.name = nullptr;
                     t.record.version = 14;
                   },
                   {"Error: The class (null) has the wrong kCurrentREALControlVersion: 14 vs. 15",
                    "Error: A class without name."}},
        RecordCase{"ForSystemUseSet", [](TallyClass& t) { t.record.forSystemUse = 8; },
                   {"Error: The class TallyKVT has the wrong forSystemUse value: 8"}},
        RecordCase{"ForSystemUseBeyond32Bits",
                   [](TallyClass& t) { t.record.forSystemUse = 0x100000008; },
                   {"Error: The class TallyKVT has the wrong forSystemUse value: 4294967304"}},
        RecordCase{"ClassAttributeWithoutName",
                   [](TallyClass& t) { t.attributes[0].name = nullptr; },
                   {"Error: .TallyKVT has an attribute without name! Index: 0"}},
        RecordCase{"ClassAttributeWithoutValue",
                   [](TallyClass& t) { t.attributes[0].value = nullptr; },
                   {"Error: .TallyKVT has an attribute without value! Name: Doc Index: 0"}},
        RecordCase{"ClassAttributeWithoutEither",
                   [](TallyClass& t) { t.attributes[0] = REALattributeEntry{nullptr, nullptr}; },
                   {"Error: .TallyKVT has an attribute without name! Index: 0",
                    "Error: .TallyKVT has an attribute without value! Name: (null) Index: 0"}},
        RecordCase{"MethodWithoutDeclaration",
                   [](TallyClass& t) { t.methods[1].declaration = nullptr; },
                   {"Error: The method TallyKVT.1 has nil declaration."}},
        RecordCase{"MethodWithoutFunction", [](TallyClass& t) { t.methods[1].function = nullptr; },
                   {"Error: The method TallyKVT." + kAdd + " has nil function."}},
        RecordCase{"MethodWithoutEither",
                   [](TallyClass& t) {
                     // The two checks are independent. The first names the method by its index, 2;
                     // the second prints the declaration, which is null by now, as (null).
                     t.methods[2].declaration = nullptr;
                     t.methods[2].function = nullptr;
                   },
                   {"Error: The method TallyKVT.2 has nil declaration.",
                    "Error: The method TallyKVT.(null) has nil function."}},
        RecordCase{"MethodAttributeCountWithoutTable",
                   [](TallyClass& t) { t.methods[1].attributeCount = 1; },
                   {"Error: The method TallyKVT." + kAdd + " has the wrong attributeCount value: 1"}},
        RecordCase{"MethodSecondAttributeWithoutName",
                   [](TallyClass& t) {
                     // Entry 0 stays whole, so the expected index 1 shows that the walk goes on
                     // past the first entry and counts from 0.
                     t.spareAttributes[1].name = nullptr;
                     t.methods[1].attributes = t.spareAttributes;
                     t.methods[1].attributeCount = 2;
                   },
                   {"Error: TallyKVT." + kAdd + " has an attribute without name! Index: 1"}},
        RecordCase{"SharedMethodWithoutFunction",
                   [](TallyClass& t) { t.sharedMethods[0].function = nullptr; },
                   {"Error: The method TallyKVT.Zero as integer has nil function."}},
        RecordCase{"PropertyWithoutName", [](TallyClass& t) { t.properties[0].name = nullptr; },
                   {"Error: The property TallyKVT.0 has nil name."}},
        RecordCase{"PropertyWithoutGetter",
                   [](TallyClass& t) { t.properties[0].getter = nullptr; },
                   {"Error: The property TallyKVT.Lasterror has nil getter."}},
        RecordCase{"PropertyWithoutType", [](TallyClass& t) { t.properties[0].type = nullptr; },
                   {"Error: The property TallyKVT.0 has nil type."}},
        RecordCase{"PropertyWithEditor", [](TallyClass& t) { t.properties[0].editor = kTable; },
                   {"Error: The property TallyKVT.Lasterror has editor."}},
        RecordCase{"PropertyEnumCountWithoutTable",
                   [](TallyClass& t) { t.properties[0].enumCount = 3; },
                   {"Error: The property TallyKVT.Lasterror has wrong enumCount: 3"}},
        RecordCase{"PropertyEnumTableWithoutCount",
                   [](TallyClass& t) { t.properties[0].enums = kTable; },
                   {"Error: The property TallyKVT.Lasterror has wrong enumCount: 0"}},
        RecordCase{"PropertyAttributeCountWithoutTable",
                   [](TallyClass& t) { t.properties[0].attributeCount = 2; },
                   {"Error: The property TallyKVT.Lasterror has attributes: 2"}},
        RecordCase{"PropertyAttributeWithoutValue",
                   [](TallyClass& t) {
                     // A count without a table is a defect of its own, so the spare table is
                     // attached together with a matching count of 1. The one remaining fault is
                     // then the missing value.
                     t.spareAttributes[0].value = nullptr;
                     t.properties[0].attributes = t.spareAttributes;
                     t.properties[0].attributeCount = 1;
                   },
                   {"Error: TallyKVT.Lasterror has an attribute without value! Name: Doc Index: 0"}},
        RecordCase{"SharedPropertyWithoutType",
                   [](TallyClass& t) { t.sharedProperties[0].type = nullptr; },
                   {"Error: The property TallyKVT.0 has nil type."}},
        RecordCase{"ConstantWithoutDeclaration",
                   [](TallyClass& t) { t.constants[1].declaration = nullptr; },
                   {"Error: The constant TallyKVT.1 has nil declaration."}},
        RecordCase{"ConstantAttributeCountWithoutTable",
                   [](TallyClass& t) { t.constants[0].attributeCount = 4; },
                   {"Error: The constant TallyKVT.kStep = 1 has the wrong attributeCount value: 4"}},
        RecordCase{"ConstantAttributeWithoutName",
                   [](TallyClass& t) {
                     // A constant is named by its full declaration, so the value appears in the
                     // line as well: "TallyKVT.kStep = 1".
                     t.spareAttributes[0].name = nullptr;
                     t.constants[0].attributes = t.spareAttributes;
                     t.constants[0].attributeCount = 1;
                   },
                   {"Error: TallyKVT.kStep = 1 has an attribute without name! Index: 0"}},
        RecordCase{"EventWithoutDeclaration",
                   [](TallyClass& t) { t.events[0].declaration = nullptr; },
                   {"Error: The event TallyKVT.0 has nil declaration."}},
        RecordCase{"EventAttributeCountWithoutTable",
                   [](TallyClass& t) { t.events[0].attributeCount = 1; },
                   {"Error: The event TallyKVT.Changed has the wrong attributeCount value: 1"}},
        RecordCase{"EventAttributeWithoutValue",
                   [](TallyClass& t) {
                     // The name of the attribute stays in place, so the line can quote it as "Doc"
                     // beside the index.
                     t.spareAttributes[0].value = nullptr;
                     t.events[0].attributes = t.spareAttributes;
                     t.events[0].attributeCount = 1;
                   },
                   {"Error: TallyKVT.Changed has an attribute without value! Name: Doc Index: 0"}},
        RecordCase{"SubclassOfKVTClassWithData",
                   [](TallyClass& t) { t.record.superclassName = "IconKVT"; },
                   {"Warning: The subclass TallyKVT of IconKVT has data size: 16"}},
        RecordCase{"SubclassOfClassWithKVTInside",
                   [](TallyClass& t) { t.record.superclassName = "MyKVTBase"; },
                   {"Warning: The subclass TallyKVT of MyKVTBase has data size: 16"}},
        RecordCase{"SubclassOfKVTClassWithoutData",
                   [](TallyClass& t) {
                     // A data size of 0 takes away the reason for the warning. The property has to
                     // go with it: its direct field takes 4 bytes and would lie past a size of 0,
                     // which would give a line about the offset instead.
                     t.record.superclassName = "IconKVT";
                     t.record.dataSize = 0;
                     t.record.properties = nullptr;
                     t.record.propertyCount = 0;
                   },
                   {}},
        RecordCase{"SubclassOfOtherClass",
                   [](TallyClass& t) { t.record.superclassName = "Iconkvt"; }, {}},
        RecordCase{"DirectFieldEndingAtDataSize",
                   [](TallyClass& t) {
                     // A direct field is checked as 4 bytes from its position: 28 + 4 = 32 just
                     // fits into a data size of 32, so the end may touch the limit.
                     t.record.dataSize = 32;
                     t.properties[0].param = 28;
                   },
                   {}},
        RecordCase{"DirectFieldPastDataSize",
                   [](TallyClass& t) {
                     // One byte further on, 29 + 4 = 33 exceeds 32. The line prints the position
                     // and the data size, not the sum. For the position 2147483647 in a later case
                     // the sum no longer fits into 32 signed bits, and the field must still be
                     // reported.
                     t.record.dataSize = 32;
                     t.properties[0].param = 29;
                   },
                   {"Error: Offset for variable too big: TallyKVT.Lasterror 29 32"}},
        RecordCase{"DirectFieldPastDataSizeAsWritten",
                   [](TallyClass& t) {
                     // The check uses the size as written. Rounded up to a multiple of 16, 30
                     // would become 32 and the field ending at 32 would fit; the 30 in the
                     // expected line shows that the rounding has not happened yet.
                     t.record.dataSize = 30;
                     t.properties[0].param = 28;
                   },
                   {"Error: Offset for variable too big: TallyKVT.Lasterror 28 30"}},
        RecordCase{"DirectFieldAtTheLargestPosition",
                   [](TallyClass& t) { t.properties[0].param = 2147483647; },
                   {"Error: Offset for variable too big: TallyKVT.Lasterror 2147483647 16"}},
        RecordCase{"OnlySetterDirect",
                   [](TallyClass& t) {
                     // An ordinary function replaces the getter, so the setter alone carries the
                     // marker. One direct accessor is enough for the check: 40 + 4 = 44 is more
                     // than 16.
                     t.properties[0].getter = t.methods[2].function;
                     t.properties[0].param = 40;
                   },
                   {"Error: Offset for variable too big: TallyKVT.Lasterror 40 16"}},
        RecordCase{"OnlyGetterDirect",
                   [](TallyClass& t) {
                     // A null setter gives no line of its own, unlike a null getter, so the
                     // expected list holds the offset line alone.
                     t.properties[0].setter = nullptr;
                     t.properties[0].param = 40;
                   },
                   {"Error: Offset for variable too big: TallyKVT.Lasterror 40 16"}},
        RecordCase{"NoDirectAccessNoCheck",
                   [](TallyClass& t) {
                     // With functions on both sides param is not a position in the object's data,
                     // so 40 may exceed the data size of 16.
                     t.properties[0].getter = t.methods[2].function;
                     t.properties[0].setter = t.methods[2].setterFunction;
                     t.properties[0].param = 40;
                   },
                   {}},
        RecordCase{"SharedDirectFieldNotChecked",
                   [](TallyClass& t) {
                     // The offset check leaves shared properties out: the same marker and the same
                     // position 40 that fail on an instance property give no line here.
                     t.sharedProperties[0].getter = AsRecordFunction(kDirectAccess);
                     t.sharedProperties[0].param = 40;
                   },
                   {}}),
    CaseName);

// A table and its count that do not go together, on each pair of the class record. A broken pair
// is not walked, except that a null method or constant table lists each missing index.
INSTANTIATE_TEST_SUITE_P(
    PairRule, RecordLines,
    ::testing::Values(
        RecordCase{"PropertiesWithoutCount",
                   [](TallyClass& t) { t.record.propertyCount = 0; },
                   {"Error: The class TallyKVT has the wrong propertyCount value: 0"}},
        RecordCase{"PropertyCountWithoutTable",
                   [](TallyClass& t) {
                     // The broken pair gives one line. Unlike methods and constants, a null
                     // property table does not list its missing indexes.
                     t.record.properties = nullptr;
                     t.record.propertyCount = 2;
                   },
                   {"Error: The class TallyKVT has the wrong propertyCount value: 2"}},
        RecordCase{"MethodsWithoutCountAreNotChecked",
                   [](TallyClass& t) {
                     // The null declaration is bait: if the table were walked in spite of the
                     // count of 0, a second line would report it.
                     t.methods[0].declaration = nullptr;
                     t.record.methodCount = 0;
                   },
                   {"Error: The class TallyKVT has the wrong methodCount value: 0"}},
        RecordCase{"MethodCountWithoutTable",
                   [](TallyClass& t) {
                     // A count of 2 is within the limit, so the walk still runs over the indexes 0
                     // and 1 and reports each as NULL without reading a record.
                     t.record.methods = nullptr;
                     t.record.methodCount = 2;
                   },
                   {"Error: The class TallyKVT has the wrong methodCount value: 2",
                    "Error: method TallyKVT.0 is NULL.", "Error: method TallyKVT.1 is NULL."}},
        RecordCase{"EventsWithoutCount",
                   [](TallyClass& t) { t.record.eventCount = 0; },
                   {"Error: The class TallyKVT has the wrong eventCount value: 0"}},
        RecordCase{"EventCountWithoutTable",
                   [](TallyClass& t) {
                     // Events follow the rule for properties: the pair is reported once, with no
                     // line for the missing index 0.
                     t.record.events = nullptr;
                     t.record.eventCount = 1;
                   },
                   {"Error: The class TallyKVT has the wrong eventCount value: 1"}},
        RecordCase{"EventInstancesWithoutCount",
                   [](TallyClass& t) { t.record.eventInstances = kTable; },
                   {"Error: The class TallyKVT has the wrong eventInstanceCount value: 0"}},
        RecordCase{"EventInstanceCountWithoutTable",
                   [](TallyClass& t) { t.record.eventInstanceCount = 1; },
                   {"Error: The class TallyKVT has the wrong eventInstanceCount value: 1"}},
        RecordCase{"ConstantsWithoutCount",
                   [](TallyClass& t) { t.record.constantCount = 0; },
                   {"Error: The class TallyKVT has the wrong constantCount value: 0"}},
        RecordCase{"ConstantCountWithoutTable",
                   [](TallyClass& t) {
                     // Constants behave like methods here, with a line for each of the indexes 0
                     // and 1 after the one about the count.
                     t.record.constants = nullptr;
                     t.record.constantCount = 2;
                   },
                   {"Error: The class TallyKVT has the wrong constantCount value: 2",
                    "Error: Constant TallyKVT.0 is NULL.", "Error: Constant TallyKVT.1 is NULL."}},
        RecordCase{
            "SharedPropertiesWithoutCount",
            [](TallyClass& t) { t.record.sharedPropertyCount = 0; },
            {"Error: The class TallyKVT has the wrong sharedPropertyCounttionCount value: 0"}},
        RecordCase{
            "SharedPropertyCountWithoutTable",
            [](TallyClass& t) { t.record.sharedProperties = nullptr; },
            {"Error: The class TallyKVT has the wrong sharedPropertyCounttionCount value: 1"}},
        RecordCase{"SharedMethodsWithoutCount",
                   [](TallyClass& t) { t.record.sharedMethodCount = 0; },
                   {"Error: The class TallyKVT has the wrong sharedMethodCount value: 0"}},
        RecordCase{"SharedMethodCountWithoutTable",
                   [](TallyClass& t) { t.record.sharedMethods = nullptr; },
                   {"Error: The class TallyKVT has the wrong sharedMethodCount value: 1",
                    "Error: method TallyKVT.0 is NULL."}},
        RecordCase{"AttributesWithoutCount",
                   [](TallyClass& t) { t.record.attributeCount = 0; },
                   {"Error: The class TallyKVT has the wrong attributeCount value: 0",
                    "Error: The class extension TallyKVT has wrong attributes: 0"}},
        RecordCase{"AttributeCountWithoutTable",
                   [](TallyClass& t) { t.record.attributes = nullptr; },
                   {"Error: The class TallyKVT has the wrong attributeCount value: 1",
                    "Error: The class extension TallyKVT has wrong attributes: 1"}},
        RecordCase{"DelegatesWithoutCount",
                   [](TallyClass& t) { t.record.delegates = kTable; },
                   {"Error: The class TallyKVT has the wrong delegateCount value: 0"}},
        RecordCase{"DelegateCountWithoutTable",
                   [](TallyClass& t) { t.record.delegateCount = 3; },
                   {"Error: The class TallyKVT has the wrong delegateCount value: 3"}},
        RecordCase{"EnumsWithoutCount",
                   [](TallyClass& t) { t.record.enums = kTable; },
                   {"Error: The class TallyKVT has the wrong enumCount value: 0"}},
        RecordCase{"EnumCountWithoutTable",
                   [](TallyClass& t) { t.record.enumCount = 1; },
                   {"Error: The class TallyKVT has the wrong enumCount value: 1"}}),
    CaseName);

// Counts at their limits, over tables that really hold that many records: 1000 for every table,
// 2000 for the constants.
INSTANTIATE_TEST_SUITE_P(
    Limits, RecordLines,
    ::testing::Values(
        RecordCase{"Methods1000",
                   [](TallyClass& t) {
                     // The vector is static because the record keeps a pointer into it after this
                     // function returns, and registration reads and adjusts the table then. It is
                     // filled on the first call, with copies of a sound method, so 1000 records
                     // must pass without a line.
                     static std::vector<REALmethodDefinition> methods(1000, t.methods[1]);
                     t.record.methods = methods.data();
                     t.record.methodCount = methods.size();
                   },
                   {}},
        RecordCase{"Methods1001",
                   [](TallyClass& t) {
                     // One record past the limit gives one line about the count and none about the
                     // methods. The table really holds 1001 records because the class still goes
                     // to the host, which reads it by the same count.
                     static std::vector<REALmethodDefinition> methods(1001, t.methods[1]);
                     t.record.methods = methods.data();
                     t.record.methodCount = methods.size();
                   },
                   {"Error: The class TallyKVT has the wrong methodCount value: 1001"}},
        RecordCase{"Constants2000",
                   [](TallyClass& t) {
                     // Constants have twice the room of the other tables, so a count of 2000,
                     // which would be refused elsewhere, passes here.
                     static std::vector<REALconstantDefinition> constants(2000, t.constants[0]);
                     t.record.constants = constants.data();
                     t.record.constantCount = constants.size();
                   },
                   {}},
        RecordCase{"Constants2001",
                   [](TallyClass& t) {
                     // The first count over the limit for constants: the table is there, so the
                     // line is about the number alone.
                     static std::vector<REALconstantDefinition> constants(2001, t.constants[0]);
                     t.record.constants = constants.data();
                     t.record.constantCount = constants.size();
                   },
                   {"Error: The class TallyKVT has the wrong constantCount value: 2001"}},
        RecordCase{"ClassAttributes1001",
                   [](TallyClass& t) {
                     // Class attributes go through two checks, the one for the tables of the class
                     // and one for the attribute list itself, so a single bad count gives two
                     // lines.
                     static std::vector<REALattributeEntry> attributes(1001, t.attributes[0]);
                     t.record.attributes = attributes.data();
                     t.record.attributeCount = attributes.size();
                   },
                   {"Error: The class TallyKVT has the wrong attributeCount value: 1001",
                    "Error: The class extension TallyKVT has wrong attributes: 1001"}}),
    CaseName);

// A record with a defect at nearly every step gives all its lines, in the order of the steps.
TEST_F(Registration, SeveralDefectsGiveTheirLinesInStepOrder) {
  StartHost();
  // The defects are planted in another order than the checks run, so the expected list shows the
  // order of the steps and not that of these assignments.
  tally.record.version = 14;
  tally.record.forSystemUse = 16;
  tally.record.delegateCount = 2;
  tally.record.eventInstances = kTable;
  // The sound class has a data size of 16, so the superclass name alone is enough to bring on the
  // warning.
  tally.record.superclassName = "IconKVT";
  tally.attributes[0].value = nullptr;
  tally.methods[1].function = nullptr;
  tally.properties[0].editor = kTable;
  // 13 + 4 = 17 passes the data size of 16 by one byte.
  tally.properties[0].param = 13;
  tally.constants[0].declaration = nullptr;
  tally.events[0].attributeCount = 1;
  // A shared method is reported in the same words as an instance method, so "TallyKVT.0" here is
  // index 0 of the shared table.
  tally.sharedMethods[0].declaration = nullptr;
  tally.sharedProperties[0].getter = nullptr;
  // The checks of the class itself come first, then its attributes, methods, properties, constants
  // and events, then the shared methods and shared properties. The offset check is a step of its
  // own at the very end, which is why Lasterror turns up twice, far apart.
  EXPECT_EQ(Register(),
            AsLogged({
                "Error: The class TallyKVT has the wrong kCurrentREALControlVersion: 14 vs. 15",
                "Error: The class TallyKVT has the wrong forSystemUse value: 16",
                "Error: The class TallyKVT has the wrong eventInstanceCount value: 0",
                "Error: The class TallyKVT has the wrong delegateCount value: 2",
                "Warning: The subclass TallyKVT of IconKVT has data size: 16",
                "Error: .TallyKVT has an attribute without value! Name: Doc Index: 0",
                "Error: The method TallyKVT." + kAdd + " has nil function.",
                "Error: The property TallyKVT.Lasterror has editor.",
                "Error: The constant TallyKVT.0 has nil declaration.",
                "Error: The event TallyKVT.Changed has the wrong attributeCount value: 1",
                "Error: The method TallyKVT.0 has nil declaration.",
                "Error: The property TallyKVT.Instances has nil getter.",
                "Error: Offset for variable too big: TallyKVT.Lasterror 13 16",
            }));
}

// A count far beyond its limit is reported once and not walked: the records it claims are not
// there to read, and the flags not there to write. The host itself is left out, since it would
// read the same tables.
class FarOverLimit : public Registration, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(FarOverLimit, IsReportedAndNotWalked) {
  // The entry is removed before the start, so the classes the entry point registers do not reach
  // the host either.
  kvthost::Omit("PluginRegisterClass");
  StartHost();
  GetParam().change(tally);
  EXPECT_EQ(Register(), AsLogged(GetParam().lines));
  // The version is stamped all the same: a count over the limit skips the walk through that table,
  // not the rest of the registration.
  EXPECT_EQ(tally.record.version, 13);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, FarOverLimit,
    ::testing::Values(
        RecordCase{"Methods",
                   [](TallyClass& t) {
                     // The null function is bait within the part of the table that exists. A walk
                     // would report it first and then run on past the end, since the count claims
                     // 5000 records.
                     t.methods[1].function = nullptr;
                     t.methods[2].flags = 0x40000;
                     t.record.methodCount = 5000;
                   },
                   {"Error: The class TallyKVT has the wrong methodCount value: 5000"}},
        RecordCase{"NullMethods",
                   [](TallyClass& t) {
                     // 2 to the power of 40 is 1099511627776. A null method table normally lists
                     // its missing indexes, so the limit has to be tested before that loop or it
                     // would log about a trillion lines. The number also needs all 64 bits of the
                     // count to be printed right.
                     t.record.methods = nullptr;
                     t.record.methodCount = uint64_t{1} << 40;
                   },
                   {"Error: The class TallyKVT has the wrong methodCount value: 1099511627776"}},
        RecordCase{"Properties",
                   [](TallyClass& t) {
                     // The editor would give a line if the property were visited, so the single
                     // expected line proves that the walk is left out.
                     t.properties[0].editor = kTable;
                     t.record.propertyCount = 5000;
                   },
                   {"Error: The class TallyKVT has the wrong propertyCount value: 5000"}},
        RecordCase{"SharedProperties",
                   [](TallyClass& t) { t.record.sharedPropertyCount = 1001; },
                   {"Error: The class TallyKVT has the wrong sharedPropertyCounttionCount value: "
                    "1001"}},
        RecordCase{"NullConstants",
                   [](TallyClass& t) {
                     // The listing of missing constants has the same need for a limit as that of
                     // missing methods, here with the limit of 2000.
                     t.record.constants = nullptr;
                     t.record.constantCount = uint64_t{1} << 40;
                   },
                   {"Error: The class TallyKVT has the wrong constantCount value: 1099511627776"}},
        RecordCase{"Events",
                   [](TallyClass& t) {
                     // 1001 is the first count past the limit for events, and the null declaration
                     // would show if the table were entered.
                     t.events[0].declaration = nullptr;
                     t.record.eventCount = 1001;
                   },
                   {"Error: The class TallyKVT has the wrong eventCount value: 1001"}},
        RecordCase{"ClassAttributes",
                   [](TallyClass& t) { t.record.attributeCount = uint64_t{1} << 33; },
                   {"Error: The class TallyKVT has the wrong attributeCount value: 8589934592",
                    "Error: The class extension TallyKVT has wrong attributes: 8589934592"}},
        RecordCase{
            "MethodAttributes",
            [](TallyClass& t) {
              // The limit also holds for the attribute table of a single member. The method itself
              // is still checked, but its table of 1001 claimed entries is not read.
              t.methods[1].attributes = t.spareAttributes;
              t.methods[1].attributeCount = 1001;
            },
            {"Error: The method TallyKVT." + kAdd + " has the wrong attributeCount value: 1001"}}),
    CaseName);

// One set of flags, the host it is registered on, and the flags the records must hold afterwards.
// A host without a version is a case of its own, as it takes the path for the oldest hosts.
struct FlagCase {
  uint32_t flags;
  std::optional<double> hostVersion;  // none: a host that reports no version (0.0)
  uint32_t adjusted;
};

std::ostream& operator<<(std::ostream& out, const FlagCase& c) {
  // The switch back to decimal keeps the hex setting from lasting in the stream. Ten digits are
  // needed because at the default six 2010.0289 and 2010.029 would both print as 2010.03.
  return out << std::hex << "0x" << c.flags << std::dec << std::setprecision(10) << " on "
             << c.hostVersion.value_or(0.0);
}

class Flags : public Registration, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(Flags, AdjustedAlikeOnTheClassAndEveryTable) {
  StartHost(GetParam().hostVersion);
  tally.record.flags = GetParam().flags;
  // The same value goes into the class, the methods, the properties and both shared tables, so a
  // table the adjustment passes over would keep the old flags and fail below.
  for (REALmethodDefinition& method : tally.methods) method.flags = GetParam().flags;
  tally.sharedMethods[0].flags = GetParam().flags;
  tally.properties[0].flags = GetParam().flags;
  tally.sharedProperties[0].flags = GetParam().flags;
  // The adjustment is silent: changed flags are not a defect and give no line.
  EXPECT_EQ(Register(), AsLogged({}));
  const uint32_t adjusted = GetParam().adjusted;
  EXPECT_EQ(tally.record.flags, adjusted);
  for (const REALmethodDefinition& method : tally.methods) EXPECT_EQ(method.flags, adjusted);
  EXPECT_EQ(tally.sharedMethods[0].flags, adjusted);
  EXPECT_EQ(tally.properties[0].flags, adjusted);
  EXPECT_EQ(tally.sharedProperties[0].flags, adjusted);
}

// The combination 0x308, with or without 0x4, becomes 0x4 on hosts before 2020.02 and stays on
// 2020.02; with 0x400 added, as in 0x708, it is left alone. The bit 0x40000 is always removed, and
// from 2010.029 on 0x4 is set in its place. So 0x40308 becomes 0x30C on 2020.02, and 0x40000
// becomes 0 on 2010.0289.
INSTANTIATE_TEST_SUITE_P(
    HostVersions, Flags,
    ::testing::Values(FlagCase{0x308, std::nullopt, 0x4}, FlagCase{0x308, 2010.029, 0x4},
                      FlagCase{0x308, 2019.02, 0x4}, FlagCase{0x308, 2020.02, 0x308},
                      FlagCase{0x708, std::nullopt, 0x708}, FlagCase{0x708, 2010.029, 0x708},
                      FlagCase{0x708, 2019.02, 0x708}, FlagCase{0x708, 2020.02, 0x708},
                      FlagCase{0x30C, std::nullopt, 0x4}, FlagCase{0x30C, 2010.029, 0x4},
                      FlagCase{0x30C, 2019.02, 0x4}, FlagCase{0x30C, 2020.02, 0x30C},
                      FlagCase{0x40000, std::nullopt, 0x0}, FlagCase{0x40000, 2010.0289, 0x0},
                      FlagCase{0x40000, 2010.029, 0x4}, FlagCase{0x40000, 2019.02, 0x4},
                      FlagCase{0x40000, 2020.02, 0x4}, FlagCase{0x40004, std::nullopt, 0x4},
                      FlagCase{0x40004, 2010.029, 0x4}, FlagCase{0x40004, 2019.02, 0x4},
                      FlagCase{0x40004, 2020.02, 0x4},
                      // The combination is judged before the bit 0x40000 goes.
                      FlagCase{0x40308, 2019.02, 0x4}, FlagCase{0x40308, 2020.02, 0x30C},
                      FlagCase{0x4, 2019.02, 0x4}, FlagCase{0x6, 2020.02, 0x6}));

// The data size as the class declares it, and the size that both the record and the host must show
// after the registration.
struct SizeCase {
  int64_t written;
  int64_t handedOver;
};

std::ostream& operator<<(std::ostream& out, const SizeCase& c) {
  return out << c.written;
}

class DataSize : public Registration, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(DataSize, IsRoundedUpTo16) {
  StartHost();
  // The property is taken out because its direct field would not fit into the smaller sizes, and
  // the offset line would then break the expectation of an empty log.
  tally.record.properties = nullptr;
  tally.record.propertyCount = 0;
  tally.record.dataSize = GetParam().written;
  EXPECT_EQ(Register(), AsLogged({}));
  EXPECT_EQ(tally.record.dataSize, GetParam().handedOver);
  const kvthost::RegisteredClass* registered = kvthost::FindRegisteredClass("TallyKVT");
  ASSERT_NE(registered, nullptr);
  // The host's own copy of the number is compared too, which shows that the rounding comes before
  // the hand-over.
  EXPECT_EQ(registered->dataSize, GetParam().handedOver);
}

// A multiple of 16 stays as it is, including 0; anything between goes up to the next one. For 17
// that is 32, as 16 would cut off the last byte.
INSTANTIATE_TEST_SUITE_P(Sizes, DataSize,
                         ::testing::Values(SizeCase{0, 0}, SizeCase{1, 16}, SizeCase{15, 16},
                                           SizeCase{16, 16}, SizeCase{17, 32}, SizeCase{20, 32},
                                           SizeCase{32, 32}));

TEST_F(Registration, SoundClassIsStampedAndHandedOver) {
  // A host of 2013.03 calls for version 12, so the stamp is seen to follow the host and not the
  // newest version, 13.
  StartHost(2013.03);
  EXPECT_EQ(Register(), AsLogged({}));
  EXPECT_EQ(tally.record.version, 12);
  // The host receives the address of the record itself, and just once. The record therefore has to
  // stay in place and writable for the host.
  EXPECT_EQ(RegisteredSinceStart(), std::vector<const void*>{&tally.record});
  EXPECT_EQ(kvthost::Calls("PluginRegisterClass"), 1);
  const kvthost::HostClass* hostClass = kvthost::FindClass("TallyKVT");
  ASSERT_NE(hostClass, nullptr);
  // These fields are filled by the host during registration. forSystemUse is the one the checks
  // demand to be 0 beforehand, so its value afterwards says that the host has taken the class.
  EXPECT_NE(tally.record.forSystemUse, 0);
  EXPECT_EQ(hostClass->dataOffset, tally.record.forSystemUse);
  EXPECT_NE(tally.events[0].hostData, 0u);
}

TEST_F(Registration, WrongVersionIsStillRegisteredAndStamped) {
  StartHost(2013.0);
  // A wrong version is a line in the log and not a reason to refuse: the record is still stamped,
  // with 11 for this host, and registered.
  tally.record.version = 14;
  EXPECT_EQ(Register(),
            AsLogged({"Error: The class TallyKVT has the wrong kCurrentREALControlVersion: 14 vs. "
                      "15"}));
  EXPECT_EQ(tally.record.version, 11);
  EXPECT_NE(kvthost::FindClass("TallyKVT"), nullptr);
}

struct PartNameCase {
  const char* className;
  const char* line;
};

std::ostream& operator<<(std::ostream& out, const PartNameCase& c) {
  // Writing a null char pointer to a stream is undefined, so the case without a name needs a text
  // of its own.
  return out << (c.className != nullptr ? c.className : "no class name");
}

class WithoutPartName : public Registration, public ::testing::WithParamInterface<PartNameCase> {};

// Before the entry point has named the part, nothing is checked, adjusted or handed over.
TEST_P(WithoutPartName, StopsAtTheFirstLine) {
  // The test depends on the host not having been started: a part name left in the global by an
  // earlier test would make the cases below meaningless, so it stops here.
  ASSERT_EQ(gpartname, nullptr);
  tally.record.name = GetParam().className;
  // Each of these three values would be replaced in a normal registration: 14 by the stamp, 20 by
  // 32, and 0x40000 by flags without that bit. Finding them unchanged shows that the function
  // returned before its first step.
  tally.record.version = 14;
  tally.record.dataSize = 20;
  tally.record.flags = 0x40000;
  EXPECT_EQ(Register(), AsLogged({GetParam().line}));
  EXPECT_EQ(tally.record.version, 14);
  EXPECT_EQ(tally.record.dataSize, 20);
  EXPECT_EQ(tally.record.flags, 0x40000u);
  // The host was not even asked for an entry, so the return comes before the lookup as well.
  EXPECT_TRUE(kvthost::Log().empty());
}

// The name of the class is put into the line before it has been checked, so a null name must come
// out as (null).
INSTANTIATE_TEST_SUITE_P(
    Names, WithoutPartName,
    ::testing::Values(PartNameCase{"TallyKVT", "Error: gpartname is nil!? TallyKVT"},
                      PartNameCase{nullptr, "Error: gpartname is nil!? (null)"}));

TEST_F(Registration, HostWithoutRegistrationGetsAdjustedClassSilently) {
  kvthost::Omit("PluginRegisterClass");
  // 2019.02 lies before the change at 2020.02, so the flags 0x308 set below have to turn into 0x4,
  // while the version is already 13.
  StartHost(2019.02);
  tally.record.dataSize = 20;
  tally.methods[1].flags = 0x308;
  EXPECT_EQ(Register(), AsLogged({}));
  EXPECT_EQ(tally.record.version, 13);
  EXPECT_EQ(tally.record.dataSize, 32);
  EXPECT_EQ(tally.methods[1].flags, 0x4u);
  // The entry is looked up once although it does not exist, and its absence leaves no line in the
  // log.
  EXPECT_EQ(kvthost::Requests("PluginRegisterClass"), 1);
  EXPECT_TRUE(RegisteredSinceStart().empty());
  EXPECT_EQ(kvthost::FindClass("TallyKVT"), nullptr);
  // Both fields are written by the host alone, so they keep their 0 here, while the plug-in's own
  // adjustments above have been made in full.
  EXPECT_EQ(tally.record.forSystemUse, 0);
  EXPECT_EQ(tally.events[0].hostData, 0u);
}

}  // namespace
