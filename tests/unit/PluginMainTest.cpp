// The entry point: what it keeps, what it asks the host, and the version it chooses.
#include <KVTPlatformTesting.h>
#include <gtest/gtest.h>

#include <iomanip>
#include <optional>

#include "plugin/PluginMain.h"
#include "standin-host/Host.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::LeakFreeTest;

// Starts the plug-in's entry point against a test host and reads back the globals it leaves:
// resolver, host version, part name and class record version. A table of host versions settles
// which record version is chosen and announced, and single tests cover a null resolver, the order
// of the requests and hosts that lack an entry. SetVersion and Omit come before Start, because the
// entry point puts its questions to the host while it starts. The last tests call the check for
// spaces directly.
struct VersionCase {
  std::optional<double> hostVersion;
  int32_t classRecordVersion;
};

std::ostream& operator<<(std::ostream& out, const VersionCase& c) {
  // Ten digits keep neighbouring cases apart: at the default six, 2013.0399 and 2013.04 would both
  // print as 2013.04.
  if (c.hostVersion) return out << "host " << std::setprecision(10) << *c.hostVersion;
  return out << "no host version";
}

class EntryVersion : public LeakFreeTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(EntryVersion, ChoosesAndAnnouncesTheClassRecordVersion) {
  kvthost::SetVersion(GetParam().hostVersion);
  kvthost::Start(&REALPluginMain);
  EXPECT_EQ(CurrentREALControlVersion, GetParam().classRecordVersion);
  EXPECT_EQ(kvthost::AnnouncedVersion(), GetParam().classRecordVersion);
  EXPECT_EQ(rbversion, GetParam().hostVersion.value_or(0.0));
  EXPECT_STREQ(gpartname, "LSSharedFileList");
}

INSTANTIATE_TEST_SUITE_P(Thresholds, EntryVersion,
                         ::testing::Values(VersionCase{2020.02, 13}, VersionCase{2013.04, 13},
                                           VersionCase{2013.0399, 12}, VersionCase{2013.03, 12},
                                           VersionCase{2013.0299, 11}, VersionCase{2013.0, 11},
                                           VersionCase{2012.99, 10}, VersionCase{2012.0, 10},
                                           VersionCase{2011.9999, 9}, VersionCase{2011.0, 9},
                                           VersionCase{0.0, 9}, VersionCase{std::nullopt, 9}));

TEST_F(LeakFreeTest, NullResolverOnlyChoosesTheOldestVersion) {
  REALPluginMain(nullptr);
  EXPECT_EQ(gResolver, nullptr);
  EXPECT_EQ(CurrentREALControlVersion, 9);
  EXPECT_EQ(rbversion, 0.0);
  EXPECT_EQ(gpartname, nullptr);
  EXPECT_TRUE(kvtplatform::LoggedLines().empty());
}

TEST_F(LeakFreeTest, AsksForTheVersionThenAnnounces) {
  kvthost::Start(&REALPluginMain);
  std::vector<std::string> log = kvthost::Log();
  // An ASSERT, since the lines below index four entries; what follows the fourth is left open.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], "resolve REALGetRBVersion");
  EXPECT_EQ(log[1], "call REALGetRBVersion");
  EXPECT_EQ(log[2], "resolve RegisterPluginVersion");
  EXPECT_EQ(log[3], "call RegisterPluginVersion");
  EXPECT_EQ(kvthost::Requests("REALGetRBVersion"), 1);
  EXPECT_EQ(kvthost::Requests("RegisterPluginVersion"), 1);
  EXPECT_EQ(gResolver, &kvthost::Resolve);
  EXPECT_TRUE(kvtplatform::LoggedLines().empty()) << "the part name has no space";
}

TEST_F(LeakFreeTest, HostWithoutVersionWorksAsTheOldest) {
  kvthost::SetVersion(std::nullopt);
  kvthost::Start(&REALPluginMain);
  // With no version to ask for, rbversion stays 0.0 and the choice falls to 9, as for a host that
  // reports 0.0.
  EXPECT_EQ(kvthost::Calls("REALGetRBVersion"), 0);
  EXPECT_EQ(rbversion, 0.0);
  EXPECT_EQ(CurrentREALControlVersion, 9);
  EXPECT_EQ(kvthost::AnnouncedVersion(), 9);
  EXPECT_STREQ(gpartname, "LSSharedFileList");
}

TEST_F(LeakFreeTest, HostWithoutAnnouncementStillNamesThePart) {
  kvthost::Omit("RegisterPluginVersion");
  kvthost::Start(&REALPluginMain);
  EXPECT_EQ(kvthost::AnnouncedVersion(), std::nullopt);
  EXPECT_EQ(kvthost::Requests("RegisterPluginVersion"), 1);
  EXPECT_EQ(CurrentREALControlVersion, 13);
  EXPECT_STREQ(gpartname, "LSSharedFileList");
}

TEST_F(LeakFreeTest, OneWarningPerSpaceInThePartName) {
  WarnAboutSpaces("LS Shared List");
  // The name has two spaces, so the same line, with the whole name in it, comes twice.
  const std::string line =
      "KVT Debug: Warning: plugin name containts space character LS Shared List\n";
  EXPECT_EQ(kvtplatform::LoggedLines(), (std::vector<std::string>{line, line}));
}

TEST_F(LeakFreeTest, NoWarningWithoutSpaces) {
  WarnAboutSpaces("LSSharedFileList");
  WarnAboutSpaces("");
  EXPECT_TRUE(kvtplatform::LoggedLines().empty());
}

}  // namespace
