// What another program wrote that a store once lost when it rewrote its file for a change (both
// found by fuzzing the stores' parsers): the rewrite keeps it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "stores/Stores.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/support/CaseName.h"

namespace {

using kvtstoretest::Append;
using kvtstoretest::Entries;
using kvtstoretest::Folder;
using kvtstoretest::ReadAll;
using kvtstoretest::Urls;
using kvtstoretest::WriteAll;

// A line that starts with the space names no URI: it is no entry and stays as it was written,
// carriage return and all, rather than being taken for an entry to write anew.
TEST(KeptOnRewrite, ABookmarksLineWithoutURIStaysAsWritten) {
  Folder dir;
  const std::string path = dir.At("bookmarks");
  WriteAll(path, "file:///home/user/Music\n label\rwith a return\n");
  auto store = kvtplatform::MakeBookmarksStore(path);
  EXPECT_EQ(Urls(Entries(*store)), (std::vector<std::string>{"file:///home/user/Music"}));
  ASSERT_EQ(store->Apply(Append("file:///tmp/new", "New")), noErr);
  // Lines that are no entry stay at the end, after the new entry.
  EXPECT_EQ(ReadAll(path), "file:///home/user/Music\nfile:///tmp/new New\n label\rwith a return\n");
}

// GLib writes no entry without an application, and drops an application given a count of 0: an
// entry read with such an application, or with none, must still be written.
struct ApplicationsCase {
  const char* name;
  const char* applications;  // what the entry's applications element holds
  const char* kept;          // what of it the rewritten file still holds, if anything
};

using kvttest::operator<<;

class KeptXbelEntry : public ::testing::TestWithParam<ApplicationsCase> {};

TEST_P(KeptXbelEntry, StaysThroughARewrite) {
  Folder dir;
  const std::string path = dir.At("recently-used.xbel");
  WriteAll(path, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<xbel version=\"1.0\"\n"
                             "      xmlns:bookmark=\"http://www.freedesktop.org/standards/"
                             "desktop-bookmarks\"\n"
                             "      xmlns:mime=\"http://www.freedesktop.org/standards/"
                             "shared-mime-info\">\n"
                             "  <bookmark href=\"file:///home/user/report.txt\""
                             " added=\"2024-01-02T10:00:00Z\" modified=\"2024-01-02T10:00:00Z\""
                             " visited=\"2024-01-02T10:00:00Z\">\n"
                             "    <title>Report</title>\n"
                             "    <info><metadata owner=\"http://freedesktop.org\">\n"
                             "      <mime:mime-type type=\"text/plain\"/>\n"
                             "      <bookmark:applications>") +
                     GetParam().applications +
                     "</bookmark:applications>\n"
                     "    </metadata></info>\n"
                     "  </bookmark>\n"
                     "</xbel>\n");
  auto store = kvtplatform::MakeXbelStore(path, "test-xbel", "application/octet-stream");
  ASSERT_EQ(store->Apply(Append("file:///tmp/notes.txt")), noErr);
  EXPECT_EQ(Urls(Entries(*store)),
            (std::vector<std::string>{"file:///home/user/report.txt", "file:///tmp/notes.txt"}));
  if (GetParam().kept != nullptr) {
    EXPECT_NE(ReadAll(path).find(GetParam().kept), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Applications, KeptXbelEntry,
    ::testing::Values(ApplicationsCase{"counting_no_use",
                                       "<bookmark:application name=\"gedit\""
                                       " exec=\"&apos;gedit %u&apos;\""
                                       " modified=\"2024-01-02T10:00:00Z\" count=\"0\"/>",
                                       "name=\"gedit\""},
                      ApplicationsCase{"none", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
