/*
 * Gives each test a fresh temporary folder as its home, notes the live counts before the body
 * runs, and compares them again in the teardown before the folder is deleted. A test loads the
 * plug-in itself, once the set-up is done.
 */
#include "tests/host/HostOnlyTest.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "standin-host/Host.h"
#include "tests/host/Platform.h"

namespace kvthosttest {

void HostOnlyTest::SetUp() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvt-host-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "no temporary folder at " << pattern;
  folder_ = pattern;
  UseHome(folder_);
  hostReferences_ = kvthost::LiveReferences();
  // Counted after the home has moved, because counting may empty the lists in use.
  platformCounts_ = PlatformLiveCounts();
}

void HostOnlyTest::TearDown() {
  EXPECT_EQ(kvthost::LiveReferences(), hostReferences_)
      << "host references left live: " << kvthost::LiveReport();
  EXPECT_EQ(PlatformLiveCounts(), platformCounts_) << "platform objects left live";
  // Empty when mkdtemp failed, and then there is nothing to remove.
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

void HostOnlyTest::LoadPlugin() {
  kvthost::SetVersion(2020.02);
  std::string error;
  ASSERT_TRUE(kvthost::Load(KVT_PLUGIN_FILE, &error)) << error;
}

}  // namespace kvthosttest
