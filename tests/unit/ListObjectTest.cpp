// The list object's change callback, called as the service would call it.
#include <gtest/gtest.h>

#include "plugin/PluginMain.h"
#include "sharedfilelist/LSSharedFileList.h"
#include "standin-host/Host.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::LeakFreeTest;

TEST_F(LeakFreeTest, ChangeWithoutContextDoesNothing) {
  kvthost::Start(&REALPluginMain);
  kvthost::ClearLog();
  MyLSSharedFileListChanged(nullptr, nullptr);
  EXPECT_TRUE(kvthost::Log().empty());
}

}  // namespace
