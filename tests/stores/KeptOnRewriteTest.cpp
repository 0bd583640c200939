// What another program wrote that a store once lost when it rewrote its file for a change (found
// by fuzzing the stores' parsers): the rewrite keeps it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stores/Stores.h"
#include "tests/stores/StoreTestSupport.h"

namespace {

using kvtstoretest::Append;
using kvtstoretest::Entries;
using kvtstoretest::Folder;
using kvtstoretest::ReadAll;
using kvtstoretest::WriteAll;

std::vector<std::string> Urls(const std::vector<kvtplatform::StoredEntry>& entries) {
  std::vector<std::string> urls;
  for (const auto& entry : entries) urls.push_back(entry.url);
  return urls;
}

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

}  // namespace
