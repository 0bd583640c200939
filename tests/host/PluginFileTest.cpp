// The built plug-in file as a Xojo program meets it, through nothing but the host: it loads and
// registers its classes, opens every list, and keeps an entry of the recent documents. These run
// against Apple's frameworks on a Mac as they do against the stand-in here, so they read only
// what both answer alike.
#include <gtest/gtest.h>

#include <CoreFoundation/CoreFoundation.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "standin-host/Arrays.h"
#include "standin-host/Calls.h"
#include "standin-host/Classes.h"
#include "standin-host/Host.h"
#include "standin-host/Objects.h"
#include "standin-host/Strings.h"
#include "tests/host/HostOnlyTest.h"
#include "tests/host/Platform.h"

// Foundation's system log, where the plug-in writes its registration lines.
extern "C" void NSLog(CFStringRef format, ...);

namespace {

using kvthosttest::HostOnlyTest;

constexpr const char* kListClass = "LSSharedFileListKVT";
constexpr const char* kItemClass = "LSSharedFileListItemKVT";
constexpr uint32_t kUTF8 = 0x08000100;
// kNoUserInteraction + kDoNotMountVolumes: a test never waits for a person or a server.
constexpr uint32_t kQuietResolution = 3;

// The order is part of the test: the class record test expects each constant to hold its index
// here plus one, so kFavoriteVolumes is 1 and kGlobalLoginItems is 7.
const char* const kListConstants[] = {
    "kFavoriteVolumes",   "kFavoriteItems",     "kRecentApplicationItems", "kRecentDocumentItems",
    "kRecentServerItems", "kSessionLoginItems", "kGlobalLoginItems",
};

// Everything written to standard error while it lives, where NSLog writes too (on a Mac when
// CFLOG_FORCE_STDERR is set, as the test's environment does).
class StandardErrorCapture {
 public:
  // The flush comes first so that text buffered before the capture goes to the old destination and
  // not into the file. A duplicate of the old descriptor is kept for Stop to put back.
  explicit StandardErrorCapture(const std::string& file) : file_(file) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Redirects only when the old descriptor was saved and the file opened, since otherwise
    // standard error could not be restored or would have nowhere to go.
    if (saved_ >= 0 && fd >= 0) dup2(fd, STDERR_FILENO);
    // The duplicate on STDERR_FILENO keeps the file open, so this descriptor is no longer needed.
    if (fd >= 0) close(fd);
  }
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
  // Restores standard error as well when a failed ASSERT leaves the test before its own call of
  // Stop.
  ~StandardErrorCapture() { Stop(); }

  // Puts standard error back and gives the lines written meanwhile.
  std::vector<std::string> Stop() {
    // The value -1 marks the descriptor as already put back, so the destructor's call after an
    // explicit Stop restores nothing twice and just reads the file again.
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
    std::vector<std::string> lines;
    std::ifstream in(file_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::string file_;
  int saved_ = -1;
};

// A nil string and an empty one both come back as empty text, so a caller that expects text needs
// one check for the two.
std::string TextOf(REALstringStruct* string) {
  kvthost::StringRef held(string);
  return held ? held.bytes() : std::string();
}

int64_t Lasterror(REALobjectStruct* object) {
  return kvthost::Get<int64_t>(object, "Lasterror");
}

// The host gives a constant's value as text, so "4" for kRecentDocumentItems becomes the integer 4
// that the constructor takes. An unknown constant ends in Fatal, for it means a wrong name in the
// test.
kvthost::ObjectRef OpenList(const char* constant) {
  const std::optional<std::string> type = kvthost::ConstantValue(kListClass, constant);
  if (!type) kvthost::Fatal("OpenList", std::string("no constant ") + constant);
  return kvthost::Construct(kListClass, int64_t{std::stoll(*type)});
}

// Gives the IDs in snapshot order. A nil array gives the same empty result as a list without
// entries, and nil elements are passed over.
std::vector<uint32_t> SnapshotIDs(REALobjectStruct* list) {
  uint32_t seed = 0;
  kvthost::ObjectRef array(kvthost::Call<REALobjectStruct*>(list, "Snapshot", &seed));
  std::vector<uint32_t> ids;
  if (!array) return ids;
  for (REALobjectStruct* item : kvthost::ArrayElements(array.get())) {
    if (item != nullptr) ids.push_back(kvthost::Call<uint32_t>(item, "ID"));
  }
  return ids;
}

// The path a file URL names, its %XX escapes decoded; empty for any other URL.
std::string PathOfFileURL(const std::string& url) {
  const std::string scheme = "file://";
  // Searching backwards from position 0 can match at the very start alone, which makes this a
  // prefix test.
  if (url.rfind(scheme, 0) != 0) return {};
  std::string path;
  for (size_t i = scheme.size(); i < url.size(); ++i) {
    // Two more characters must follow the percent sign, or it is copied as it stands. For "%20"
    // the substring "20" is read as hexadecimal, giving character 32, a space; the index then
    // moves by 2 here and by 1 in the loop, past the whole escape.
    if (url[i] == '%' && i + 2 < url.size()) {
      path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += url[i];
    }
  }
  return path;
}

// Follows symbolic links, so that two spellings of one file compare equal, as with a temporary
// folder reached through a link. A path that does not exist gives an empty string.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

TEST_F(HostOnlyTest, LoadsAndRegistersBothClassesWithoutAnErrorLine) {
  // Starts before the load, because the lines of interest are written while the plug-in registers
  // its classes.
  StandardErrorCapture capture(folder() + "/stderr.txt");
  // Proves that what NSLog writes reaches the capture, so no line below means none was written.
  NSLog(CFSTR("%s"), "host test: the log is read");
  LoadPlugin();
  const std::vector<std::string> lines = capture.Stop();

  bool probeSeen = false;
  for (const std::string& line : lines) {
    if (line.find("host test: the log is read") != std::string::npos) probeSeen = true;
    EXPECT_EQ(line.find("Error: "), std::string::npos) << line;
    EXPECT_EQ(line.find("Warning: "), std::string::npos) << line;
  }
  EXPECT_TRUE(probeSeen) << "NSLog's lines do not reach standard error";
  EXPECT_EQ(kvthost::AnnouncedVersion(), 13);
  // The vectors compare element by element, so the item class has to come before the list class
  // and no third class may appear.
  EXPECT_EQ(kvthost::RegisteredClassNames(), (std::vector<std::string>{kItemClass, kListClass}));
}

TEST_F(HostOnlyTest, EveryClassRecordReadsAsTheHostExpects) {
  LoadPlugin();
  EXPECT_TRUE(kvthost::RefusedClassRecords().empty());
  EXPECT_EQ(kvthost::RegisteredClassRecords().size(), 2u);
  for (const char* name : {kItemClass, kListClass}) {
    SCOPED_TRACE(name);
    const kvthost::RegisteredClass* registered = kvthost::FindRegisteredClass(name);
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->version, 13);
    EXPECT_EQ(registered->dataSize, 32);
    EXPECT_NE(registered->dataOffset, 0);
    std::vector<std::string> properties;
    for (const kvthost::PropertyEntry& property : registered->properties) {
      properties.push_back(property.name + " as " + property.type);
    }
    EXPECT_EQ(properties, (std::vector<std::string>{"Handle as Integer", "Lasterror as Integer"}));
    // A missing function would otherwise show only when a program called that method. Instance and
    // shared methods are both walked, without calling them.
    for (const auto* methods : {&registered->methods, &registered->sharedMethods}) {
      for (const kvthost::MethodEntry& method : *methods) {
        EXPECT_NE(method.function, nullptr) << method.declaration;
      }
    }
  }
  // For i = 3 this asks for kRecentDocumentItems and expects the text "4". A constant that is
  // missing is an empty optional, which compares unequal and fails here without being
  // dereferenced.
  for (size_t i = 0; i < std::size(kListConstants); ++i) {
    EXPECT_EQ(kvthost::ConstantValue(kListClass, kListConstants[i]), std::to_string(i + 1))
        << kListConstants[i];
  }
  const kvthost::RegisteredClass* list = kvthost::FindRegisteredClass(kListClass);
  ASSERT_NE(list, nullptr);
  // Has to stop the test on a mismatch, because the next line indexes the first event.
  ASSERT_EQ(list->events.size(), 1u);
  EXPECT_EQ(list->events[0].declaration, "Changed");
}

TEST_F(HostOnlyTest, EachListOpensAndGivesASnapshot) {
  LoadPlugin();
  for (const char* constant : kListConstants) {
    SCOPED_TRACE(constant);
    kvthost::ObjectRef list = OpenList(constant);
    EXPECT_NE(kvthost::Get<int64_t>(list.get(), "Handle"), 0);
    const int64_t error = Lasterror(list.get());
    EXPECT_TRUE(error == -1 || error == 0) << "Lasterror " << error;

    uint32_t seed = 0;
    kvthost::ObjectRef array(kvthost::Call<REALobjectStruct*>(list.get(), "Snapshot", &seed));
    // Nil or an array of another kind stops the test before the elements are read. An array
    // without elements passes, since a list may well have no entries on the machine the test runs
    // on.
    ASSERT_TRUE(array);
    ASSERT_TRUE(kvthost::IsObjectArray(array.get()));
    for (REALobjectStruct* item : kvthost::ArrayElements(array.get())) {
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(kvthost::ClassOf(item, "test").name, kItemClass);
    }
  }
}

// On a Mac the entry goes into the user's own recent documents; the guard takes it out again
// whatever the test finds.
TEST_F(HostOnlyTest, ARecentDocumentEntryNamesItsFileAndIsRemovedAgain) {
  LoadPlugin();
  // The folder is resolved before the file name is added, so the path can later be compared with
  // the resolved path of the entry's URL.
  const std::string path = RealPath(folder()) + "/kvt-recent-document.txt";
  // The stream is a temporary, closed at the end of the statement, so the file and its text are
  // there before the entry is inserted.
  std::ofstream(path) << "a recent document\n";
  const std::string url = "file://" + path;

  kvthost::ObjectRef list = OpenList("kRecentDocumentItems");
  kvthost::ObjectRef last(
      kvthost::CallShared<REALobjectStruct*>(kListClass, "kLSSharedFileListItemLast"));
  kvthost::StringRef name("kvt-recent-document.txt", kUTF8);
  kvthost::StringRef location(url, kUTF8);
  kvthost::ObjectRef item(kvthost::Call<REALobjectStruct*>(list.get(), "InsertURL", last.get(),
                                                           name.get(), nullptr, location.get()));
  if (!item && kvthosttest::RealFrameworks()) {
    GTEST_SKIP() << "the system keeps no recent documents here (Lasterror " << Lasterror(list.get())
                 << ")";
  }
  ASSERT_TRUE(item) << "Lasterror " << Lasterror(list.get());
  // Declared after the list and the item, so it is destroyed before them and its bare pointers
  // still point to live objects when it calls Remove.
  struct RemoveOnExit {
    REALobjectStruct* list;
    REALobjectStruct* item;
    bool removed = false;
    ~RemoveOnExit() {
      if (!removed) kvthost::Call<void>(list, "Remove", item);
    }
  } guard{list.get(), item.get()};

  EXPECT_FALSE(TextOf(kvthost::Call<REALstringStruct*>(item.get(), "DisplayName")).empty());
  const uint32_t id = kvthost::Call<uint32_t>(item.get(), "ID");
  EXPECT_NE(id, 0u);
  const std::string resolved =
      TextOf(kvthost::Call<REALstringStruct*>(item.get(), "ResolveURL", kQuietResolution));
  // An URL that is no file URL, or names no existing file, turns into an empty string and cannot
  // equal the path.
  EXPECT_EQ(RealPath(PathOfFileURL(resolved)), path) << resolved;
  std::vector<uint32_t> ids = SnapshotIDs(list.get());
  // The entry is looked for by ID, so the check does not depend on a snapshot handing back the
  // same object that InsertURL gave.
  EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << "not in a snapshot";

  kvthost::Call<void>(list.get(), "Remove", item.get());
  // Set right after the call and before the checks, so that the guard does not remove the entry a
  // second time.
  guard.removed = true;
  EXPECT_EQ(Lasterror(list.get()), 0);
  ids = SnapshotIDs(list.get());
  EXPECT_EQ(std::find(ids.begin(), ids.end(), id), ids.end()) << "still in a snapshot";
}

}  // namespace
