// How the host reads a declaration: the name a test calls it by, and how each parameter and the
// result travel, which decides the function type the host calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin-host/Declarations.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::LeakFreeTest;

using kvthost::ValueKind;

// One declaration as it is written, with what ParseDeclaration must read from it.
struct DeclarationCase {
  const char* text;
  const char* name;
  // Tells whether parentheses follow the declared name, even empty ones: true for "Beep()", false
  // for "Changed". Those after a result type, as in "Snapshot as LSSharedFileListItemKVT()", do
  // not count; they make the result an array.
  bool hasParameterList;
  std::vector<ValueKind> parameters;
  // None when the declaration names no result type.
  ValueKind result;
};

// gtest uses this to print the parameter, so a failing case shows its declaration.
std::ostream& operator<<(std::ostream& out, const DeclarationCase& c) {
  return out << c.text;
}

// Deriving from LeakFreeTest puts the live counts around each case as well.
class Declarations : public LeakFreeTest, public ::testing::WithParamInterface<DeclarationCase> {};

// The checks are EXPECTs, so a wrong name does not hide a wrong parameter or result in the same
// case.
TEST_P(Declarations, AreReadAsTheHostPassesThem) {
  const kvthost::Declaration read = kvthost::ParseDeclaration(GetParam().text);
  EXPECT_EQ(read.name, GetParam().name);
  EXPECT_EQ(read.hasParameterList, GetParam().hasParameterList);
  EXPECT_EQ(read.parameters, GetParam().parameters);
  EXPECT_EQ(read.result, GetParam().result);
}

constexpr const char* kItem = "LSSharedFileListItemKVT";

// The texts vary what the parser must tolerate: keywords in any letter case, extra spaces, and a
// default value, so "n as integer = 1" is still one Integer. Parentheses after a parameter's name
// make it an Array whatever the element type, as in "items() as string". A class name and variant
// both read as Object, while folderitem has a kind of its own. byref is read for UInt32 but gives
// Unsupported for integer. No name generator is passed, so gtest numbers the cases from 0 in this
// order; a case put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Texts, Declarations,
    ::testing::Values(
        DeclarationCase{"Constructor(type as integer)",
                        "Constructor",
                        true,
                        {ValueKind::Integer},
                        ValueKind::None},
        DeclarationCase{
            "Snapshot as LSSharedFileListItemKVT()", "Snapshot", false, {}, ValueKind::Array},
        DeclarationCase{"Snapshot(byref seed as UInt32) as LSSharedFileListItemKVT()",
                        "Snapshot",
                        true,
                        {ValueKind::UInt32Ref},
                        ValueKind::Array},
        DeclarationCase{"VolumesNetworkVisible as boolean",
                        "VolumesNetworkVisible",
                        false,
                        {},
                        ValueKind::Boolean},
        DeclarationCase{
            "InsertFile(AfterItem as LSSharedFileListItemKVT, DisplayName as string, "
            "Icon as object, file as folderitem) as LSSharedFileListItemKVT",
            "InsertFile",
            true,
            {ValueKind::Object, ValueKind::String, ValueKind::Object, ValueKind::FolderItem},
            ValueKind::Object},
        DeclarationCase{"GetTrueFolderItem(path As String, pathMode As Integer) As FolderItem",
                        "GetTrueFolderItem",
                        true,
                        {ValueKind::String, ValueKind::Integer},
                        ValueKind::FolderItem},
        DeclarationCase{"GetSeedValue as UInt32", "GetSeedValue", false, {}, ValueKind::UInt32},
        DeclarationCase{"RemoveAllItems", "RemoveAllItems", false, {}, ValueKind::None},
        DeclarationCase{"Changed", "Changed", false, {}, ValueKind::None},
        DeclarationCase{"Beep()", "Beep", true, {}, ValueKind::None},
        DeclarationCase{"  Add ( amount As Integer )  AS INTEGER",
                        "Add",
                        true,
                        {ValueKind::Integer},
                        ValueKind::Integer},
        DeclarationCase{"Fill(items() as string, v as variant)",
                        "Fill",
                        true,
                        {ValueKind::Array, ValueKind::Object},
                        ValueKind::None},
        DeclarationCase{
            "Step(n as integer = 1)", "Step", true, {ValueKind::Integer}, ValueKind::None},
        // What this host does not pass is never taken for an object.
        DeclarationCase{"Scale(x as double) as Int32",
                        "Scale",
                        true,
                        {ValueKind::Unsupported},
                        ValueKind::Unsupported},
        DeclarationCase{"Touch(byref n as integer)",
                        "Touch",
                        true,
                        {ValueKind::Unsupported},
                        ValueKind::None}));

// In Accepts the declared kind comes first and the kind of the value passed second; the two are
// not interchangeable.
TEST_F(LeakFreeTest, NullHandleGoesWhereAHandleIsDeclared) {
  // A class name, unlike a built-in type name such as integer, has Object as its kind.
  EXPECT_EQ(kvthost::KindOfType(kItem), ValueKind::Object);
  for (ValueKind handle :
       {ValueKind::String, ValueKind::FolderItem, ValueKind::Object, ValueKind::Array}) {
    EXPECT_TRUE(kvthost::Accepts(handle, ValueKind::NullHandle));
  }
  // An Object may be passed where an Array is declared, yet a String is refused where an Object
  // is, so two handle kinds do not match merely by both being handles.
  EXPECT_TRUE(kvthost::Accepts(ValueKind::Array, ValueKind::Object));
  EXPECT_FALSE(kvthost::Accepts(ValueKind::Object, ValueKind::String));
  // Numbers take no null handle, and an Integer is not taken for a UInt32 either.
  EXPECT_FALSE(kvthost::Accepts(ValueKind::Integer, ValueKind::NullHandle));
  EXPECT_FALSE(kvthost::Accepts(ValueKind::UInt32, ValueKind::Integer));
}

}  // namespace
