// The shared file lists: opening by list type, entries in order, re-insertion, removal, seeds,
// properties, identifiers, icons, resolution, and the calls tests can make fail.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>
#include <KVTPlatformTesting.h>

#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/platform/Support.h"
#include "tests/support/CaseName.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::LeakFreeTest;
using kvttest::Str;
using kvttest::Text;

using Item = CF<LSSharedFileListItemRef>;

// Exercises the shared file list calls through fixtures that open a list before the test body and
// let it go afterwards. A test changes the list with Insert, InsertFile or the service calls
// themselves, then reads it back through Order, which joins the display names of a fresh snapshot,
// and through Seed, which tells whether a refused call left the list alone. Suites that run over
// several list types carry a number from 0 to 6 that ListType turns into the type's key. The tests
// count on the six lists that take entries being empty at the start.
CFStringRef ListType(int index) {
  // The table is filled at the call, so the keys are read when a test runs and not when its
  // parameters are built. The order matters: 0 is kVolumes, and ListOrder picks its lists as 1 and
  // 3. The index must lie from 0 to 6.
  CFStringRef types[] = {
      kLSSharedFileListFavoriteVolumes,        kLSSharedFileListFavoriteItems,
      kLSSharedFileListRecentApplicationItems, kLSSharedFileListRecentDocumentItems,
      kLSSharedFileListRecentServerItems,      kLSSharedFileListSessionLoginItems,
      kLSSharedFileListGlobalLoginItems};
  return types[index];
}

class SharedFileList : public LeakFreeTest {
 protected:
  // The base is set up before the list is opened, and TearDown goes the other way round, so the
  // fixture holds no list of its own outside the span the base covers.
  void SetUp() override {
    LeakFreeTest::SetUp();
    list.reset(LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use list
    // without checking it for null again.
    ASSERT_TRUE(list);
  }
  void TearDown() override {
    // Released here and not by the member's destructor, which would run only after the base's
    // TearDown.
    list.reset();
    LeakFreeTest::TearDown();
  }

  // Inserts http://example.com/<name>, with no name or icon of its own.
  LSSharedFileListItemRef Insert(const std::string& name,
                                 LSSharedFileListItemRef after = kLSSharedFileListItemLast,
                                 CFStringRef displayName = nullptr, IconRef icon = nullptr) {
    // The last path component becomes the display name when none is given, so an entry inserted as
    // "a" shows as "a" in Order. The URL is released on return. The item comes back with a
    // reference the caller owns, which is why callers wrap it in Item.
    CF<CFURLRef> url(CFURLCreateWithString(nullptr, Str("http://example.com/" + name), nullptr));
    return LSSharedFileListInsertItemURL(list.get(), after, displayName, icon, url.get(), nullptr,
                                         nullptr);
  }
  LSSharedFileListItemRef InsertFile(const std::string& path,
                                     LSSharedFileListItemRef after = kLSSharedFileListItemLast) {
    FSRef ref;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that gives a result. The path must name a file that exists.
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
    return LSSharedFileListInsertItemFSRef(list.get(), after, nullptr, nullptr, &ref, nullptr,
                                           nullptr);
  }
  // The display names of the entries, in order, joined by blanks.
  std::string Order(LSSharedFileListRef of = nullptr) {
    // With no argument the fixture's own list is read. The snapshot holds its items, so the
    // pointers borrowed from it below stay valid until the function returns.
    CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(of ? of : list.get(), nullptr));
    std::string out;
    for (CFIndex i = 0; i < CFArrayGetCount(snapshot.get()); ++i) {
      auto item = static_cast<LSSharedFileListItemRef>(
          const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), i)));
      CF<CFStringRef> name(LSSharedFileListItemCopyDisplayName(item));
      // The blank goes in only once something has been written: "a" then "b" gives "a b", and an
      // empty list gives "". A name that holds a blank cannot be told from two names, so tests on
      // order use names without one.
      out += (out.empty() ? "" : " ") + Text(name.get());
    }
    return out;
  }
  UInt32 Seed() { return LSSharedFileListGetSeedValue(list.get()); }

  // The reference the tests work on. ListOrder replaces it in its own SetUp with a list of another
  // type, and TearDown then releases whichever is there.
  CF<LSSharedFileListRef> list;
};

// ---- Opening

class OpenByType : public LeakFreeTest, public ::testing::WithParamInterface<int> {};

// The volumes (type 0) are the system's mounts: they take no entry, and are never empty.
constexpr int kVolumes = 0;

// Counts through a snapshot of its own, so the result is the list as it stands at the call.
CFIndex Count(LSSharedFileListRef list) {
  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list, nullptr));
  return CFArrayGetCount(snapshot.get());
}

// An entry is inserted through one reference and looked for through a second on the same type,
// then through a third made from a copied key, while the counts of the other six types must stay
// as they were.
TEST_P(OpenByType, EveryReferenceOnOneTypeSeesTheSameEntries) {
  CF<LSSharedFileListRef> a(LSSharedFileListCreate(nullptr, ListType(GetParam()), nullptr));
  CF<LSSharedFileListRef> b(LSSharedFileListCreate(nullptr, ListType(GetParam()), nullptr));
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(CFGetTypeID(a.get()), LSSharedFileListGetTypeID());
  // Counted before the insertion and compared afterwards. Zero cannot be assumed for the other
  // types, since the volumes list has entries of its own.
  CFIndex others[7];
  for (int other = 0; other < 7; ++other) {
    CF<LSSharedFileListRef> o(LSSharedFileListCreate(nullptr, ListType(other), nullptr));
    others[other] = Count(o.get());
  }
  CF<CFURLRef> url(CFURLCreateWithString(nullptr, CFSTR("afp://server/share"), nullptr));
  Item item(LSSharedFileListInsertItemURL(a.get(), kLSSharedFileListItemLast, nullptr, nullptr,
                                          url.get(), nullptr, nullptr));
  CF<CFArrayRef> seen(LSSharedFileListCopySnapshot(b.get(), nullptr));
  // For the volumes the insertion is refused, so the test can only check that both references show
  // the same entries and that there are some.
  if (GetParam() == kVolumes) {
    EXPECT_FALSE(item);
    CF<CFArrayRef> mine(LSSharedFileListCopySnapshot(a.get(), nullptr));
    EXPECT_GT(CFArrayGetCount(seen.get()), 0);
    EXPECT_TRUE(CFEqual(mine.get(), seen.get()));
  } else {
    ASSERT_TRUE(item);
    // Exactly one entry, so the list was empty before the insertion.
    ASSERT_EQ(CFArrayGetCount(seen.get()), 1);
    // The same object and not merely an equal one: references on one type within the process share
    // their items.
    EXPECT_EQ(CFArrayGetValueAtIndex(seen.get(), 0), item.get());
  }
  // A key made apart from the constant names the same list type.
  CF<LSSharedFileListRef> c(
      LSSharedFileListCreate(nullptr, Str(Text(ListType(GetParam()))), nullptr));
  // The snapshot in seen was taken after the insertion, so the count expected is 1 for types 1 to
  // 6 and the number of volumes for type 0.
  EXPECT_EQ(Count(c.get()), CFArrayGetCount(seen.get()));
  // The other list types do not see it.
  for (int other = 0; other < 7; ++other) {
    // The type under test is left out because its own count has changed: for types 1 to 6 it went
    // from 0 to 1.
    if (other == GetParam()) continue;
    CF<LSSharedFileListRef> o(LSSharedFileListCreate(nullptr, ListType(other), nullptr));
    EXPECT_EQ(Count(o.get()), others[other]) << other;
  }
}

// Range leaves out its end, so this runs types 0 to 6. A type added to ListType also needs this
// range, the one of ListProperties with its remainder by 7, and the array and loops of the test
// above to grow.
INSTANTIATE_TEST_SUITE_P(SevenTypes, OpenByType, ::testing::Range(0, 7));

using Opening = LeakFreeTest;

TEST_F(Opening, AnUnknownTypeGivesNoList) {
  EXPECT_EQ(LSSharedFileListCreate(nullptr, CFSTR("com.example.NoSuchList"), nullptr), nullptr);
}

// ---- Positions

enum class After { BeforeFirst, Last, First, Second };

// The place is an enum and not an item, because the entries it refers to exist only once the test
// has inserted them. The same order is expected after an insertion at that place and after a move
// to it.
struct Position {
  const char* name;
  After after;
  const char* order;
};

using kvttest::operator<<;

class InsertPosition : public SharedFileList, public ::testing::WithParamInterface<Position> {};

TEST_P(InsertPosition, PutsTheEntryAfterTheGivenItem) {
  Item a(Insert("a"));
  Item b(Insert("b"));
  // Turns the enum into a sentinel or into one of the two entries just made. The pointers are
  // borrowed from a and b, which outlive their use here.
  LSSharedFileListItemRef after = GetParam().after == After::BeforeFirst
                                      ? kLSSharedFileListItemBeforeFirst
                                  : GetParam().after == After::Last  ? kLSSharedFileListItemLast
                                  : GetParam().after == After::First ? a.get()
                                                                     : b.get();
  Item c(Insert("c", after));
  ASSERT_TRUE(c);
  EXPECT_EQ(Order(), GetParam().order);

  // Moving goes by the same positions: the entry taken from the start lands where it was inserted.
  ASSERT_EQ(LSSharedFileListItemRemove(list.get(), c.get()), noErr);
  // A removed item cannot be used again, so a new entry is made at the start to be moved. For
  // after_first the list goes from "c a b" to "a c b", the same order the insertion gave. For
  // before_first the move leaves it where it is.
  c.reset(Insert("c", kLSSharedFileListItemBeforeFirst));
  ASSERT_EQ(LSSharedFileListItemMove(list.get(), c.get(), after), noErr);
  EXPECT_EQ(Order(), GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(Positions, InsertPosition,
                         ::testing::Values(Position{"before_first", After::BeforeFirst, "c a b"},
                                           Position{"last", After::Last, "a b c"},
                                           Position{"after_first", After::First, "a c b"},
                                           Position{"after_second", After::Second, "a b c"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two items that cannot serve as a place are tried: one removed from this list and one that
// belongs to another list. An insertion answers null and a move fnfErr, and neither leaves a trace
// in the order or the seed.
TEST_F(SharedFileList, NoPositionInThisListGivesNoEntry) {
  Item a(Insert("a"));
  Item removed(Insert("removed"));
  ASSERT_EQ(LSSharedFileListItemRemove(list.get(), removed.get()), noErr);
  CF<LSSharedFileListRef> other(
      LSSharedFileListCreate(nullptr, kLSSharedFileListRecentDocumentItems, nullptr));
  CF<CFURLRef> url(CFURLCreateWithString(nullptr, CFSTR("http://example.com/x"), nullptr));
  Item elsewhere(LSSharedFileListInsertItemURL(other.get(), kLSSharedFileListItemLast, nullptr,
                                               nullptr, url.get(), nullptr, nullptr));
  // Read after the preparations, because the insertions and the removal above raise the seed
  // themselves.
  UInt32 seed = Seed();
  for (LSSharedFileListItemRef after : {removed.get(), elsewhere.get()}) {
    EXPECT_EQ(Insert("b", after), nullptr);
    EXPECT_EQ(LSSharedFileListItemMove(list.get(), a.get(), after), fnfErr);
  }
  EXPECT_EQ(Order(), "a");
  EXPECT_EQ(Seed(), seed);
}

TEST_F(SharedFileList, AMissingFileGivesNoEntry) {
  kvttest::TempDir dir;
  std::string path = dir.File("gone");
  FSRef ref;
  // The reference has to be made while the file is there. The file is deleted afterwards, so the
  // insertion meets a reference that was good once and now leads nowhere.
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(LSSharedFileListInsertItemFSRef(list.get(), kLSSharedFileListItemLast, nullptr, nullptr,
                                            &ref, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(Order(), "");
}

// ---- Re-insertion

TEST_F(SharedFileList, InsertingWhatTheListHoldsMovesAndUpdatesThatEntry) {
  Item a(Insert("a"));
  Item b(Insert("b"));
  Item c(Insert("c"));
  // Kept as a plain number, to show below that the entry was moved and updated and not replaced by
  // a new one.
  UInt32 id = LSSharedFileListItemGetID(a.get());
  IconRef icon = kvtplatform::NewIcon();
  // Placed after c, the entry goes from the start to the end: "a b c" becomes "b c renamed". The
  // URL alone decides that it is the same entry, and the name and icon given replace the old ones.
  Item again(Insert("a", c.get(), CFSTR("renamed"), icon));
  EXPECT_EQ(again.get(), a.get());
  EXPECT_EQ(LSSharedFileListItemGetID(again.get()), id);
  EXPECT_EQ(Order(), "b c renamed");
  IconRef copied = LSSharedFileListItemCopyIconRef(a.get());
  EXPECT_EQ(copied, icon);
  ReleaseIconRef(copied);
  // Gives up the test's own reference. The entry still holds the icon, so the address stays good
  // for the comparison after the next insertion.
  ReleaseIconRef(icon);

  // Without a name or icon of its own, it keeps the ones it has.
  Item third(Insert("a", kLSSharedFileListItemBeforeFirst));
  EXPECT_EQ(Order(), "renamed b c");
  copied = LSSharedFileListItemCopyIconRef(a.get());
  EXPECT_EQ(copied, icon);
  ReleaseIconRef(copied);
}

// Moves and re-insertions that take an entry out and put it back elsewhere, each from one end of
// the list to the other and to its neighbours' places, on the one-file stores: every entry keeps
// its item and identifier, and the list is in the order asked for (the test build also reads the
// store afresh after each change and stops where it differs).
class ListOrder : public SharedFileList, public ::testing::WithParamInterface<int> {
 protected:
  // The base opens the favorite items first, and reset then lets that list go in favour of the one
  // the parameter names. The new list needs its own null check, since the base's covered the other
  // one.
  void SetUp() override {
    SharedFileList::SetUp();
    list.reset(LSSharedFileListCreate(nullptr, ListType(GetParam()), nullptr));
    ASSERT_TRUE(list);
  }
};

TEST_P(ListOrder, FollowsEveryMoveAndReinsertion) {
  // The four Items hold their entries for the whole test, so the plain pointers taken from them on
  // the next line stay valid in the steps. Note that id is the item of entry "d", while ids below
  // holds identifiers.
  Item ia(Insert("a")), ib(Insert("b")), ic(Insert("c")), id(Insert("d"));
  LSSharedFileListItemRef a = ia.get(), b = ib.get(), c = ic.get(), d = id.get();
  ASSERT_TRUE(a && b && c && d);
  const std::vector<LSSharedFileListItemRef> items{a, b, c, d};
  std::vector<UInt32> ids;
  ids.reserve(items.size());
  for (LSSharedFileListItemRef item : items) ids.push_back(LSSharedFileListItemGetID(item));
  struct Step {
    std::function<bool()> make;
    const char* order;
  };
  // Returns a function that makes the move when it is called. Building the table of steps
  // therefore changes nothing, and the item and the place are copied into the function.
  const auto move = [&](LSSharedFileListItemRef item, LSSharedFileListItemRef after) {
    return
        [this, item, after] { return LSSharedFileListItemMove(list.get(), item, after) == noErr; };
  };
  // The step succeeds when the insertion answers the very item expected, which shows that the
  // entry was found again and not added a second time. A null name leaves the entry the name it
  // has.
  const auto again = [&](const char* name, LSSharedFileListItemRef after, CFStringRef shown,
                         LSSharedFileListItemRef expected) {
    return [this, name, after, shown, expected] {
      Item put(Insert(name, after, shown));
      return put.get() == expected;
    };
  };
  // Each order is the outcome of all the steps before it, so a step cannot be taken out or moved
  // without working out the later ones again. For example "a b c d" with a moved after b gives "b
  // a c d", and d then moved after b gives "b d a c".
  const Step steps[] = {
      {move(a, kLSSharedFileListItemLast), "b c d a"},
      {move(a, kLSSharedFileListItemBeforeFirst), "a b c d"},
      {move(a, b), "b a c d"},                    // after the entry that followed it
      {move(a, b), "b a c d"},                    // where it is already
      {move(d, b), "b d a c"},                    // from the end to the second place
      {move(b, c), "d a c b"},                    // from the start to the end, after the last
      {move(c, c), "d a c b"},                    // after itself: it stays
      {again("c", c, CFSTR("C"), c), "d a C b"},  // after itself, renamed: it stays, renamed
      {again("d", b, nullptr, d), "a C b d"},     // from the start, after the last
      {again("b", kLSSharedFileListItemBeforeFirst, nullptr, b), "b a C d"},
  };
  // A step that fails ends the test, since the later ones build on it. A wrong order is only
  // noted, with the step's index to find it by.
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    ASSERT_TRUE(steps[i].make()) << "step " << i;
    EXPECT_EQ(Order(), steps[i].order) << "step " << i;
  }
  for (size_t i = 0; i < items.size(); ++i)
    EXPECT_EQ(LSSharedFileListItemGetID(items[i]), ids[i]) << i;
}

// These numbers index ListType: 1 is the favorite items, 3 the recent documents. GoogleTest needs
// names that are unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(OneFileStores, ListOrder, ::testing::Values(1, 3), [](const auto& info) {
  return info.param == 1 ? std::string("favorite_items") : std::string("recent_documents");
});

TEST_F(SharedFileList, AFileIsOneEntryWhetherGivenByReferenceOrByURL) {
  kvttest::TempDir dir;
  std::string path = dir.File("doc.txt");
  Item byRef(InsertFile(path));
  CF<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, Str(path), kCFURLPOSIXPathStyle, false));
  Item byURL(LSSharedFileListInsertItemURL(list.get(), kLSSharedFileListItemLast, nullptr, nullptr,
                                           url.get(), nullptr, nullptr));
  // Both insertions answer the same item, so the second only moved the entry to the end, where it
  // already was. Each answer carries a reference of its own, and the two Items release them
  // separately.
  EXPECT_EQ(byURL.get(), byRef.get());
  EXPECT_EQ(Order(), "doc.txt");
}

// ---- Removal

struct Use {
  // The function answers true when its call fails in the way proper to it: with fnfErr where the
  // call gives a status, with null where it gives an object.
  const char* name;
  std::function<bool(LSSharedFileListRef, LSSharedFileListItemRef)> fails;
};

class RemovedItem : public SharedFileList, public ::testing::WithParamInterface<Use> {};

// One item is removed alone while the list still holds the other, and the second goes when the
// list is emptied. Both are still held by the test, so the calls get live objects that are no
// longer entries.
TEST_P(RemovedItem, FailsEveryLaterCall) {
  Item item(Insert("a"));
  Item other(Insert("b"));
  ASSERT_EQ(LSSharedFileListItemRemove(list.get(), item.get()), noErr);
  EXPECT_TRUE(GetParam().fails(list.get(), item.get()));
  // An emptied list's items fail the same way.
  ASSERT_EQ(LSSharedFileListRemoveAllItems(list.get()), noErr);
  EXPECT_TRUE(GetParam().fails(list.get(), other.get()));
  EXPECT_EQ(Order(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RemovedItem,
    ::testing::Values(
        Use{"Remove",
            [](auto list, auto item) { return LSSharedFileListItemRemove(list, item) == fnfErr; }},
        Use{"Move",
            [](auto list, auto item) {
              return LSSharedFileListItemMove(list, item, kLSSharedFileListItemLast) == fnfErr;
            }},
        Use{"Resolve",
            [](auto, auto item) {
              // Starts as null and must still be null afterwards, so the case also checks that a
              // failed call hands out no URL.
              CFURLRef url = nullptr;
              return LSSharedFileListItemResolve(item, 0, &url, nullptr) == fnfErr &&
                     url == nullptr;
            }},
        Use{"SetProperty",
            [](auto, auto item) {
              return LSSharedFileListItemSetProperty(item, kLSSharedFileListItemHidden,
                                                     kCFBooleanTrue) == fnfErr;
            }},
        Use{"CopyProperty",
            [](auto, auto item) {
              return LSSharedFileListItemCopyProperty(item, kLSSharedFileListItemHidden) == nullptr;
            }},
        Use{"CopyDisplayName",
            [](auto, auto item) { return LSSharedFileListItemCopyDisplayName(item) == nullptr; }},
        Use{"CopyIconRef",
            [](auto, auto item) { return LSSharedFileListItemCopyIconRef(item) == nullptr; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SharedFileList, ARemovedItemKeepsItsIdentifierAndLivesWhileHeld) {
  Item item(Insert("a"));
  UInt32 id = LSSharedFileListItemGetID(item.get());
  // Removal drops the list's reference, so the count goes from 2 to 1 and the object lives on
  // through the test's own. The identifier can still be read from it, unlike the name, icon and
  // properties.
  EXPECT_EQ(CFGetRetainCount(item.get()), 2);  // the list's and ours
  ASSERT_EQ(LSSharedFileListItemRemove(list.get(), item.get()), noErr);
  EXPECT_EQ(CFGetRetainCount(item.get()), 1);
  EXPECT_EQ(LSSharedFileListItemGetID(item.get()), id);
}

// The two sentinels name places and not entries. Calls that need an entry answer paramErr for
// them, where a removed item gets fnfErr, and their identifier is 0, which no entry is given.
TEST_F(SharedFileList, SentinelsAreNoEntries) {
  Item a(Insert("a"));
  for (LSSharedFileListItemRef sentinel :
       {kLSSharedFileListItemBeforeFirst, kLSSharedFileListItemLast}) {
    EXPECT_EQ(LSSharedFileListItemRemove(list.get(), sentinel), paramErr);
    EXPECT_EQ(LSSharedFileListItemMove(list.get(), sentinel, a.get()), paramErr);
    EXPECT_EQ(LSSharedFileListItemResolve(sentinel, 0, nullptr, nullptr), paramErr);
    EXPECT_EQ(LSSharedFileListItemGetID(sentinel), 0u);
    EXPECT_EQ(LSSharedFileListItemCopyDisplayName(sentinel), nullptr);
    // They have the type of real items, so a check of the type alone cannot tell a sentinel from
    // an entry.
    EXPECT_EQ(CFGetTypeID(sentinel), LSSharedFileListItemGetTypeID());
  }
  EXPECT_EQ(Order(), "a");
}

// ---- Nulls where Launch Services' header forbids them

// A null in a parameter that the header declares non-null (every one it does not mark nullable)
// stops the process with the call's and the parameter's name, as it may crash an app on macOS.
struct NullCase {
  const char* name;
  // EXPECT_DEATH takes this as a regular expression and looks for it in what the dying process
  // writes to stderr.
  const char* message;  // what the stand-in says as it stops
  std::function<void(LSSharedFileListRef list, LSSharedFileListItemRef item)> call;
};

// GoogleTest runs suites whose name ends in DeathTest before the others, so the ending of this
// name has an effect and should stay.
class NullArgumentDeathTest : public SharedFileList,
                              public ::testing::WithParamInterface<NullCase> {};

// A callback that is not null, for the cases where another argument of an observer call is the
// null one.
void NoChange(LSSharedFileListRef, void*) {}

TEST_P(NullArgumentDeathTest, StopsTheProcessNamingTheCallAndTheParameter) {
  Item item(Insert("a"));
  // The call runs in a child process that is expected to stop. The list in this process is not
  // touched by it, which the check of the order then confirms.
  EXPECT_DEATH(GetParam().call(list.get(), item.get()), GetParam().message);
  EXPECT_EQ(Order(), "a");
}

// Made only in the process that stops.
CFURLRef SomeURL() {
  // Never released, which does no harm in a process about to stop. Called from the test process
  // itself, it would leave a URL behind.
  static CFURLRef url = CFURLCreateWithString(nullptr, CFSTR("http://example.com/b"), nullptr);
  return url;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, NullArgumentDeathTest,
    ::testing::Values(
        NullCase{"Create", "LSSharedFileListCreate: NULL inListType",
                 [](LSSharedFileListRef, LSSharedFileListItemRef) {
                   LSSharedFileListCreate(nullptr, nullptr, nullptr);
                 }},
        NullCase{"SetAuthorization", "LSSharedFileListSetAuthorization: NULL inAuthorization",
                 [](LSSharedFileListRef list, LSSharedFileListItemRef) {
                   LSSharedFileListSetAuthorization(list, nullptr);
                 }},
        NullCase{"RemoveObserverRunLoop", "LSSharedFileListRemoveObserver: NULL inRunloop",
                 [](LSSharedFileListRef list, LSSharedFileListItemRef) {
                   LSSharedFileListRemoveObserver(list, nullptr, kCFRunLoopCommonModes, &NoChange,
                                                  nullptr);
                 }},
        NullCase{"RemoveObserverMode", "LSSharedFileListRemoveObserver: NULL inRunloopMode",
                 [](LSSharedFileListRef list, LSSharedFileListItemRef) {
                   LSSharedFileListRemoveObserver(list, CFRunLoopGetMain(), nullptr, &NoChange,
                                                  nullptr);
                 }},
        NullCase{"RemoveObserverCallback", "LSSharedFileListRemoveObserver: NULL callback",
                 [](LSSharedFileListRef list, LSSharedFileListItemRef) {
                   LSSharedFileListRemoveObserver(list, CFRunLoopGetMain(), kCFRunLoopCommonModes,
                                                  nullptr, nullptr);
                 }},
        NullCase{"AddObserverMode", "LSSharedFileListAddObserver: NULL inRunloopMode",
                 [](LSSharedFileListRef list, LSSharedFileListItemRef) {
                   LSSharedFileListAddObserver(list, CFRunLoopGetMain(), nullptr, &NoChange,
                                               nullptr);
                 }},
        NullCase{"CopyPropertyName", "LSSharedFileListCopyProperty: NULL inPropertyName",
                 [](LSSharedFileListRef list, LSSharedFileListItemRef) {
                   LSSharedFileListCopyProperty(list, nullptr);
                 }},
        NullCase{"SetPropertyName", "LSSharedFileListSetProperty: NULL inPropertyName",
                 [](LSSharedFileListRef list, LSSharedFileListItemRef) {
                   LSSharedFileListSetProperty(list, nullptr, kCFBooleanTrue);
                 }},
        NullCase{"InsertURLAfter", "LSSharedFileListInsertItemURL: NULL insertAfterThisItem",
                 [](LSSharedFileListRef list, LSSharedFileListItemRef) {
                   LSSharedFileListInsertItemURL(list, nullptr, nullptr, nullptr, SomeURL(),
                                                 nullptr, nullptr);
                 }},
        NullCase{"InsertURLURL", "LSSharedFileListInsertItemURL: NULL inURL",
                 [](LSSharedFileListRef list, LSSharedFileListItemRef) {
                   LSSharedFileListInsertItemURL(list, kLSSharedFileListItemLast, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
                 }},
        NullCase{"InsertFSRefAfter", "LSSharedFileListInsertItemFSRef: NULL insertAfterThisItem",
                 [](LSSharedFileListRef list, LSSharedFileListItemRef) {
                   // Zeroed and naming no file, which is enough: the call is to stop on the null
                   // place before the reference matters.
                   FSRef ref{};
                   LSSharedFileListInsertItemFSRef(list, nullptr, nullptr, nullptr, &ref, nullptr,
                                                   nullptr);
                 }},
        NullCase{"InsertFSRefRef", "LSSharedFileListInsertItemFSRef: NULL inFSRef",
                 [](LSSharedFileListRef list, LSSharedFileListItemRef) {
                   LSSharedFileListInsertItemFSRef(list, kLSSharedFileListItemLast, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
                 }},
        NullCase{"MoveItem", "LSSharedFileListItemMove: NULL inItem",
                 [](LSSharedFileListRef list, LSSharedFileListItemRef) {
                   LSSharedFileListItemMove(list, nullptr, kLSSharedFileListItemLast);
                 }},
        NullCase{"MoveAfter", "LSSharedFileListItemMove: NULL inMoveAfterItem",
                 [](LSSharedFileListRef list, LSSharedFileListItemRef item) {
                   LSSharedFileListItemMove(list, item, nullptr);
                 }},
        NullCase{"Remove", "LSSharedFileListItemRemove: NULL inItem",
                 [](LSSharedFileListRef list, LSSharedFileListItemRef) {
                   LSSharedFileListItemRemove(list, nullptr);
                 }},
        NullCase{"ItemCopyPropertyName", "LSSharedFileListItemCopyProperty: NULL inPropertyName",
                 [](LSSharedFileListRef, LSSharedFileListItemRef item) {
                   LSSharedFileListItemCopyProperty(item, nullptr);
                 }},
        NullCase{"ItemSetPropertyName", "LSSharedFileListItemSetProperty: NULL inPropertyName",
                 [](LSSharedFileListRef, LSSharedFileListItemRef item) {
                   LSSharedFileListItemSetProperty(item, nullptr, kCFBooleanTrue);
                 }},
        NullCase{"ItemSetPropertyData", "LSSharedFileListItemSetProperty: NULL inPropertyData",
                 [](LSSharedFileListRef, LSSharedFileListItemRef item) {
                   LSSharedFileListItemSetProperty(item, kLSSharedFileListItemHidden, nullptr);
                 }},
        NullCase{"ItemResolve", "LSSharedFileListItemResolve: NULL argument",
                 [](LSSharedFileListRef, LSSharedFileListItemRef) {
                   // The expected message names no parameter here. The two last arguments may be
                   // null in other tests, so the null item is what stops the call.
                   LSSharedFileListItemResolve(nullptr, 0, nullptr, nullptr);
                 }}),
    kvttest::CaseName());

// ---- Seeds

struct Change {
  const char* name;
  // Makes one change and answers its status. The item passed is the first of two entries, so
  // moving it to the end really alters the order, from "a b" to "b a".
  std::function<OSStatus(LSSharedFileListRef, LSSharedFileListItemRef)> make;
};

class SeedGrows : public SharedFileList, public ::testing::WithParamInterface<Change> {};

TEST_P(SeedGrows, WithEveryChangeAndOnlyForItsListType) {
  Item item(Insert("a"));
  Item other(Insert("b"));
  CF<LSSharedFileListRef> elsewhere(
      LSSharedFileListCreate(nullptr, kLSSharedFileListRecentServerItems, nullptr));
  // Both seeds are read after the two insertions, so that the change under test is the only one
  // between the readings.
  UInt32 before = Seed();
  UInt32 elsewhereBefore = LSSharedFileListGetSeedValue(elsewhere.get());
  ASSERT_EQ(GetParam().make(list.get(), item.get()), noErr);
  // Only growth is asked for, not a step of one, so a change may raise the seed by more.
  EXPECT_GT(Seed(), before);
  UInt32 snapshotSeed = 0;
  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list.get(), &snapshotSeed));
  // The seed handed out with a snapshot is the list's current one, which lets a caller tell later
  // whether its snapshot is out of date.
  EXPECT_EQ(snapshotSeed, Seed());
  EXPECT_EQ(LSSharedFileListGetSeedValue(elsewhere.get()), elsewhereBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SeedGrows,
    ::testing::Values(
        Change{"insert",
               [](auto list, auto) {
                 CF<CFURLRef> url(CFURLCreateWithString(nullptr, CFSTR("http://x/"), nullptr));
                 Item item(LSSharedFileListInsertItemURL(list, kLSSharedFileListItemLast, nullptr,
                                                         nullptr, url.get(), nullptr, nullptr));
                 // An insertion answers an item and no status, so a null item is turned into an
                 // error for the test's check against noErr.
                 return item ? OSStatus{noErr} : OSStatus{paramErr};
               }},
        Change{"move",
               [](auto list, auto item) {
                 return LSSharedFileListItemMove(list, item, kLSSharedFileListItemLast);
               }},
        Change{"remove",
               [](auto list, auto item) { return LSSharedFileListItemRemove(list, item); }},
        Change{"remove_all", [](auto list, auto) { return LSSharedFileListRemoveAllItems(list); }},
        Change{"list_property",
               [](auto list, auto) {
                 return LSSharedFileListSetProperty(list, kLSSharedFileListVolumesIDiskVisible,
                                                    kCFBooleanTrue);
               }},
        Change{"item_property",
               [](auto, auto item) {
                 // The entry has no such property yet, so even setting it to false counts as a
                 // change and raises the seed.
                 return LSSharedFileListItemSetProperty(item, kLSSharedFileListLoginItemHidden,
                                                        kCFBooleanFalse);
               }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Properties

class ListProperties : public LeakFreeTest, public ::testing::WithParamInterface<int> {};

TEST_P(ListProperties, RoundTripPerListType) {
  CF<LSSharedFileListRef> list(LSSharedFileListCreate(nullptr, ListType(GetParam()), nullptr));
  // The list type after this one serves to show that properties do not spill over. The remainder
  // brings type 6 back to 0.
  CF<LSSharedFileListRef> next(
      LSSharedFileListCreate(nullptr, ListType((GetParam() + 1) % 7), nullptr));
  CFStringRef booleans[] = {kLSSharedFileListVolumesNetworkVisible,
                            kLSSharedFileListVolumesIDiskVisible,
                            kLSSharedFileListVolumesComputerVisible};
  for (CFBooleanRef value : {kCFBooleanTrue, kCFBooleanFalse}) {
    for (CFStringRef key : booleans) {
      // Checked before each setting in both rounds. By the second round all three keys have been
      // set on the list under test, and its neighbour must still have none.
      EXPECT_EQ(LSSharedFileListCopyProperty(next.get(), key), nullptr);
      ASSERT_EQ(LSSharedFileListSetProperty(list.get(), key, value), noErr);
      CF<CFTypeRef> read(LSSharedFileListCopyProperty(list.get(), key));
      // Comparing addresses is enough, since Core Foundation has just one object for true and one
      // for false.
      EXPECT_EQ(read.get(), value);
    }
  }
  long amount = 25;
  CF<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberLongType, &amount));
  EXPECT_EQ(LSSharedFileListCopyProperty(list.get(), kLSSharedFileListRecentItemsMaxAmount),
            nullptr);
  ASSERT_EQ(
      LSSharedFileListSetProperty(list.get(), kLSSharedFileListRecentItemsMaxAmount, number.get()),
      noErr);
  CF<CFTypeRef> read(
      LSSharedFileListCopyProperty(list.get(), kLSSharedFileListRecentItemsMaxAmount));
  ASSERT_EQ(CFGetTypeID(read.get()), CFNumberGetTypeID());
  long back = 0;
  // The number is compared by its value, because what is read back need not be the object that was
  // set. The type check above makes the cast valid.
  EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(read.get()), kCFNumberLongType, &back));
  EXPECT_EQ(back, 25);
  EXPECT_EQ(LSSharedFileListCopyProperty(next.get(), kLSSharedFileListRecentItemsMaxAmount),
            nullptr);
}

INSTANTIATE_TEST_SUITE_P(SevenTypes, ListProperties, ::testing::Range(0, 7));

struct Refusal {
  const char* name;
  // A function and not the key itself, so the constant is read when the test runs and not when the
  // table of parameters is built.
  std::function<CFStringRef()> key;
  CFTypeRef value;
};

class PropertyRefused : public SharedFileList, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PropertyRefused, WithParamErrOnListsAndItems) {
  Item item(Insert("a"));
  // Taken after the insertion, which raises the seed. The two refusals that follow must leave it
  // alone.
  UInt32 seed = Seed();
  EXPECT_EQ(LSSharedFileListSetProperty(list.get(), GetParam().key(), GetParam().value), paramErr);
  EXPECT_EQ(LSSharedFileListItemSetProperty(item.get(), GetParam().key(), GetParam().value),
            paramErr);
  EXPECT_EQ(Seed(), seed);
}

// A list property's value may be null by the header (for the real service, a removal), which the
// stand-in refuses; an item's may not (NullArgumentDeathTest).
TEST_F(SharedFileList, ANullListPropertyValueIsRefused) {
  UInt32 seed = Seed();
  EXPECT_EQ(
      LSSharedFileListSetProperty(list.get(), kLSSharedFileListVolumesNetworkVisible, nullptr),
      paramErr);
  EXPECT_EQ(Seed(), seed);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, PropertyRefused,
    ::testing::Values(
        Refusal{"number_for_boolean", [] { return kLSSharedFileListVolumesNetworkVisible; },
                CFSTR("not a boolean")},
        Refusal{"boolean_for_number", [] { return kLSSharedFileListRecentItemsMaxAmount; },
                kCFBooleanTrue},
        Refusal{"string_for_hidden", [] { return kLSSharedFileListItemHidden; }, CFSTR("yes")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SharedFileList, ItemPropertiesRoundTripPerItem) {
  Item a(Insert("a"));
  Item b(Insert("b"));
  // The second key must still read null on a although the first has just been set to true there,
  // so the two properties are kept apart, as are the two entries.
  for (CFStringRef key : {kLSSharedFileListItemHidden, kLSSharedFileListLoginItemHidden}) {
    EXPECT_EQ(LSSharedFileListItemCopyProperty(a.get(), key), nullptr);
    ASSERT_EQ(LSSharedFileListItemSetProperty(a.get(), key, kCFBooleanTrue), noErr);
    CF<CFTypeRef> read(LSSharedFileListItemCopyProperty(a.get(), key));
    EXPECT_EQ(read.get(), kCFBooleanTrue);
    EXPECT_EQ(LSSharedFileListItemCopyProperty(b.get(), key), nullptr);
  }
}

// ---- Identifiers, names, icons

TEST_F(SharedFileList, IdentifiersAreNonZeroAndNeverReused) {
  // Spans both rounds. The second inserts the same three URLs into the emptied list and must get
  // new identifiers, six different ones in all. Re-insertion keeps an identifier only while the
  // entry is still in the list.
  std::set<UInt32> seen;
  for (int round = 0; round < 2; ++round) {
    for (const char* name : {"a", "b", "c"}) {
      Item item(Insert(name));
      UInt32 id = LSSharedFileListItemGetID(item.get());
      EXPECT_NE(id, 0u);
      EXPECT_TRUE(seen.insert(id).second) << "identifier " << id << " given twice";
    }
    ASSERT_EQ(LSSharedFileListRemoveAllItems(list.get()), noErr);
  }
}

struct Naming {
  const char* url;
  // Null and an empty string differ: null has the name derived from the URL, while "" is a name
  // like any other and is shown as it is.
  const char* given;  // null: none given
  const char* shown;
};

std::ostream& operator<<(std::ostream& out, const Naming& n) {
  // GoogleTest prints the parameter with this when a case fails. A null pointer must not be
  // streamed as a string, hence the substitute text.
  return out << n.url << " / " << (n.given ? n.given : "(none)");
}

class DisplayName : public SharedFileList, public ::testing::WithParamInterface<Naming> {};

TEST_P(DisplayName, IsTheGivenOneElseTheLastPathComponent) {
  CF<CFURLRef> url(CFURLCreateWithString(nullptr, Str(GetParam().url), nullptr));
  Item item(LSSharedFileListInsertItemURL(list.get(), kLSSharedFileListItemLast,
                                          GetParam().given ? Str(GetParam().given) : nullptr,
                                          nullptr, url.get(), nullptr, nullptr));
  CF<CFStringRef> name(LSSharedFileListItemCopyDisplayName(item.get()));
  ASSERT_TRUE(name);
  EXPECT_EQ(Text(name.get()), GetParam().shown);
}

// The derived names show the rules: escapes are decoded ("file%20a.txt" gives "file a.txt"), a
// slash at the end is passed over ("share/" gives "share"), and a URL with no path component falls
// back on its host.
INSTANTIATE_TEST_SUITE_P(Names, DisplayName,
                         ::testing::Values(Naming{"http://example.com/dir/file%20a.txt", nullptr,
                                                  "file a.txt"},
                                           Naming{"afp://server/share/", nullptr, "share"},
                                           Naming{"http://example.com/", nullptr, "example.com"},
                                           Naming{"http://example.com/x", "Given", "Given"},
                                           Naming{"http://example.com/y", "", ""}));

TEST_F(SharedFileList, AFileEntryIsNamedAfterTheFile) {
  kvttest::TempDir dir;
  // The two escaped bytes are the UTF-8 form of U+00E9. Text writes such a character as an escape,
  // so the expected string stays plain ASCII.
  Item item(InsertFile(dir.File("caf\xC3\xA9.txt")));
  EXPECT_EQ(Order(), "caf\\u{00E9}.txt");
}

TEST_F(SharedFileList, EveryEntryHasAnIconOfItsOwnUnlessGivenOne) {
  // Counts are compared with this start value, so icons that are already alive do not matter.
  long before = kvtplatform::LiveIcons();
  Item a(Insert("a"));
  Item b(Insert("b"));
  EXPECT_EQ(kvtplatform::LiveIcons(), before + 2);
  IconRef ia = LSSharedFileListItemCopyIconRef(a.get());
  IconRef ib = LSSharedFileListItemCopyIconRef(b.get());
  EXPECT_NE(ia, ib);
  UInt16 owners = 0;
  GetIconRefOwners(ia, &owners);
  // CopyIconRef adds an owner each time, which is why every copy taken in this test is matched by
  // a ReleaseIconRef.
  EXPECT_EQ(owners, 2);  // the entry's and ours
  ReleaseIconRef(ia);
  ReleaseIconRef(ib);

  IconRef given = kvtplatform::NewIcon();
  Item c(Insert("c", kLSSharedFileListItemLast, nullptr, given));
  // Released before the entry's icon is read, so the check below also shows that the entry keeps a
  // reference of its own.
  ReleaseIconRef(given);
  IconRef ic = LSSharedFileListItemCopyIconRef(c.get());
  EXPECT_EQ(ic, given);
  ReleaseIconRef(ic);

  // An entry gives its icon back when the list and every holder let it go.
  ASSERT_EQ(LSSharedFileListRemoveAllItems(list.get()), noErr);
  // Emptying the list is not enough: a removed item lives while it is held, and its icon with it.
  // The count returns to its start only after these three are let go.
  a.reset();
  b.reset();
  c.reset();
  EXPECT_EQ(kvtplatform::LiveIcons(), before);
}

// ---- Resolution

TEST_F(SharedFileList, AFileResolvesToItsReferenceOnlyWhileItExists) {
  kvttest::TempDir dir;
  std::string path = dir.File("doc");
  Item item(InsertFile(path));
  FSRef ref;
  CF<CFURLRef> url;
  ASSERT_EQ(
      LSSharedFileListItemResolve(item.get(), kLSSharedFileListNoUserInteraction, url.out(), &ref),
      noErr);
  UInt8 resolved[4096];
  ASSERT_EQ(FSRefMakePath(&ref, resolved, sizeof resolved), noErr);
  EXPECT_EQ(reinterpret_cast<char*>(resolved), path);
  CF<CFURLRef> expected(
      CFURLCreateWithFileSystemPath(nullptr, Str(path), kCFURLPOSIXPathStyle, false));
  EXPECT_TRUE(CFEqual(url.get(), expected.get()));

  ASSERT_EQ(unlink(path.c_str()), 0);
  // Once the file is gone, asking for the file reference fails, whether or not the URL is asked
  // for as well.
  EXPECT_EQ(LSSharedFileListItemResolve(item.get(), 0, nullptr, &ref), fnfErr);
  EXPECT_EQ(LSSharedFileListItemResolve(item.get(), 0, url.out(), &ref), fnfErr);
  // The first resolution had filled this, so a failed call must leave no URL from before in it.
  EXPECT_FALSE(url);
  // With no file reference asked for, the missing file does not matter and the URL is still given.
  EXPECT_EQ(LSSharedFileListItemResolve(item.get(), 0, url.out(), nullptr), noErr);
  EXPECT_TRUE(url);
}

TEST_F(SharedFileList, AURLOfNoFileResolvesToTheURLOnly) {
  Item item(Insert("page"));
  CF<CFURLRef> url;
  ASSERT_EQ(LSSharedFileListItemResolve(item.get(), kLSSharedFileListDoNotMountVolumes, url.out(),
                                        nullptr),
            noErr);
  EXPECT_EQ(Text(url.get()), "http://example.com/page");
  FSRef ref;
  // An http URL has no file behind it, so asking for the reference gives the same error as a file
  // that is missing.
  EXPECT_EQ(LSSharedFileListItemResolve(item.get(), 0, nullptr, &ref), fnfErr);
}

TEST_F(SharedFileList, AFileURLResolvesOnceItsFileExists) {
  kvttest::TempDir dir;
  std::string path = dir.At("later");
  CF<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, Str(path), kCFURLPOSIXPathStyle, false));
  Item item(LSSharedFileListInsertItemURL(list.get(), kLSSharedFileListItemLast, nullptr, nullptr,
                                          url.get(), nullptr, nullptr));
  FSRef ref;
  // At gives a path without making the file, and File makes it. The same item fails before and
  // succeeds after, so the file is looked up at each resolution and not once at insertion.
  EXPECT_EQ(LSSharedFileListItemResolve(item.get(), 0, nullptr, &ref), fnfErr);
  dir.File("later");
  EXPECT_EQ(LSSharedFileListItemResolve(item.get(), 0, nullptr, &ref), noErr);
}

// ---- Snapshots and authorization

TEST_F(SharedFileList, ASnapshotHoldsItsItemsAndMayCarryANullEntry) {
  Item a(Insert("a"));
  // Asks for one null in the next snapshot only. It comes after the real entries, so the count is
  // 2 with a at index 0, and the snapshot after that is back to 1.
  kvtplatform::AddNullToNextSnapshot(1);
  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list.get(), nullptr));
  ASSERT_EQ(CFArrayGetCount(snapshot.get()), 2);
  EXPECT_EQ(CFArrayGetValueAtIndex(snapshot.get(), 0), a.get());
  EXPECT_EQ(CFArrayGetValueAtIndex(snapshot.get(), 1), nullptr);
  EXPECT_EQ(CFGetRetainCount(a.get()), 3);  // the list's, the snapshot's and ours
  snapshot.reset();
  EXPECT_EQ(CFGetRetainCount(a.get()), 2);
  snapshot.reset(LSSharedFileListCopySnapshot(list.get(), nullptr));
  EXPECT_EQ(CFArrayGetCount(snapshot.get()), 1);  // only the next snapshot
}

TEST_F(SharedFileList, SetAuthorizationKeepsTheReference) {
  auto authorization = reinterpret_cast<AuthorizationRef>(0x1234);
  EXPECT_EQ(LSSharedFileListSetAuthorization(list.get(), authorization), noErr);
  EXPECT_EQ(kvtplatform::AuthorizationOf(list.get()), authorization);
}

// ---- Calls made to fail, constants set null

TEST_F(SharedFileList, ACallMadeToFailFailsAsOftenAsAskedAfterTheSkippedOnes) {
  Item a(Insert("a"));
  // The arguments are the call, the status, how often it fails and how many calls pass first. With
  // 2 and 1, the first move succeeds, the second and third give -1234, and the fourth succeeds
  // again.
  kvtplatform::FailCall("LSSharedFileListItemMove", -1234, 2, 1);
  EXPECT_EQ(LSSharedFileListItemMove(list.get(), a.get(), kLSSharedFileListItemLast), noErr);
  EXPECT_EQ(LSSharedFileListItemMove(list.get(), a.get(), kLSSharedFileListItemLast), -1234);
  EXPECT_EQ(LSSharedFileListItemMove(list.get(), a.get(), kLSSharedFileListItemLast), -1234);
  EXPECT_EQ(LSSharedFileListItemMove(list.get(), a.get(), kLSSharedFileListItemLast), noErr);

  // For a call that answers a value and no status, the number given is what it answers. This
  // failure does not wear off, so it lasts until ResetFailures.
  kvtplatform::FailCall("LSSharedFileListItemGetID", 0, kvtplatform::kUntilReset);
  EXPECT_EQ(LSSharedFileListItemGetID(a.get()), 0u);
  EXPECT_EQ(LSSharedFileListItemGetID(a.get()), 0u);
  kvtplatform::ResetFailures();
  EXPECT_NE(LSSharedFileListItemGetID(a.get()), 0u);

  // With the name alone the call fails once: the first creation answers null and the next one
  // works.
  kvtplatform::FailCall("LSSharedFileListCreate");
  EXPECT_EQ(LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr), nullptr);
  CF<LSSharedFileListRef> second(
      LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
  EXPECT_TRUE(second);
}

TEST_F(SharedFileList, ServiceCallsAreLoggedByName) {
  // Drops what SetUp has logged, such as the opening of the list, since the comparison below is
  // with the complete log. The Core Foundation calls made inside Insert do not appear in it.
  kvtplatform::ClearServiceCalls();
  Item a(Insert("a"));
  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list.get(), nullptr));
  EXPECT_EQ(
      kvtplatform::ServiceCalls(),
      (std::vector<std::string>{"LSSharedFileListInsertItemURL", "LSSharedFileListCopySnapshot"}));
}

TEST_F(SharedFileList, SentinelsAndKeysCanBeSetNullAndPutBack) {
  // Kept before the constants are cleared, because the default place of Insert reads the constant
  // at the call and would pass null.
  LSSharedFileListItemRef last = kLSSharedFileListItemLast;
  kLSSharedFileListItemBeforeFirst = nullptr;
  kLSSharedFileListItemLast = nullptr;
  kLSSharedFileListLoginItemHidden = nullptr;
  // The service keeps its own positions: the one held before still means the end.
  Item a(Insert("a", last));
  EXPECT_TRUE(a);
  kvtplatform::RestoreServiceConstants();
  EXPECT_EQ(kLSSharedFileListItemLast, last);
  // Has to hold before the next call, as a null property name stops the process.
  ASSERT_NE(kLSSharedFileListLoginItemHidden, nullptr);
  EXPECT_EQ(
      LSSharedFileListItemSetProperty(a.get(), kLSSharedFileListLoginItemHidden, kCFBooleanTrue),
      noErr);
}

using ServiceDeath = SharedFileList;

TEST_F(ServiceDeath, StopsOnANameThatCannotFailAndOnPropertiesAtInsertion) {
  // An unknown name stops the process instead of being ignored, so a misspelt call cannot leave a
  // test waiting for a failure that never comes.
  EXPECT_DEATH(kvtplatform::FailCall("LSSharedFileListNoSuchCall"), "no such call");
  // Any array that is not null will do for the last argument. The snapshot of the empty list is
  // simply one at hand.
  CF<CFArrayRef> keys(LSSharedFileListCopySnapshot(list.get(), nullptr));
  CF<CFURLRef> url(CFURLCreateWithString(nullptr, CFSTR("http://x/"), nullptr));
  EXPECT_DEATH(LSSharedFileListInsertItemURL(list.get(), kLSSharedFileListItemLast, nullptr,
                                             nullptr, url.get(), nullptr, keys.get()),
               "not served");
}

}  // namespace
