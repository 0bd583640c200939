// What a store keeps of the files it read: a file unchanged since it was read is not read again,
// by a read or by a change (an autostart change opens no desktop entry but the one it rewrites),
// while every write of another program is seen, a write in place that leaves the size and the
// time of change as they were included; and what a change keeps of the file it wrote is what a
// reader of that file alone finds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stores/StoreFiles.h"
#include "stores/Stores.h"
#include "tests/stores/StoreTestSupport.h"

namespace {

using kvtplatform::Store;
using kvtplatform::StoredEntry;
using kvtstoretest::Entries;
using kvtstoretest::Folder;
using kvtstoretest::Urls;
using kvtstoretest::WriteAll;

// The names of the files in a folder that are opened (or read) while it lives.
class Opens {
 public:
  explicit Opens(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_ACCESS), 0);
  }
  Opens(const Opens&) = delete;
  Opens& operator=(const Opens&) = delete;
  ~Opens() { close(fd_); }

  // The names opened since the last call, once each, the folder itself left out.
  std::vector<std::string> Take() {
    std::vector<std::string> names;
    alignas(struct inotify_event) char buffer[65536];
    for (;;) {
      ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (char* at = buffer; at < buffer + got;) {
        auto* event = reinterpret_cast<struct inotify_event*>(at);
        if (event->len > 0 && (event->mask & IN_ISDIR) == 0) {
          std::string name = event->name;
          if (names.empty() || names.back() != name) names.push_back(name);
        }
        at += sizeof(struct inotify_event) + event->len;
      }
    }
    return names;
  }

 private:
  int fd_;
};

// Sets the file's times back ten seconds: a file written that long ago, which a stat can vouch
// for (one written within a tick of its clock could be written again with the same times).
void Age(const std::string& path) {
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  struct timespec times[2] = {info.st_atim, info.st_mtim};
  times[0].tv_sec -= 10;
  times[1].tv_sec -= 10;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The names in `names` other than `target` and the temporary files writes make.
std::vector<std::string> Others(const std::vector<std::string>& names, const std::string& target) {
  std::vector<std::string> others;
  for (const std::string& name : names)
    if (name != target && !kvtplatform::IsOwnTemporary(name)) others.push_back(name);
  return others;
}

const char kXbel[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/"
    "desktop-bookmarks\" xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "  <bookmark href=\"file:///tmp/a\" added=\"2024-01-01T00:00:00Z\" "
    "modified=\"2024-01-01T00:00:00Z\" visited=\"2024-01-01T00:00:00Z\">\n"
    "    <title>A</title>\n"
    "    <info>\n"
    "      <metadata owner=\"http://freedesktop.org\">\n"
    "        <mime:mime-type type=\"text/plain\"/>\n"
    "        <bookmark:applications>\n"
    "          <bookmark:application name=\"ed\" exec=\"&apos;ed %u&apos;\" "
    "modified=\"2024-01-01T00:00:00Z\" count=\"1\"/>\n"
    "        </bookmark:applications>\n"
    "      </metadata>\n"
    "    </info>\n"
    "  </bookmark>\n"
    "</xbel>";

// A store of each kind over one file of one entry, file:///tmp/a ("A"), as another program wrote
// it; `file` is the store's file (for autostart, the entry's file in the store's folder).
struct StoreKind {
  const char* name;
  const char* file;
  const char* contents;
  std::function<std::unique_ptr<Store>(const std::string& dir)> make;
};

std::ostream& operator<<(std::ostream& out, const StoreKind& kind) {
  return out << kind.name;
}

const StoreKind kKinds[] = {
    {"bookmarks", "bookmarks", "file:///tmp/a A\n",
     [](const std::string& dir) { return kvtplatform::MakeBookmarksStore(dir + "/bookmarks"); }},
    {"xbel", "recently-used.xbel", kXbel,
     [](const std::string& dir) {
       return kvtplatform::MakeXbelStore(dir + "/recently-used.xbel", "kept-xbel",
                                         "application/octet-stream");
     }},
    {"autostart", "a.desktop",
     "[Desktop Entry]\nType=Application\nName=A\nExec=/usr/bin/true\nX-KVT-URL=file:///tmp/a\n",
     [](const std::string& dir) {
       return kvtplatform::MakeAutostartStore(dir, "kept-autostart", false);
     }},
};

class KeptFiles : public ::testing::TestWithParam<StoreKind> {};

TEST_P(KeptFiles, AFileUnchangedSinceItWasReadIsNotReadAgain) {
  const StoreKind& kind = GetParam();
  Folder dir;
  WriteAll(dir.At(kind.file), kind.contents);
  Age(dir.At(kind.file));
  auto store = kind.make(dir.path());
  ASSERT_EQ(Urls(*store), std::vector<std::string>{"file:///tmp/a"});
  Opens opens(dir.path());
  EXPECT_EQ(Urls(*store), std::vector<std::string>{"file:///tmp/a"});
  EXPECT_EQ(opens.Take(), std::vector<std::string>{}) << "a read";
  // A change that leaves it as it is, and one that adds an entry, start from what was read.
  ASSERT_EQ(store->Apply([](auto*) { return OSStatus{noErr}; }), noErr);
  EXPECT_EQ(opens.Take(), std::vector<std::string>{}) << "a change that writes nothing";
  ASSERT_EQ(store->Apply(kvtstoretest::Append("file:///tmp/b", "B")), noErr);
  EXPECT_EQ(Others(opens.Take(), kind.file), std::vector<std::string>{}) << "a change";
  const std::vector<std::string> both = {"file:///tmp/a", "file:///tmp/b"};
  EXPECT_EQ(Urls(*store), both);
  EXPECT_EQ(Urls(*kind.make(dir.path())), both);
}

TEST_P(KeptFiles, AWriteInPlaceThatKeepsTheSizeAndTimesIsSeen) {
  const StoreKind& kind = GetParam();
  Folder dir;
  const std::string path = dir.At(kind.file);
  WriteAll(path, kind.contents);
  Age(path);
  auto store = kind.make(dir.path());
  ASSERT_EQ(Urls(*store), std::vector<std::string>{"file:///tmp/a"});
  // Another program writes the file in place, as many bytes, and sets its times back as they
  // were: only its time of change, which no program sets, tells.
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  std::string changed = kind.contents;
  changed.replace(changed.find("file:///tmp/a"), 13, "file:///tmp/z");
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, changed.data(), changed.size()), static_cast<ssize_t>(changed.size()));
  close(fd);
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(Urls(*store), std::vector<std::string>{"file:///tmp/z"});
}

INSTANTIATE_TEST_SUITE_P(Stores, KeptFiles, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// An autostart change opens no file of the folder but the one it rewrites: not the other entries,
// not the files it leaves out (a FIFO among them, which a read would not open either).
TEST(KeptAutostartFiles, AChangeOpensNoOtherEntry) {
  Folder dir;
  Folder later;  // a folder after the store's: its "b.desktop" is overridden by the store's
  for (const char* name : {"a", "b", "c", "d"}) {
    const std::string path = dir.At(std::string(name) + ".desktop");
    WriteAll(path, std::string("[Desktop Entry]\nType=Application\nName=") + name +
                       "\nExec=/usr/bin/true\nX-KVT-URL=file:///tmp/" + name + "\n");
    Age(path);
  }
  WriteAll(later.At("b.desktop"), "[Desktop Entry]\nType=Application\nName=B\nExec=/bin/true\n");
  WriteAll(dir.At("broken.desktop"), "no desktop entry\n");
  Age(dir.At("broken.desktop"));
  ASSERT_EQ(mkfifo(dir.At("fifo.desktop").c_str(), 0600), 0);
  auto store = kvtplatform::MakeAutostartStore({{}, {dir.path()}, {later.path()}},
                                               "kept-autostart-change", false);
  const std::vector<std::string> all = {"file:///tmp/a", "file:///tmp/b", "file:///tmp/c",
                                        "file:///tmp/d"};
  ASSERT_EQ(Urls(*store), all);
  kvtstoretest::TakeLogged();
  Opens opens(dir.path());
  // Renamed, removed (a file of its own), removed (hidden, since the later folder's would start
  // instead), added.
  ASSERT_EQ(store->Apply([](std::vector<StoredEntry>* entries) {
    (*entries)[0].name = "Renamed";
    entries->erase(entries->begin() + 2);  // c
    entries->erase(entries->begin() + 1);  // b
    StoredEntry added;
    added.url = "file:///usr/bin/env";
    entries->push_back(added);
    return OSStatus{noErr};
  }),
            noErr);
  std::vector<std::string> opened = Others(Others(opens.Take(), "a.desktop"), "b.desktop");
  EXPECT_EQ(Others(opened, "env.desktop"), std::vector<std::string>{});
  EXPECT_EQ(access(dir.At("c.desktop").c_str(), F_OK), -1);
  const std::vector<std::string> now = {"file:///tmp/a", "file:///tmp/d", "file:///usr/bin/env"};
  EXPECT_EQ(Urls(*store), now);
  EXPECT_EQ(Urls(*kvtplatform::MakeAutostartStore({{}, {dir.path()}, {later.path()}},
                                                  "kept-autostart-change-2", false)),
            now);
  EXPECT_EQ(Entries(*store)[0].name, "Renamed");
  kvtstoretest::TakeLogged();
}

// What a change of the GTK bookmarks keeps of the file it wrote is what a reader of the file
// finds: the same entries, and the next change writes what it would write from the file read.
struct BookmarksCase {
  const char* name;
  const char* before;
  Store::Change change;
};

std::ostream& operator<<(std::ostream& out, const BookmarksCase& c) {
  return out << c.name;
}

class KeptBookmarks : public ::testing::TestWithParam<BookmarksCase> {};

TEST_P(KeptBookmarks, AreWhatAReaderOfTheFileFinds) {
  const BookmarksCase& c = GetParam();
  Folder ours;
  Folder theirs;
  WriteAll(ours.At("bookmarks"), c.before);
  auto store = kvtplatform::MakeBookmarksStore(ours.At("bookmarks"));
  ASSERT_EQ(store->Apply(c.change), noErr);
  WriteAll(theirs.At("bookmarks"), kvtstoretest::ReadAll(ours.At("bookmarks")));
  auto fresh = kvtplatform::MakeBookmarksStore(theirs.At("bookmarks"));
  EXPECT_EQ(Entries(*store), Entries(*fresh));
  // The next change: one that adds an entry, and moves the last first.
  auto next = [](std::vector<StoredEntry>* entries) {
    StoredEntry added;
    added.url = "file:///tmp/next";
    entries->push_back(added);
    std::rotate(entries->rbegin(), entries->rbegin() + 1, entries->rend());
    return OSStatus{noErr};
  };
  ASSERT_EQ(store->Apply(next), noErr);
  ASSERT_EQ(fresh->Apply(next), noErr);
  EXPECT_EQ(kvtstoretest::ReadAll(ours.At("bookmarks")),
            kvtstoretest::ReadAll(theirs.At("bookmarks")));
}

Store::Change Removing(const char* url) {
  return [url = std::string(url)](std::vector<StoredEntry>* entries) {
    for (auto e = entries->begin(); e != entries->end(); ++e)
      if (e->url == url) {
        entries->erase(e);
        break;
      }
    return OSStatus{noErr};
  };
}

Store::Change Setting(const char* url, const char* to, const char* name) {
  return [url = std::string(url), to = std::string(to), name](std::vector<StoredEntry>* entries) {
    for (StoredEntry& entry : *entries)
      if (entry.url == url) {
        entry.url = to;
        entry.name = name != nullptr ? name : "";
        entry.hasName = name != nullptr;
      }
    return OSStatus{noErr};
  };
}

const BookmarksCase kBookmarksCases[] = {
    {"remove_the_last_of_a_file_without_a_last_newline", "file:///tmp/a A\n\nfile:///tmp/b",
     Removing("file:///tmp/b")},
    {"remove_an_entry_with_a_copy", "file:///tmp/a A\nfile:///tmp/b\nfile:///tmp/a again\n",
     Removing("file:///tmp/a")},
    {"another_url_for_an_entry_with_a_copy",
     "file:///tmp/a A\nfile:///tmp/b\nfile:///tmp/a again\n",
     Setting("file:///tmp/a", "file:///tmp/c", "C")},
    {"a_url_with_a_space", "file:///tmp/a A\n", Setting("file:///tmp/a", "file:///tmp/x y", "X")},
    {"a_name_with_a_newline", "file:///tmp/a A\n",
     Setting("file:///tmp/a", "file:///tmp/a", "1\n2")},
    {"a_new_url_spelling_an_entry_s_file", "file:///tmp/a A\n",
     kvtstoretest::Append("file:///tmp/./a", "same")},
};

INSTANTIATE_TEST_SUITE_P(Changes, KeptBookmarks, ::testing::ValuesIn(kBookmarksCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
