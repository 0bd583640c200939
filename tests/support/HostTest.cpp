#include "tests/support/HostTest.h"

#include "plugin/PluginMain.h"
#include "standin-host/Host.h"

namespace kvttest {

void HostTest::TearDown() {
  std::optional<kvthost::RaisedException> left = TakeException();
  // The message is evaluated only when the expectation fails, so left is dereferenced only when it
  // holds an exception.
  EXPECT_FALSE(left) << "an exception was left pending: " << left->className << " \""
                     << left->message << "\"";
  LeakFreeTest::TearDown();
}

void HostTest::StartPlugin(std::optional<double> hostVersion) {
  kvthost::SetVersion(hostVersion);
  kvthost::Start(&REALPluginMain);
  kvthost::ClearLog();
}

void StartedHostTest::SetUp() {
  HostTest::SetUp();
  StartPlugin(2020.02);
}

std::optional<kvthost::RaisedException> HostTest::TakeException() {
  std::optional<kvthost::RaisedException> pending = kvthost::PendingException();
  kvthost::ClearPendingException();
  return pending;
}

std::vector<std::string> HostTest::CalledEntries() {
  std::vector<std::string> called;
  for (const std::string& line : kvthost::Log()) {
    // "call " is five characters, so "call REALLockString" gives "REALLockString".
    if (line.rfind("call ", 0) == 0) called.push_back(line.substr(5));
  }
  return called;
}

}  // namespace kvttest
