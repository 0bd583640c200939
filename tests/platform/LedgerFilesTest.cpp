// The ledger's own files under what a desktop does to them: damaged or lost between two runs,
// impossible to write, or their writer killed at any moment. Whatever happens, no identifier is
// given to two entries of a list and the list goes on.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>
#include <KVTPlatformTesting.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/Support.h"
#include "tests/support/CaseName.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;
using kvttest::Env;
using kvttest::Str;
using kvttest::Text;

std::string LedgerDir() {
  return Env("XDG_STATE_HOME") + "/kvt-lssharedfilelist";
}

std::string Bookmarks() {
  return Env("XDG_CONFIG_HOME") + "/gtk-3.0/bookmarks";
}

LSSharedFileListItemRef InsertURL(LSSharedFileListRef list, const std::string& url) {
  CF<CFURLRef> location(CFURLCreateWithString(nullptr, Str(url), nullptr));
  return LSSharedFileListInsertItemURL(list, kLSSharedFileListItemLast, nullptr, nullptr,
                                       location.get(), nullptr, nullptr);
}

// Each entry's identifier by its URL.
std::map<std::string, UInt32> IdsOf(LSSharedFileListRef list) {
  CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list, nullptr));
  std::map<std::string, UInt32> ids;
  for (CFIndex i = 0; i < CFArrayGetCount(snapshot.get()); ++i) {
    auto item = static_cast<LSSharedFileListItemRef>(
        const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), i)));
    CF<CFURLRef> url;
    LSSharedFileListItemResolve(item, 0, url.out(), nullptr);
    ids[url ? Text(url.get()) : ""] = LSSharedFileListItemGetID(item);
  }
  return ids;
}

std::vector<std::string> SetAside(const std::string& name) {
  std::vector<std::string> found;
  for (const auto& file : std::filesystem::directory_iterator(LedgerDir()))
    if (file.path().filename().string().rfind(name + ".damaged", 0) == 0)
      found.push_back(file.path().string());
  return found;
}

struct Damage {
  const char* name;
  const char* file;  // in the ledger's folder
  std::function<void(const std::string& path)> damage;
  bool setAside;  // the file is kept under a name of its own, and the log says so
  bool keepsIds;  // the identifiers the file held are still the entries'
};

void Put(const std::string& path, const std::string& bytes) {
  std::filesystem::remove_all(path);
  std::ofstream(path, std::ios::binary) << bytes;
}

using kvttest::operator<<;

// Starts from no ledger at all, as a new user's first run does.
class FreshLedger : public kvttest::LeakFreeTest {
 protected:
  void SetUp() override {
    kvttest::LeakFreeTest::SetUp();
    std::error_code ignored;
    for (const auto& file : std::filesystem::directory_iterator(LedgerDir(), ignored))
      if (file.path().extension() != ".lock") std::filesystem::remove_all(file.path(), ignored);
  }
};

const Damage kDamages[] = {
    {"identifiers_emptied", "FavoriteItems.ids", [](const std::string& p) { Put(p, ""); }, true,
     false},
    {"identifiers_garbage", "FavoriteItems.ids",
     [](const std::string& p) { Put(p, "[FavoriteItems]\nnext-id=2\n\x01\x02\n"); }, true, false},
    {"identifiers_cut_in_the_first_line", "FavoriteItems.ids",
     [](const std::string& p) { Put(p, kvttest::ReadFile(p).substr(0, 9)); }, true, false},
    {"identifiers_a_folder", "FavoriteItems.ids",
     [](const std::string& p) {
       std::filesystem::remove(p);
       std::filesystem::create_directories(p + "/inside");
     },
     true, false},
    // A torn last line is what a writer stopped part way leaves: dropped, the file not set aside.
    // The line cut is the last entry's identifier, which the promise written before its store was
    // still holds.
    {"identifiers_cut_in_a_line", "FavoriteItems.ids",
     [](const std::string& p) {
       const std::string bytes = kvttest::ReadFile(p);
       Put(p, bytes.substr(0, bytes.size() - 3));
     },
     false, true},
    {"identifiers_removed", "FavoriteItems.ids",
     [](const std::string& p) { std::filesystem::remove(p); }, false, false},
    {"state_emptied", "FavoriteItems.state", [](const std::string& p) { Put(p, ""); }, true, true},
    {"state_garbage", "FavoriteItems.state",
     [](const std::string& p) { Put(p, std::string("\0\0\0garbage", 10)); }, true, true},
    {"state_cut_short", "FavoriteItems.state",
     [](const std::string& p) {
       const std::string bytes = kvttest::ReadFile(p);
       Put(p, bytes.substr(0, bytes.size() / 2));
     },
     true, true},
};

class DamagedLedger : public FreshLedger, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedLedger, IsSetAsideAndRebuiltWithoutGivingAnIdentifierTwice) {
  const Damage& c = GetParam();
  CF<LSSharedFileListRef> list(
      LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
  for (const char* url : {"file:///tmp/a", "file:///tmp/b", "file:///tmp/c"})
    ASSERT_TRUE(CF<LSSharedFileListItemRef>(InsertURL(list.get(), url)));
  ASSERT_EQ(LSSharedFileListSetProperty(list.get(), Str("Tag"), Str("kept")), noErr);
  const std::map<std::string, UInt32> before = IdsOf(list.get());
  std::set<UInt32> given;
  for (const auto& entry : before) given.insert(entry.second);

  const std::string path = LedgerDir() + "/" + c.file;
  c.damage(path);
  kvtplatform::ClearLoggedLines();
  const std::map<std::string, UInt32> after = IdsOf(list.get());
  ASSERT_EQ(after.size(), 3u);
  for (const auto& entry : after) {
    const UInt32 was = before.at(entry.first);
    if (c.keepsIds) {
      EXPECT_EQ(entry.second, was) << entry.first;
    } else if (entry.second != was) {
      EXPECT_EQ(given.count(entry.second), 0u) << entry.first << " got " << entry.second;
    }
    given.insert(entry.second);
  }
  if (!c.keepsIds) {
    EXPECT_NE(after, before);
  }
  // The list goes on: it changes, and the new entry's identifier is one never given.
  CF<LSSharedFileListItemRef> added(InsertURL(list.get(), "file:///tmp/d"));
  ASSERT_TRUE(added);
  EXPECT_EQ(given.count(LSSharedFileListItemGetID(added.get())), 0u);
  EXPECT_EQ(IdsOf(list.get()).size(), 4u);

  const std::vector<std::string> aside = SetAside(c.file);
  std::vector<std::string> lines = kvtplatform::LoggedLines();
  if (c.setAside) {
    ASSERT_EQ(aside.size(), 1u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(path + ": ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(aside[0]), std::string::npos) << lines[0];
  } else {
    EXPECT_TRUE(aside.empty());
    EXPECT_TRUE(lines.empty()) << lines[0];
  }
  // What a person may still want of it is kept as it was.
  if (std::string(c.name) == "identifiers_garbage") {
    EXPECT_EQ(kvttest::ReadFile(aside[0]), "[FavoriteItems]\nnext-id=2\n\x01\x02\n");
  }
  // Another process reads what this one rebuilt.
  kvtplatform::ClearLoggedLines();
  EXPECT_EQ(IdsOf(list.get()).size(), 4u);
  EXPECT_TRUE(kvtplatform::LoggedLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedLedger, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

class LedgerFiles : public FreshLedger {};

// Files of more than a few bytes cannot be written; the bookmarks file of one entry can.
class SmallFilesOnly {
 public:
  SmallFilesOnly() {
    getrlimit(RLIMIT_FSIZE, &before_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit{40, before_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  SmallFilesOnly(const SmallFilesOnly&) = delete;
  SmallFilesOnly& operator=(const SmallFilesOnly&) = delete;
  ~SmallFilesOnly() {
    setrlimit(RLIMIT_FSIZE, &before_);
    signal(SIGXFSZ, previous_);
  }

 private:
  rlimit before_{};
  void (*previous_)(int) = nullptr;
};

TEST_F(LedgerFiles, ThatCannotBeWrittenMakeAnInsertionFailWithNothingInTheStore) {
  CF<LSSharedFileListRef> list(
      LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr));
  EXPECT_TRUE(IdsOf(list.get()).empty());
  {
    SmallFilesOnly small;
    EXPECT_FALSE(CF<LSSharedFileListItemRef>(InsertURL(list.get(), "file:///tmp/x")));
  }
  EXPECT_EQ(kvttest::ReadFile(Bookmarks()), "");
  EXPECT_TRUE(IdsOf(list.get()).empty());
  // Once it can be written, the same insertion is made.
  CF<LSSharedFileListItemRef> item(InsertURL(list.get(), "file:///tmp/x"));
  ASSERT_TRUE(item);
  EXPECT_EQ(kvttest::ReadFile(Bookmarks()), "file:///tmp/x\n");
}

// Processes killed at random moments while they change the list, one after another, and now and
// then the identifier file lost between two of them: each entry every process saw kept its
// identifier while it stayed in the store (a removal killed before its store was written
// included), no identifier was seen on two entries, and no change a process was told was made is
// missing from the store.
TEST_F(LedgerFiles, WritersKilledAtAnyMomentNeverGiveAnIdentifierTwice) {
  const int kChanges = 200;
  const int kUrls = 24;
  std::mt19937 random(20261225);
  std::map<UInt32, std::string> owner;  // every identifier seen, and the entry it was seen on
  std::set<std::string> confirmed;      // the URLs the store holds after the last change told
  std::string previousPending;  // the change under way when the last writer that said anything died
  std::map<std::string, UInt32> lastSeen;  // each URL's identifier when last seen, while it stays
  int done = 0;
  int doneBefore = 0;
  // How long a writer may live: doubled after a writer killed before it made any change, as under
  // the sanitizers, where a process takes far longer to start, so that the test still ends.
  unsigned window = 40000;
  // Whether the identifier file was lost since the last writer that said what it saw: a writer
  // killed before its first word (as under the sanitizers, slow to start) leaves the loss to the
  // next one.
  bool idsLost = false;
  for (int round = 0; done < kChanges; ++round) {
    if (round % 4 == 3) {
      std::filesystem::remove(LedgerDir() + "/FavoriteItems.ids");
      idsLost = true;
    }
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const unsigned seed = random();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      FILE* out = fdopen(report[1], "w");
      setvbuf(out, nullptr, _IONBF, 0);
      std::mt19937 own(seed);
      LSSharedFileListRef list =
          LSSharedFileListCreate(nullptr, kLSSharedFileListFavoriteItems, nullptr);
      auto seen = [&] {
        std::string line = "seen";
        for (const auto& entry : IdsOf(list))
          line += " " + std::to_string(entry.second) + "=" + entry.first;
        std::fprintf(out, "%s\n", line.c_str());
      };
      seen();
      for (;;) {
        const std::string url = "file:///tmp/k" + std::to_string(own() % kUrls);
        const std::map<std::string, UInt32> ids = IdsOf(list);
        std::fprintf(out, "try %s\n", url.c_str());
        if (ids.count(url) == 0) {
          LSSharedFileListItemRef item = InsertURL(list, url);
          if (item == nullptr) _exit(3);
          CFRelease(item);
        } else {
          CF<CFArrayRef> snapshot(LSSharedFileListCopySnapshot(list, nullptr));
          for (CFIndex i = 0; i < CFArrayGetCount(snapshot.get()); ++i) {
            auto item = static_cast<LSSharedFileListItemRef>(
                const_cast<void*>(CFArrayGetValueAtIndex(snapshot.get(), i)));
            if (LSSharedFileListItemGetID(item) == ids.at(url) &&
                LSSharedFileListItemRemove(list, item) != noErr)
              _exit(4);
          }
        }
        std::fprintf(out, "done\n");
        seen();
      }
    }
    close(report[1]);
    usleep(static_cast<useconds_t>(2000 + random() % window));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = read(report[0], chunk, sizeof chunk)) > 0;)
      text.append(chunk, static_cast<size_t>(got));
    close(report[0]);
    std::istringstream lines(text);
    std::string line;
    std::string pending;  // the URL of the change under way when the writer was killed
    bool first = true;
    while (std::getline(lines, line)) {
      if (lines.eof() && text.back() != '\n') break;  // cut by the kill
      if (line.rfind("try ", 0) == 0) {
        pending = line.substr(4);
        continue;
      }
      if (line == "done") {
        if (!confirmed.erase(pending)) confirmed.insert(pending);
        pending.clear();
        ++done;
        continue;
      }
      std::istringstream words(line.substr(4));
      std::set<std::string> urls;
      std::map<std::string, UInt32> seen;
      for (std::string word; words >> word;) {
        const UInt32 id = static_cast<UInt32>(std::stoul(word.substr(0, word.find('='))));
        const std::string url = word.substr(word.find('=') + 1);
        urls.insert(url);
        seen[url] = id;
        // Only the identifier file lost may give an entry that stayed another identifier.
        auto was = lastSeen.find(url);
        if (was != lastSeen.end() && was->second != id && !(first && idsLost)) {
          ADD_FAILURE() << url << ", still in the store, was " << was->second << " and is " << id
                        << " (round " << round << ")";
          return;
        }
        auto known = owner.emplace(id, url);
        if (known.first->second != url) {
          ADD_FAILURE() << "identifier " << id << " given to " << known.first->second << " and "
                        << url;
          return;
        }
      }
      lastSeen = std::move(seen);
      idsLost = false;
      if (first) {
        // What the killed process was told it changed is there; the change it was making when
        // it was killed may or may not be.
        std::set<std::string> withPending = confirmed;
        if (!withPending.erase(previousPending)) withPending.insert(previousPending);
        EXPECT_TRUE(urls == confirmed || (!previousPending.empty() && urls == withPending))
            << "round " << round;
        confirmed = urls;
        first = false;
      } else {
        EXPECT_EQ(urls, confirmed) << "round " << round;
      }
    }
    if (!first) previousPending = pending;
    if (HasFailure()) return;
    if (done == doneBefore && window < 1280000) window *= 2;
    doneBefore = done;
  }
  std::printf(
      "ledger: %d changes in writers killed at random, %zu identifiers seen, none twice, none "
      "changed while its entry stayed\n",
      done, owner.size());
}

}  // namespace
