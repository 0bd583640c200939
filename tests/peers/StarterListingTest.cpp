// The session login items listed are those the session's starter starts: each kind of entry
// other programs write (switched off, hidden, for other desktops, with conditions) is put before
// the starter itself, and the list holds exactly those it starts. GLib's GDesktopAppInfo judges
// for gnome-session, systemd's generator and the conditions of the unit it makes for Plasma's
// systemd start-up, KDE's KAutostart for Plasma without systemd.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "stores/Stores.h"
#include "tests/platform/Support.h"

namespace {

using kvtplatform::AutostartStarter;
using kvttest::Command;
using kvttest::Env;
using kvttest::ShellQuoted;

// The keys that tell starters apart, as other programs write them.
const char* const kKinds[] = {
    "",
    "Hidden=true\n",
    "Hidden=True\n",
    "Hidden=yes\n",
    "Hidden=1\n",
    "Hidden=false\n",
    "X-GNOME-Autostart-enabled=false\n",
    "X-GNOME-Autostart-enabled=False\n",
    "X-MATE-Autostart-enabled=false\n",
    "OnlyShowIn=KDE;\n",
    "NotShowIn=KDE;\n",
    "OnlyShowIn=GNOME;\n",
    "NotShowIn=GNOME;\n",
    "TryExec=kvt-no-such-program\n",
    "TryExec=sh\n",
    "X-GNOME-Autostart-Phase=Initialization\n",
    "X-systemd-skip=true\n",
    "X-GNOME-HiddenUnderSystemd=true\n",
    "X-KDE-autostart-condition=kvtrc:Group:Missing:false\n",
    "X-KDE-autostart-condition=kvtrc:Group:Missing:true\n",
    "X-KDE-autostart-condition=kvtrc:Group:Off:true\n",
    "X-KDE-autostart-condition=kvtrc:Group:On:false\n",
};

// Selects which peer program is run for a verdict. It is kept apart from the starter because one
// judge serves several cases: kGLib and kSystemd are each asked under two desktops.
enum class Judge { kGLib, kSystemd, kKde };

struct StarterCase {
  const char* name;
  AutostartStarter starter;
  const char* desktop;  // $XDG_CURRENT_DESKTOP of the session
  Judge judge;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing case would be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const StarterCase& c) {
  return out << c.name;
}

class Listing : public ::testing::TestWithParam<StarterCase> {};

TEST_P(Listing, HoldsExactlyWhatTheStarterStarts) {
  const StarterCase& c = GetParam();
  if (c.judge == Judge::kKde && std::string(KVT_KDE_AUTOSTART_PEER).empty())
    GTEST_SKIP() << "no KDE Frameworks here";
  // Set before the first peer runs, since the peers are child processes and inherit it.
  // desktop-peer passes NULL to g_desktop_app_info_get_show_in, which then goes by this variable.
  kvttest::ScopedEnv desktop("XDG_CURRENT_DESKTOP", c.desktop);
  const std::string config = Env("XDG_CONFIG_HOME");
  const std::string dir = config + "/autostart";
  std::filesystem::create_directories(dir);
  // The conditions in kKinds read this file as file:group:key:default. Missing is left out on
  // purpose, so its default decides, while Off:true comes out false because the stored value wins
  // over the default.
  std::ofstream(config + "/kvtrc") << "[Group]\nOn=true\nOff=false\n";
  std::set<std::string> starts;
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    // The index ties a file to its kind: kKinds[3], "Hidden=yes", becomes e3.desktop, so a name in
    // a failed comparison leads back to the key that caused it.
    const std::string name = "e" + std::to_string(i);
    const std::string file = name + ".desktop";
    std::string path = dir;
    path += "/";
    path += file;
    // The temporary stream is closed at the end of the statement, so the whole entry is on disk
    // before a peer reads it. The empty kind leaves a plain entry with nothing to hold it back.
    std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << name
                        << "\nExec=sh -c true\n"
                        << kKinds[i];
    std::string command;
    switch (c.judge) {
      case Judge::kGLib:
        command = std::string(KVT_DESKTOP_PEER) + " starts " + ShellQuoted(path);
        break;
      case Judge::kSystemd:
        command = std::string(KVT_STARTER_PEER) + " systemd-starts " + ShellQuoted(path);
        break;
      case Judge::kKde:
        // Qt's warnings on its stderr are no verdict.
        command = "(" + std::string(KVT_KDE_AUTOSTART_PEER) + " starts " + name + " 2>/dev/null)";
        break;
    }
    // desktop-peer and kde-autostart-peer exit with 0 for either answer, so the verdict is taken
    // from the text. A peer that could not answer ends the test instead of counting as "not
    // started".
    bool asked = false;
    const std::string verdict = Command(command, &asked);
    ASSERT_TRUE(asked) << verdict;
    ASSERT_TRUE(verdict == "starts\n" || verdict == "not started\n") << verdict;
    if (verdict == "starts\n") starts.insert(file);
  }
  // The store reads the same folder but is told only the starter, not the verdicts, so the two
  // sets are reached independently.
  auto store = kvtplatform::MakeAutostartStore({{}, {dir}, {}}, "test-autostart", false, c.starter);
  std::vector<kvtplatform::StoredEntry> entries;
  ASSERT_EQ(store->Read(&entries).status, noErr);
  std::set<std::string> listed;
  for (const auto& entry : entries) listed.insert(entry.key);
  // Keys are compared with file names such as "e0.desktop"; as both sides are sets, the order of
  // the listing plays no part.
  EXPECT_EQ(listed, starts);
  std::filesystem::remove_all(dir);
  std::filesystem::remove(config + "/kvtrc");
}

// The last argument makes each case's name the suffix of its test name, so names may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Starters, Listing,
    ::testing::Values(
        StarterCase{"gnome_session", AutostartStarter::kGnomeSession, "GNOME", Judge::kGLib},
        StarterCase{"gnome_session_elsewhere", AutostartStarter::kGnomeSession, "ubuntu:GNOME",
                    Judge::kGLib},
        StarterCase{"systemd_plasma", AutostartStarter::kSystemd, "KDE", Judge::kSystemd},
        StarterCase{"systemd_gnome_desktop", AutostartStarter::kSystemd, "GNOME", Judge::kSystemd},
        StarterCase{"plasma_session", AutostartStarter::kPlasmaSession, "KDE", Judge::kKde}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StarterOf, IsToldByTheSessionAndWhetherSystemdsGeneratorIsThere) {
  struct Case {
    const char* current;
    const char* session;
    bool generator;
    AutostartStarter starter;
  };
  // Rows that differ in the generator show where it matters: KDE with plasma gives kSystemd with
  // it and kPlasmaSession without, while XFCE, MATE and X-Cinnamon keep their own starter although
  // it is there. With no current desktop, "plasmawayland" alone is enough.
  const Case kCases[] = {
      {"KDE", "plasma", true, AutostartStarter::kSystemd},
      {"KDE", "plasma", false, AutostartStarter::kPlasmaSession},
      {"", "plasmawayland", true, AutostartStarter::kSystemd},
      {"GNOME", "gnome", true, AutostartStarter::kGnomeSystemd},
      {"ubuntu:GNOME", "ubuntu", false, AutostartStarter::kGnomeSession},
      {"XFCE", "xfce", true, AutostartStarter::kXfceSession},
      {"MATE", "mate", true, AutostartStarter::kMateSession},
      {"X-Cinnamon", "cinnamon", true, AutostartStarter::kCinnamonSession},
      {"sway", "sway", true, AutostartStarter::kOther},
      {"", "", false, AutostartStarter::kOther},
      // The most specific desktop named first decides.
      {"Budgie:GNOME", "budgie-desktop", true, AutostartStarter::kGnomeSystemd},
      {"Custom:KDE", "", true, AutostartStarter::kSystemd},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed inputs tell which row it
  // was.
  for (const Case& c : kCases)
    EXPECT_EQ(kvtplatform::StarterOf(c.current, c.session, c.generator), c.starter)
        << c.current << " / " << c.session << " / " << c.generator;
}

}  // namespace
