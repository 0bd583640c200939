// The built plug-in file, loaded as the host loads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "standin-host/Host.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::LeakFreeTest;

TEST_F(LeakFreeTest, LoadsAndAnnouncesTheClassRecordVersion) {
  kvthost::SetVersion(2019.02);
  std::string error;
  ASSERT_TRUE(kvthost::Load(KVT_PLUGIN_FILE, &error)) << error;
  EXPECT_EQ(kvthost::AnnouncedVersion(), 13);
  std::vector<std::string> log = kvthost::Log();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], "resolve REALGetRBVersion");
  EXPECT_EQ(log[3], "call RegisterPluginVersion");
}

TEST_F(LeakFreeTest, OnOldHostsAnnouncesTheOldestVersion) {
  kvthost::SetVersion(2011.04);
  ASSERT_TRUE(kvthost::Load(KVT_PLUGIN_FILE));
  EXPECT_EQ(kvthost::AnnouncedVersion(), 9);
}

// The plug-in file exports REALPluginMain and nothing else of ours: whatever else a host found
// in it could clash with another plug-in's names.
TEST(PluginFile, ExportsOnlyTheEntryPoint) {
  std::string command = std::string("nm -D --defined-only '") + KVT_PLUGIN_FILE + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> exported;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::string text(line);
    std::string name = text.substr(text.find_last_of(' ') + 1);
    name.erase(name.find_last_not_of("\n\r") + 1);
    exported.push_back(name);
  }
  EXPECT_EQ(exported, std::vector<std::string>{"REALPluginMain"});
}

}  // namespace
