// The host function table: which entry each wrapper asks for, and when it asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>

#include "plugin/HostEntries.h"
#include "plugin/HostFunctions.h"
#include "plugin/PluginMain.h"
#include "standin-host/Host.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::LeakFreeTest;

// Hands the wrappers the stand-in host's resolver.
class HostFunctions : public LeakFreeTest {
 protected:
  // The wrappers need only the resolver. The entry point is not run: it would already have bound
  // the entries its registration uses.
  void SetUp() override {
    // The base set-up comes first, and the resolver must be in place before any wrapper is called.
    LeakFreeTest::SetUp();
    gResolver = &kvthost::Resolve;
  }
};

// One wrapper and the entry it depends on. The name is used twice, to withhold the entry and to
// build the expected log, so it must be spelled exactly as the wrapper asks for it.
struct WrapperCase {
  const char* entryName;
  std::function<bool()> callGivesEmpty;  // calls the wrapper; true when it gave its empty result
  // The case's name where two wrappers ask for one entry, so that each test has a name of its own.
  const char* wrapperName = nullptr;
};

std::ostream& operator<<(std::ostream& out, const WrapperCase& c) {
  // The wrapper's own name wins where one is given; the other cases print the entry's name.
  return out << (c.wrapperName != nullptr ? c.wrapperName : c.entryName);
}

class MissingEntry : public HostFunctions, public ::testing::WithParamInterface<WrapperCase> {};

// The log is compared as a whole: two look-ups and nothing else. A second look-up shows that a
// wrapper does not remember a missing entry, and the absence of other lines shows that it called
// nothing in its place.
TEST_P(MissingEntry, AsksForItsNameCallsNothingAndAsksAgain) {
  kvthost::Omit(GetParam().entryName);
  EXPECT_TRUE(GetParam().callGivesEmpty());
  EXPECT_TRUE(GetParam().callGivesEmpty());
  EXPECT_EQ(kvthost::Log(),
            (std::vector<std::string>{std::string("resolve ") + GetParam().entryName,
                                      std::string("resolve ") + GetParam().entryName}));
}

// Made-up addresses that point to nothing and must never be read. They are not null, so a wrapper
// cannot return early for a null argument, and they differ, so a mix-up would show.
auto* const kObject = reinterpret_cast<REALobjectStruct*>(0x10);
auto* const kString = reinterpret_cast<REALstringStruct*>(0x20);
auto* const kFolder = reinterpret_cast<REALfolderItemStruct*>(0x30);

// A wrapper with a result is checked for its empty one: null, 0 or false. A wrapper without a
// result has nothing to check, so its function returns true once the call has come back, and the
// log carries the proof.
const WrapperCase kWrapperCases[] = {
    WrapperCase{"PluginRegisterClass",
                [] {
                  REALRegisterClass(nullptr);
                  return true;
                }},
    WrapperCase{"PluginNewInstance", [] { return REALnewInstance("X") == nullptr; }},
    WrapperCase{"REALUnlockObject",
                [] {
                  REALUnlockObject(kObject);
                  return true;
                }},
    WrapperCase{"GetEventInstance", [] { return REALGetEventInstance(kObject, 1) == nullptr; }},
    WrapperCase{"REALGetPropValueString",
                [] {
                  // The variable starts out null, and the result 0 tells the caller that no value
                  // was put there.
                  REALstringStruct* value = nullptr;
                  return REALGetPropValueString(kObject, "NativePath", &value) == 0;
                }},
    WrapperCase{"REALSetPropValueString",
                [] {
                  REALSetPropValueString(kObject, "Message", kString);
                  return true;
                }},
    WrapperCase{"REALSetPropValueInteger",
                [] {
                  REALSetPropValueInteger(kObject, "ErrorNumber", 0);
                  return true;
                }},
    WrapperCase{"RuntimeRaiseException",
                [] {
                  REALRaiseException(kObject);
                  return true;
                }},
    WrapperCase{"RuntimeArrayCreateSingleDimBoundedArray",
                [] { return REALCreateArray(4, -1) == nullptr; }},
    WrapperCase{"PluginObjectArrayInsertProc",
                [] { return REALInsertArrayValueObject(kObject) == nullptr; }},
    WrapperCase{"REALFSRefFromFolderItem",
                [] {
                  FSRef ref{};
                  return !REALFSRefFromFolderItem(kFolder, &ref, nullptr);
                }},
    WrapperCase{"REALFolderItemFromParentFSRef",
                [] {
                  // Both structs are cleared and name nothing, which does no harm, as the withheld
                  // entry is never reached.
                  FSRef parent{};
                  HFSUniStr255 name{};
                  return REALFolderItemFromParentFSRef(&parent, &name) == nullptr;
                }},
    WrapperCase{"REALBuildString", [] { return originalREALBuildString("a", 1) == nullptr; }},
    WrapperCase{"REALBuildStringWithEncoding",
                [] { return REALBuildStringWithEncoding("a", 1, 0x08000100) == nullptr; }},
    WrapperCase{"REALSetStringEncoding",
                [] {
                  REALSetStringEncoding(kString, 0x0600);
                  return true;
                }},
    WrapperCase{"REALConvertString",
                [] { return REALConvertString(kString, 0x08000100) == nullptr; }},
    WrapperCase{"REALGetStringEncoding", [] { return REALGetStringEncoding(kString) == 0; }},
    WrapperCase{"REALLockString", [] { return !REALLockString(kString); }},
    WrapperCase{"REALUnlockString",
                [] {
                  REALUnlockString(kString);
                  return true;
                }},
    WrapperCase{"REALGetStringCFString",
                [] { return REALCopyStringCFString(kString, 0) == nullptr; },
                "REALCopyStringCFString"},
    WrapperCase{"REALGetStringCFString",
                [] { return REALGetStringCFString(kString, 0) == nullptr; }},
    WrapperCase{"REALLoadGlobalMethod",
                [] { return REALLoadFrameworkMethod(nullptr, "Beep") == nullptr; }},
    WrapperCase{"pluginObjectType", [] { return REALGetClassRef("IconKVT") == nullptr; }},
    WrapperCase{"RuntimeObjectIsa",
                [] { return !REALObjectIsA(kObject, reinterpret_cast<REALclassRef>(0x40)); }},
};

INSTANTIATE_TEST_SUITE_P(EveryWrapper, MissingEntry, ::testing::ValuesIn(kWrapperCases));

// An entry added to the list later gets its row above. The two the entry point asks for itself
// have no wrapper, and the wrapper of "StringGetCString" also loads LenB: the tests of the string
// contents below leave it out.
TEST(WrapperCases, CoverEveryEntryOfTheList) {
  for (const char* name : hostentry::kEntryNames) {
    // Held as a std::string so that the comparisons below compare text and not addresses.
    const std::string entry = name;
    if (entry == hostentry::REALGetRBVersion::kName ||
        entry == hostentry::RegisterPluginVersion::kName ||
        entry == hostentry::StringGetCString::kName) {
      continue;
    }
    // The search runs from the list to the table, so an entry without a row fails the test by
    // name. A row for a name outside the list is not looked for.
    EXPECT_TRUE(std::any_of(std::begin(kWrapperCases), std::end(kWrapperCases),
                            [&](const WrapperCase& c) { return entry == c.entryName; }))
        << entry << " has no case in kWrapperCases";
  }
}

// The class look-ups count only when the host offers both; the one left out is asked for again.
class WithoutClassLookup : public HostFunctions,
                           public ::testing::WithParamInterface<const char*> {};

// One of the two entries is withheld in each case. Asking twice gives 2 requests for it, so a
// host's no is not kept. No entry is called: the answer rests on the look-ups alone.
TEST_P(WithoutClassLookup, TheHostCannotTellClasses) {
  kvthost::Omit(GetParam());
  EXPECT_FALSE(REALCanTellClasses());
  EXPECT_FALSE(REALCanTellClasses());
  EXPECT_EQ(kvthost::Requests(GetParam()), 2);
  EXPECT_EQ(kvthost::TotalCalls(), 0);
}

INSTANTIATE_TEST_SUITE_P(EitherEntry, WithoutClassLookup,
                         ::testing::Values("pluginObjectType", "RuntimeObjectIsa"));

// Once found, both entries are kept: the second question adds no request, so each count stays at
// 1.
TEST_F(HostFunctions, AHostWithBothClassLookupsCanTellClasses) {
  EXPECT_TRUE(REALCanTellClasses());
  EXPECT_TRUE(REALCanTellClasses());
  EXPECT_EQ(kvthost::Requests("pluginObjectType"), 1);
  EXPECT_EQ(kvthost::Requests("RuntimeObjectIsa"), 1);
  EXPECT_EQ(kvthost::TotalCalls(), 0);
}

// A test entry that counts its calls and shows that arguments arrive unchanged.
int gEventCalls = 0;
// Never called; only its address matters, as the answer EventInstance gives.
void Handler(REALobjectStruct*) {}
// Answers the handler only for the object and identifier the test passes, so getting &Handler back
// proves that both arguments arrived as they were given.
REALEventHandler EventInstance(REALobjectStruct* object, uintptr_t identifier) {
  ++gEventCalls;
  return object == kObject && identifier == 0xABCDu ? &Handler : nullptr;
}

// The first call finds no entry, answers null and leaves gEventCalls at 0. The second call asks
// again, finds the entry and calls it; the third uses the address kept from the second. That makes
// 2 requests in all, and 2 calls.
TEST_F(HostFunctions, EntryOfferedFromItsSecondRequest) {
  kvthost::AddEntry("GetEventInstance", reinterpret_cast<void*>(&EventInstance));
  kvthost::OfferFrom("GetEventInstance", 2);

  EXPECT_EQ(REALGetEventInstance(kObject, 0xABCD), nullptr);
  EXPECT_EQ(gEventCalls, 0);
  EXPECT_EQ(REALGetEventInstance(kObject, 0xABCD), &Handler);
  EXPECT_EQ(gEventCalls, 1);
  EXPECT_EQ(REALGetEventInstance(kObject, 0xABCD), &Handler);
  EXPECT_EQ(gEventCalls, 2);
  EXPECT_EQ(kvthost::Requests("GetEventInstance"), 2);
}

// Checks that the flag arrives as 0. It answers null, so the test has no CFString to release.
CFStringRef CopyCFString(REALstringStruct*, int32_t flag) {
  EXPECT_EQ(flag, 0);
  return nullptr;
}

// Both wrappers ask for the same entry, yet the second one's first call raises the count from 1 to
// 2, so it does not use what the first one found. After that each has its own copy, and the count
// stays at 2.
TEST_F(HostFunctions, BothCFStringWrappersKeepCachesOfTheirOwn) {
  kvthost::AddEntry("REALGetStringCFString", reinterpret_cast<void*>(&CopyCFString));
  REALCopyStringCFString(kString, 0);
  EXPECT_EQ(kvthost::Requests("REALGetStringCFString"), 1);
  REALGetStringCFString(kString, 0);
  EXPECT_EQ(kvthost::Requests("REALGetStringCFString"), 2);
  REALCopyStringCFString(kString, 0);
  REALGetStringCFString(kString, 0);
  EXPECT_EQ(kvthost::Requests("REALGetStringCFString"), 2);
}

// The tests compare the pointer itself with this array, so they also show that the wrapper hands
// on the entry's bytes and not a copy.
const char kBytes[] = "hello";
// The length matches the five bytes of kBytes. Any other string gets -1, so a wrong argument would
// show in the length.
int64_t LenB(REALstringStruct* s) {
  return s == kString ? 5 : -1;
}
const char* CString(REALstringStruct* s) {
  return s == kString ? kBytes : nullptr;
}
constexpr const char* kLenB = "LenB( s as string ) as integer";

TEST_F(HostFunctions, StringContentsFromBothCaches) {
  kvthost::AddGlobalMethod(kLenB, reinterpret_cast<void*>(&LenB));
  kvthost::AddEntry("StringGetCString", reinterpret_cast<void*>(&CString));
  // The first round fills both caches and the second lives on them, hence one request for the
  // bytes entry and one call of the loader for two rounds.
  for (int i = 0; i < 2; ++i) {
    // Starts at -1, a value no check expects, so a wrapper that left the length unset would be
    // noticed.
    int64_t length = -1;
    EXPECT_EQ(REALGetStringContents(kString, &length), kBytes);
    EXPECT_EQ(length, 5);
  }
  EXPECT_EQ(kvthost::Requests("StringGetCString"), 1);
  EXPECT_EQ(kvthost::Calls("REALLoadGlobalMethod"), 1);
}

// The two halves of the wrapper are independent: null bytes still come with the length 5. The
// length method is loaded once and kept, while the missing bytes entry is asked for on both calls.
TEST_F(HostFunctions, LengthKnownWithoutStringGetCString) {
  kvthost::AddGlobalMethod(kLenB, reinterpret_cast<void*>(&LenB));
  kvthost::Omit("StringGetCString");
  int64_t length = -1;
  EXPECT_EQ(REALGetStringContents(kString, &length), nullptr);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(REALGetStringContents(kString, &length), nullptr);
  EXPECT_EQ(kvthost::Requests("StringGetCString"), 2);
  EXPECT_EQ(kvthost::Calls("REALLoadGlobalMethod"), 1);
}

// The reverse of the test above: the bytes come back, and the length is set to 0 instead of being
// left at -1. The method that was not found is not remembered as missing, so the second call goes
// to the loader again.
TEST_F(HostFunctions, BytesWithoutLengthMethodCountZeroAndAskAgain) {
  kvthost::AddGlobalMethod(kLenB, nullptr);  // the host offers LenB by default
  kvthost::AddEntry("StringGetCString", reinterpret_cast<void*>(&CString));
  int64_t length = -1;
  EXPECT_EQ(REALGetStringContents(kString, &length), kBytes);
  EXPECT_EQ(length, 0);
  REALGetStringContents(kString, &length);
  EXPECT_EQ(kvthost::Calls("REALLoadGlobalMethod"), 2);
  // The bytes entry is asked for before the length method is loaded.
  std::vector<std::string> log = kvthost::Log();
  // An ASSERT, because the lines below index into the log and would read past its end if it were
  // shorter.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "resolve StringGetCString");
  EXPECT_EQ(log[1], "resolve REALLoadGlobalMethod");
}

// The tests compare only the address of this function and never call it.
REALfolderItemStruct* TrueFolderItem(REALstringStruct*, int64_t) {
  return kFolder;
}
constexpr const char* kGetTrueFolderItem =
    "GetTrueFolderItem(path As String, pathMode As Integer) As FolderItem";

// Unlike LenB, a miss is final here: doneGetTrueFolderItem is set even when nothing was found. The
// method added afterwards is therefore not seen, and the loader has been called only once.
TEST_F(HostFunctions, GetTrueFolderItemMissingIsLookedUpOnce) {
  kvthost::RemoveGlobalMethod(kGetTrueFolderItem);
  EXPECT_EQ(FindGetTrueFolderItem(), nullptr);
  EXPECT_TRUE(doneGetTrueFolderItem);
  kvthost::AddGlobalMethod(kGetTrueFolderItem, reinterpret_cast<void*>(&TrueFolderItem));
  EXPECT_EQ(FindGetTrueFolderItem(), nullptr) << "a method the host lacked is not looked up again";
  EXPECT_EQ(kvthost::Calls("REALLoadGlobalMethod"), 1);
}

// The second call answers from the kept pointer, so the loader is called once for both.
TEST_F(HostFunctions, GetTrueFolderItemFoundIsKept) {
  kvthost::AddGlobalMethod(kGetTrueFolderItem, reinterpret_cast<void*>(&TrueFolderItem));
  EXPECT_EQ(FindGetTrueFolderItem(), &TrueFolderItem);
  EXPECT_EQ(FindGetTrueFolderItem(), &TrueFolderItem);
  EXPECT_EQ(kvthost::Calls("REALLoadGlobalMethod"), 1);
}

// A missing loader settles the matter as well: one request for two calls, where the wrappers in
// the table above ask anew each time.
TEST_F(HostFunctions, GetTrueFolderItemWithoutLoaderIsNotTriedAgain) {
  kvthost::Omit("REALLoadGlobalMethod");
  EXPECT_EQ(FindGetTrueFolderItem(), nullptr);
  EXPECT_EQ(FindGetTrueFolderItem(), nullptr);
  EXPECT_EQ(kvthost::Requests("REALLoadGlobalMethod"), 1);
}

}  // namespace
