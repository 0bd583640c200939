// The plug-in's records and the host's own view of them agree on every size and position, so a
// record the plug-in writes is read by the host field for field.
#include <gtest/gtest.h>

#include <cstddef>

#include "registration/ClassRecords.h"
#include "standin-host/Records.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::LeakFreeTest;

// Compares the layout of the records the plug-in fills with the layout the host reads them by, one
// pair of numbers at a time. The macros turn a type or a field into a LayoutCase whose numbers
// come from sizeof and offsetof, and one parameterized test asks that the two be equal. Field
// names may differ between the two views, positions may not. The last test compares a value
// instead: the marker word both sides use for direct access to a field.
struct LayoutCase {
  const char* field;
  size_t plugin;
  size_t host;
};

// Makes a failing case print its label; without this operator GoogleTest would show the bytes of
// the struct.
std::ostream& operator<<(std::ostream& out, const LayoutCase& c) {
  return out << c.field;
}

class RecordLayout : public LeakFreeTest, public ::testing::WithParamInterface<LayoutCase> {};

// A field of the wrong width can shift those behind it, so several cases may fail from one cause.
// The failing field that stands first in the record is the place to start; the cause is there or
// in the field just before it.
TEST_P(RecordLayout, PluginAndHostAgree) {
  EXPECT_EQ(GetParam().plugin, GetParam().host);
}

// The type's name becomes the label. The kvthost prefix is added here, so the host's type is
// written without it in the lists below.
#define KVT_SIZE(Plugin, Host)                     \
  LayoutCase {                                     \
#Plugin, sizeof(Plugin), sizeof(kvthost::Host) \
  }
// The neighbouring string literals join into one label, so the name field of REALproperty is
// reported as "REALproperty.name".
#define KVT_FIELD(Plugin, field, Host, hostField)                                   \
  LayoutCase {                                                                      \
#Plugin "." #field, offsetof(Plugin, field), offsetof(kvthost::Host, hostField) \
  }

// Sizes matter beyond the single record: records stand one after another in tables, and a host
// with another record size would read the second one from the wrong place. The size also takes in
// padding at the end, which no field offset shows.
INSTANTIATE_TEST_SUITE_P(Sizes, RecordLayout,
                         ::testing::Values(KVT_SIZE(REALclassDefinition, ClassRecord),
                                           KVT_SIZE(REALmethodDefinition, MethodRecord),
                                           KVT_SIZE(REALproperty, PropertyRecord),
                                           KVT_SIZE(REALeventDefinition, EventRecord),
                                           KVT_SIZE(REALconstantDefinition, ConstantRecord),
                                           KVT_SIZE(REALattributeEntry, AttributeRecord)));

// Two pointers that changed places would leave the size as it was, so the fields are compared one
// by one. The plug-in's forSystemUse lies on the host's dataOffset: the plug-in hands it over as 0
// and the host writes its own number there during registration.
INSTANTIATE_TEST_SUITE_P(
    ClassFields, RecordLayout,
    ::testing::Values(
        KVT_FIELD(REALclassDefinition, version, ClassRecord, version),
        KVT_FIELD(REALclassDefinition, name, ClassRecord, name),
        KVT_FIELD(REALclassDefinition, superclassName, ClassRecord, superName),
        KVT_FIELD(REALclassDefinition, dataSize, ClassRecord, dataSize),
        KVT_FIELD(REALclassDefinition, forSystemUse, ClassRecord, dataOffset),
        KVT_FIELD(REALclassDefinition, destructor, ClassRecord, destructor),
        KVT_FIELD(REALclassDefinition, properties, ClassRecord, properties),
        KVT_FIELD(REALclassDefinition, propertyCount, ClassRecord, propertyCount),
        KVT_FIELD(REALclassDefinition, methods, ClassRecord, methods),
        KVT_FIELD(REALclassDefinition, methodCount, ClassRecord, methodCount),
        KVT_FIELD(REALclassDefinition, events, ClassRecord, events),
        KVT_FIELD(REALclassDefinition, eventCount, ClassRecord, eventCount),
        KVT_FIELD(REALclassDefinition, eventInstances, ClassRecord, eventInstances),
        KVT_FIELD(REALclassDefinition, eventInstanceCount, ClassRecord, eventInstanceCount),
        KVT_FIELD(REALclassDefinition, attributes, ClassRecord, attributes),
        KVT_FIELD(REALclassDefinition, attributeCount, ClassRecord, attributeCount),
        KVT_FIELD(REALclassDefinition, constants, ClassRecord, constants),
        KVT_FIELD(REALclassDefinition, constantCount, ClassRecord, constantCount),
        KVT_FIELD(REALclassDefinition, flags, ClassRecord, flags),
        KVT_FIELD(REALclassDefinition, sharedProperties, ClassRecord, sharedProperties),
        KVT_FIELD(REALclassDefinition, sharedPropertyCount, ClassRecord, sharedPropertyCount),
        KVT_FIELD(REALclassDefinition, sharedMethods, ClassRecord, sharedMethods),
        KVT_FIELD(REALclassDefinition, sharedMethodCount, ClassRecord, sharedMethodCount),
        KVT_FIELD(REALclassDefinition, delegates, ClassRecord, delegates),
        KVT_FIELD(REALclassDefinition, delegateCount, ClassRecord, delegateCount),
        KVT_FIELD(REALclassDefinition, enums, ClassRecord, enums),
        KVT_FIELD(REALclassDefinition, enumCount, ClassRecord, enumCount)));

// hostData in the event record is written by the host when the class is registered, so a shifted
// position would make the host overwrite a neighbouring field of the plug-in's record.
INSTANTIATE_TEST_SUITE_P(
    TableFields, RecordLayout,
    ::testing::Values(KVT_FIELD(REALmethodDefinition, function, MethodRecord, function),
                      KVT_FIELD(REALmethodDefinition, setterFunction, MethodRecord, setter),
                      KVT_FIELD(REALmethodDefinition, declaration, MethodRecord, declaration),
                      KVT_FIELD(REALmethodDefinition, flags, MethodRecord, flags),
                      KVT_FIELD(REALmethodDefinition, attributeCount, MethodRecord, attributeCount),
                      KVT_FIELD(REALmethodDefinition, attributes, MethodRecord, attributes),
                      KVT_FIELD(REALproperty, name, PropertyRecord, name),
                      KVT_FIELD(REALproperty, type, PropertyRecord, type),
                      KVT_FIELD(REALproperty, flags, PropertyRecord, flags),
                      KVT_FIELD(REALproperty, getter, PropertyRecord, getter),
                      KVT_FIELD(REALproperty, setter, PropertyRecord, setter),
                      KVT_FIELD(REALproperty, param, PropertyRecord, param),
                      KVT_FIELD(REALproperty, editor, PropertyRecord, editor),
                      KVT_FIELD(REALproperty, enumCount, PropertyRecord, enumCount),
                      KVT_FIELD(REALproperty, enums, PropertyRecord, enums),
                      KVT_FIELD(REALproperty, attributeCount, PropertyRecord, attributeCount),
                      KVT_FIELD(REALproperty, attributes, PropertyRecord, attributes),
                      KVT_FIELD(REALeventDefinition, declaration, EventRecord, declaration),
                      KVT_FIELD(REALeventDefinition, hostData, EventRecord, hostData),
                      KVT_FIELD(REALeventDefinition, attributeCount, EventRecord, attributeCount),
                      KVT_FIELD(REALeventDefinition, attributes, EventRecord, attributes),
                      KVT_FIELD(REALconstantDefinition, declaration, ConstantRecord, declaration),
                      KVT_FIELD(REALconstantDefinition, attributeCount, ConstantRecord,
                                attributeCount),
                      KVT_FIELD(REALconstantDefinition, attributes, ConstantRecord, attributes),
                      KVT_FIELD(REALattributeEntry, name, AttributeRecord, name),
                      KVT_FIELD(REALattributeEntry, value, AttributeRecord, value)));

TEST_F(LeakFreeTest, DirectAccessMarkerIsTheWordTheHostLooksFor) {
  EXPECT_EQ(kDirectAccess, kvthost::kHostMovesField);
  // The marker is stored where a record otherwise holds a function pointer, so it must still be
  // recognised after that conversion. Null must not pass for it, because a null getter is reported
  // as a defect of its own.
  EXPECT_TRUE(IsDirectAccess(AsRecordFunction(kDirectAccess)));
  EXPECT_FALSE(IsDirectAccess(nullptr));
}

}  // namespace
