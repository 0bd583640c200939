// Login items: the Startup folder's links and the Run key's values in one list, what Windows
// starts at logon; the machine's list refused to a process without the rights.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "WinStoresTest.h"

namespace {

using kvtplatform::LinksStoreOptions;
using kvtplatform::StoredEntry;
using kvtplatform::win::FileURLOfPath;
using kvtplatform::win::RunningUnderWine;
using kvtplatform::win::Wide;
using kvttest::NamesIn;
using kvttest::PutFile;
using kvttest::TempFolder;
using kvttest::TempKey;

// Writes text with its terminating null, sized in bytes as the registry wants it: "cmd.exe /c
// exit" has 15 characters and is stored as 16 * 2 = 32 bytes. The result is not checked, so a
// failed write shows only in a test's later expectations.
void SetValue(HKEY key, const wchar_t* name, DWORD type, const std::wstring& text) {
  RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Reads the test's Run key straight from the registry, so the tests can check what a store did
// without asking the store. A key that cannot be opened gives the same empty list as a key without
// values.
std::vector<std::wstring> ValueNames(const TempKey& key) {
  std::vector<std::wstring> names;
  HKEY run = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, (key.Subkey() + L"\\Run").c_str(), 0, KEY_QUERY_VALUE,
                    &run) != ERROR_SUCCESS)
    return names;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    // Set again in each round, because the call takes the buffer's size here and replaces it with
    // the length of the name found, the null not counted.
    DWORD length = 256;
    // Running out of values ends the loop, but so does another error, such as a name too long for
    // the buffer.
    if (RegEnumValueW(run, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names.emplace_back(name, length);
  }
  RegCloseKey(run);
  // The registry promises no order of enumeration, so the names are sorted for the comparisons
  // with fixed lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Prepares the options for one store over a temporary Startup folder, a Run key and the switches
// of both, all beneath key_ and startup_. Each test fills these places, may still adjust options_,
// and then makes its own store from them.
class RunKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", state_.WidePath().c_str());
    options_.folder = startup_.Path();
    options_.lockName = "test-startup";
    options_.keepsHidden = true;
    // The store's Run place and the key opened as run_ below are the same key, so what a test
    // writes through run_ is what the store lists. The prefix begins the entry's key: the value
    // Agent becomes run:Agent.
    options_.runKeys = {{key_.Place(L"Run"), key_.Place(L"Approved\\Run"), "run:"}};
    options_.startupFolder = true;
    options_.approvedFiles = key_.Place(L"Approved\\StartupFolder");
    // run_ stays open for the whole test and is closed in TearDown.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (key_.Subkey() + L"\\Run").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &run_, nullptr),
              ERROR_SUCCESS);
    // Programs of the test's own, one in a folder whose name has a space.
    CreateDirectoryW(Wide(files_ / "Program Files").c_str(), nullptr);
    // CreateDirectoryW makes one level at a time, so the parent has to come first.
    CreateDirectoryW(Wide(files_ / "Program Files\\Tool \u00c4").c_str(), nullptr);
    tool_ = files_ / "Program Files\\Tool \u00c4\\tool.exe";
    PutFile(tool_, "MZ");
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp failed, and then run_ may still be null.
    if (run_ != nullptr) RegCloseKey(run_);
    SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", nullptr);
  }

  // Reads the store anew and indexes the entries by key, which drops the order they were listed
  // in. Should two entries share a key, the later one replaces the earlier.
  std::map<std::string, StoredEntry> ByKey(const kvtplatform::Store& store) {
    std::vector<StoredEntry> entries;
    const kvtplatform::StoreError read = store.Read(&entries);
    EXPECT_FALSE(read.failed()) << read.why;
    std::map<std::string, StoredEntry> byKey;
    for (const StoredEntry& entry : entries) byKey[entry.key] = entry;
    return byKey;
  }

  TempFolder state_;
  TempFolder startup_;
  TempFolder files_;
  TempKey key_;
  HKEY run_ = nullptr;
  std::string tool_;
  LinksStoreOptions options_;
};

TEST_F(RunKeyTest, TheRunValuesAreListedBesideTheLinksByTheProgramTheyStart) {
  const std::wstring tool = Wide(tool_);
  SetValue(run_, L"Quoted \u00e9", REG_SZ, L"\"" + tool + L"\" --minimized");
  // Ending the program at the first space would give a path that stops at \Program, so the store
  // has to try longer pieces of the command.
  SetValue(run_, L"Unquoted", REG_SZ, tool + L" /background");  // a path with spaces, unquoted
  // Cuts the four characters of .exe: the value ends in \tool and is still expected to lead to
  // tool.exe.
  SetValue(run_, L"NoExtension", REG_SZ, tool.substr(0, tool.size() - 4));
  SetValue(run_, L"Expanded", REG_EXPAND_SZ, L"%SystemRoot%\\system32\\cmd.exe /c exit");
  // No folder is given, so the program has to be searched for; it is expected in the system
  // folder.
  SetValue(run_, L"Searched", REG_SZ, L"cmd.exe /c exit");
  // Explorer expands a REG_SZ command's variables too, and starts (and Task Manager lists) a
  // program it does not find: named where it looks first, its own folder.
  SetValue(run_, L"Variables", REG_SZ, L"%SystemRoot%\\system32\\cmd.exe /c exit");
  SetValue(run_, L"NotFound", REG_SZ, L"someapp-kvt-missing.exe --bg");
  SetValue(run_, L"Missing", REG_SZ, L"\"" + Wide(files_ / "gone.exe") + L"\" -q");
  // A number holds no command line, so this value is left out of the expected entries and the
  // count below proves that it is skipped.
  const DWORD number = 1;
  RegSetValueExW(run_, L"NotACommand", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                 sizeof number);
  ASSERT_TRUE(kvttest::MakeForeignLink(startup_ / "Linked.lnk", tool, L"", L"", SW_SHOWNORMAL));

  auto store = kvtplatform::MakeLinksStore(options_);
  const auto entries = ByKey(*store);
  // The system and Windows folders are asked of the machine, since their drive and names can
  // differ from one to the next.
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  const std::string cmd = FileURLOfPath(std::wstring(system) + L"\\cmd.exe");
  const std::string toolURL = FileURLOfPath(tool);
  wchar_t windows[MAX_PATH];
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::map<std::string, std::string> expected = {
      {"Linked.lnk", toolURL},
      {"run:Quoted \u00e9", toolURL},
      {"run:Unquoted", toolURL},
      {"run:NoExtension", toolURL},
      {"run:Expanded", cmd},
      {"run:Searched", cmd},
      {"run:Variables", cmd},
      {"run:NotFound", FileURLOfPath(std::wstring(windows) + L"\\someapp-kvt-missing.exe")},
      {"run:Missing", FileURLOfPath(Wide(files_ / "gone.exe"))},
  };
  // Equal sizes together with each expected key being found mean that there is no further entry.
  ASSERT_EQ(entries.size(), expected.size());
  for (const auto& want : expected) {
    auto got = entries.find(want.first);
    ASSERT_NE(got, entries.end()) << want.first;
    // Compared with SameName rather than ==, because the command's spelling of system32 need not
    // match the one GetSystemDirectoryW returns.
    EXPECT_TRUE(kvtplatform::win::SameName(Wide(got->second.url), Wide(want.second)))
        << want.first << ": " << got->second.url;
  }
  EXPECT_EQ(entries.at("run:Quoted \u00e9").name, "Quoted \u00e9");
  // The Run key, its switches and the Startup folder's switches.
  EXPECT_EQ(store->WatchKeys().size(), 3u);
}

TEST_F(RunKeyTest, ARunValueIsRemovedAndRenamedAndOneChangedMeanwhileIsKept) {
  const std::wstring tool = Wide(tool_);
  SetValue(run_, L"Gone", REG_SZ, L"\"" + tool + L"\"");
  SetValue(run_, L"Old name", REG_SZ, L"\"" + tool + L"\" -x");
  SetValue(run_, L"Theirs", REG_SZ, L"\"" + tool + L"\" -y");
  auto store = kvtplatform::MakeLinksStore(options_);
  // Counts how often Apply runs the callback, which has to cope with being called again on a fresh
  // list.
  int calls = 0;
  ASSERT_EQ(store->Apply([&](std::vector<StoredEntry>* entries) {
    // The callback runs after the store has read the values, so this write makes the entry for
    // Theirs out of date before the change is carried out.
    if (++calls == 1)  // another program points Theirs elsewhere meanwhile
      SetValue(run_, L"Theirs", REG_SZ, L"cmd.exe /c other");
    std::vector<StoredEntry> kept;
    for (StoredEntry& entry : *entries) {
      if (entry.key == "run:Gone") continue;
      // Theirs is dropped in the first round only. That removal was decided on the old command;
      // carrying it out would lose what the other program has just written.
      if (entry.key == "run:Theirs" && calls == 1) continue;
      if (entry.key == "run:Old name") entry.name = "New name \u00fc";
      kept.push_back(entry);
    }
    *entries = kept;
    return OSStatus{noErr};
  }),
            noErr);
  // The first round is given up because of the changed value, and the second works on the values
  // as they then are.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(ValueNames(key_), (std::vector<std::wstring>{L"New name \u00fc", L"Theirs"}));
  // A Run value's key contains its name, so a rename changes the key; the old and new pairs let
  // the caller follow the entry.
  EXPECT_EQ(
      store->TakeRenamedKeys(),
      (std::vector<std::pair<std::string, std::string>>{{"run:Old name", "run:New name \u00fc"}}));
  // A new entry is a link in the Startup folder: the Run key holds what other programs wrote.
  StoredEntry added;
  added.url = FileURLOfPath(tool);
  ASSERT_EQ(store->Apply([&](std::vector<StoredEntry>* entries) {
    entries->push_back(added);
    return OSStatus{noErr};
  }),
            noErr);
  EXPECT_EQ(NamesIn(startup_.Path()), std::vector<std::string>{"tool.exe.lnk"});
  // Still the two values from before: the insertion added nothing to the Run key.
  EXPECT_EQ(ValueNames(key_).size(), 2u);
}

// A switch as Task Manager writes it: 12 bytes, the first 02 (on) or 03 (off), then a time.
void SetSwitch(const TempKey& key, const wchar_t* below, const std::wstring& name, bool on) {
  HKEY approved = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (key.Subkey() + L"\\" + below).c_str(), 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &approved, nullptr),
            ERROR_SUCCESS);
  const BYTE data[12] = {static_cast<BYTE>(on ? 2 : 3), 0, 0, 0, 0x10, 0x20, 0x30, 0x40};
  RegSetValueExW(approved, name.c_str(), 0, REG_BINARY, data, sizeof data);
  RegCloseKey(approved);
}

// The switches' values under a key of the test's, by name: the first byte of each.
std::map<std::wstring, int> Switches(const TempKey& key, const wchar_t* below) {
  std::map<std::wstring, int> switches;
  HKEY approved = nullptr;
  // A key that does not exist gives an empty map, so a test cannot tell it from a key whose
  // switches are all gone.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, (key.Subkey() + L"\\" + below).c_str(), 0, KEY_QUERY_VALUE,
                    &approved) != ERROR_SUCCESS)
    return switches;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    // Name length and data size are both overwritten by the call and have to be set again in each
    // round. Data longer than the 64 bytes would end the listing; the switches written here have
    // 12.
    DWORD length = 256;
    BYTE data[64];
    DWORD size = sizeof data;
    if (RegEnumValueW(approved, i, name, &length, nullptr, nullptr, data, &size) != ERROR_SUCCESS)
      break;
    // A value without data is given -1, which no byte can be.
    switches[std::wstring(name, length)] = size > 0 ? data[0] : -1;
  }
  RegCloseKey(approved);
  return switches;
}

// The keys come in the map's byte order, capitals before small letters: Notes stands before
// agent.exe, and On.lnk before run:On. The expected lists have to be written that way.
std::vector<std::string> KeysOf(const std::map<std::string, StoredEntry>& entries) {
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const auto& entry : entries) keys.push_back(entry.first);
  return keys;
}

// Removes what the store lists. Items it leaves out never reach the callback, so emptying the list
// says nothing about them.
OSStatus ClearAll(kvtplatform::Store* store) {
  return store->Apply([](std::vector<StoredEntry>* entries) {
    entries->clear();
    return OSStatus{noErr};
  });
}

TEST_F(RunKeyTest, WhatTaskManagerSwitchedOffIsNotListedAndIsKeptUntouched) {
  const std::wstring tool = Wide(tool_);
  ASSERT_TRUE(kvttest::MakeForeignLink(startup_ / "Off.lnk", tool, L"", L"", SW_SHOWNORMAL));
  ASSERT_TRUE(kvttest::MakeForeignLink(startup_ / "On.lnk", tool, L"", L"", SW_SHOWNORMAL));
  PutFile(startup_ / "off.bat", "@echo off\r\n");
  SetValue(run_, L"Off", REG_SZ, L"\"" + tool + L"\"");
  SetValue(run_, L"On", REG_SZ, L"\"" + tool + L"\"");
  SetSwitch(key_, L"Approved\\StartupFolder", L"Off.lnk", false);
  SetSwitch(key_, L"Approved\\StartupFolder", L"off.bat", false);
  // An on switch has to count the same as no switch at all.
  SetSwitch(key_, L"Approved\\StartupFolder", L"On.lnk", true);
  SetSwitch(key_, L"Approved\\Run", L"Off", false);
  SetSwitch(key_, L"Approved\\Run", L"On", true);
  auto store = kvtplatform::MakeLinksStore(options_);
  EXPECT_EQ(KeysOf(ByKey(*store)), (std::vector<std::string>{"On.lnk", "run:On"}));
  ASSERT_EQ(ClearAll(store.get()), noErr);
  // On.lnk is deleted while both switched-off files stay, since clearing the list covers only what
  // was listed.
  EXPECT_EQ(NamesIn(startup_.Path()), (std::vector<std::string>{"Off.lnk", "off.bat"}));
  EXPECT_EQ(ValueNames(key_), std::vector<std::wstring>{L"Off"});
  // The three switches are as the test wrote them; even that of the deleted On.lnk remains.
  EXPECT_EQ(Switches(key_, L"Approved\\StartupFolder"),
            (std::map<std::wstring, int>{{L"Off.lnk", 3}, {L"On.lnk", 2}, {L"off.bat", 3}}));
  EXPECT_TRUE(ByKey(*store).empty());
  // Switched on again in Task Manager: listed again.
  SetSwitch(key_, L"Approved\\Run", L"Off", true);
  // The same store is used, so the switches have to be read at each Read and not once when the
  // store is made.
  EXPECT_EQ(KeysOf(ByKey(*store)), std::vector<std::string>{"run:Off"});
}

TEST_F(RunKeyTest, AnInsertionClearsAStaleOffSwitchOfItsOwnName) {
  // Left by a link that was switched off, then deleted.
  SetSwitch(key_, L"Approved\\StartupFolder", L"tool.exe.lnk", false);
  // First this switch shows that the insertion leaves other names alone; later it is the stale
  // switch that the link's rename runs into.
  SetSwitch(key_, L"Approved\\StartupFolder", L"other.lnk", false);
  auto store = kvtplatform::MakeLinksStore(options_);
  StoredEntry added;
  added.url = FileURLOfPath(Wide(tool_));
  ASSERT_EQ(store->Apply([&](std::vector<StoredEntry>* entries) {
    entries->push_back(added);
    return OSStatus{noErr};
  }),
            noErr);
  EXPECT_EQ(NamesIn(startup_.Path()), std::vector<std::string>{"tool.exe.lnk"});
  // Had the old switch stayed, the new link would exist in the folder and yet be missing from the
  // list.
  EXPECT_EQ(KeysOf(ByKey(*store)), std::vector<std::string>{"tool.exe.lnk"});
  // The stale switch is deleted, not turned to on.
  EXPECT_EQ(Switches(key_, L"Approved\\StartupFolder"),
            (std::map<std::wstring, int>{{L"other.lnk", 3}}));
  // So does a rename, of a link or of a Run value, to a name whose item is gone.
  SetValue(run_, L"Agent", REG_SZ, L"\"" + Wide(tool_) + L"\"");
  SetSwitch(key_, L"Approved\\Run", L"Renamed agent", false);
  // Two entries are there by now, the link and the Run value. The link is given the name without
  // its extension: other becomes other.lnk.
  ASSERT_EQ(store->Apply([](std::vector<StoredEntry>* entries) {
    for (StoredEntry& entry : *entries)
      entry.name = entry.key == "run:Agent" ? "Renamed agent" : "other";
    return OSStatus{noErr};
  }),
            noErr);
  EXPECT_EQ(KeysOf(ByKey(*store)), (std::vector<std::string>{"other.lnk", "run:Renamed agent"}));
  EXPECT_TRUE(Switches(key_, L"Approved\\StartupFolder").empty());
  EXPECT_TRUE(Switches(key_, L"Approved\\Run").empty());
}

TEST_F(RunKeyTest, EveryFileAndFolderWindowsOpensAtSignInIsListed) {
  PutFile(startup_ / "sync.bat", "@echo off\r\n");
  PutFile(startup_ / "agent.exe", "MZ");
  PutFile(startup_ / "hello.vbs", "WScript.Echo 1\r\n");
  CreateDirectoryW(Wide(startup_ / "Notes").c_str(), nullptr);
  // What Windows does not open: the folder's desktop.ini and hidden files.
  PutFile(startup_ / "desktop.ini", "[.ShellClassInfo]\r\n");
  PutFile(startup_ / "secret.bat", "@echo off\r\n");
  // The file is otherwise an ordinary script like sync.bat, so the hidden attribute alone keeps it
  // off the list.
  SetFileAttributesW(Wide(startup_ / "secret.bat").c_str(), FILE_ATTRIBUTE_HIDDEN);
  auto store = kvtplatform::MakeLinksStore(options_);
  const auto entries = ByKey(*store);
  struct Want {
    std::string key, name;
    std::wstring path;
  };
  // The key is the full file name, while the name shown drops the extension: agent.exe is listed
  // as agent. The folder's path ends in a backslash, as its URL is expected to be a folder's.
  const Want wants[] = {
      {"Notes", "Notes", Wide(startup_ / "Notes\\")},
      {"agent.exe", "agent", Wide(startup_ / "agent.exe")},
      {"hello.vbs", "hello", Wide(startup_ / "hello.vbs")},
      {"sync.bat", "sync", Wide(startup_ / "sync.bat")},
  };
  // Fatal, because at() below throws for a key that is missing.
  ASSERT_EQ(KeysOf(entries),
            (std::vector<std::string>{"Notes", "agent.exe", "hello.vbs", "sync.bat"}));
  for (const Want& want : wants) {
    EXPECT_EQ(entries.at(want.key).name, want.name);
    EXPECT_EQ(entries.at(want.key).url, FileURLOfPath(want.path));
  }

  // Renamed, its extension kept; removed, switched off and kept (it may be the user's script or
  // program); made to start hidden, refused: Windows opens it as it is.
  ASSERT_EQ(store->Apply([](std::vector<StoredEntry>* all) {
    std::vector<StoredEntry> kept;
    for (StoredEntry& entry : *all) {
      // Leaving an entry out of the result is how a callback asks for its removal.
      if (entry.key == "sync.bat") continue;
      if (entry.key == "hello.vbs") entry.name = "greet";
      kept.push_back(entry);
    }
    *all = kept;
    return OSStatus{noErr};
  }),
            noErr);
  // The new name is given as greet, and the store adds the old extension. Only the rename is
  // reported here, not the removal of sync.bat.
  EXPECT_EQ(store->TakeRenamedKeys(),
            (std::vector<std::pair<std::string, std::string>>{{"hello.vbs", "greet.vbs"}}));
  EXPECT_EQ(NamesIn(startup_.Path()),
            (std::vector<std::string>{"Notes", "agent.exe", "desktop.ini", "greet.vbs",
                                      "secret.bat", "sync.bat"}));
  // No test code wrote this switch: the store switched sync.bat off in place of deleting it, which
  // is why the next read no longer lists it.
  EXPECT_EQ(Switches(key_, L"Approved\\StartupFolder"),
            (std::map<std::wstring, int>{{L"sync.bat", 3}}));
  EXPECT_EQ(KeysOf(ByKey(*store)), (std::vector<std::string>{"Notes", "agent.exe", "greet.vbs"}));
  EXPECT_EQ(store->Apply([](std::vector<StoredEntry>* all) {
    for (StoredEntry& entry : *all)
      if (entry.key == "agent.exe") entry.flags[kvtplatform::kLoginItemHiddenKey] = true;
    return OSStatus{noErr};
  }),
            kvtplatform::kStoreCannotHold);
}

TEST_F(RunKeyTest, ARunValueCannotBeMadeToStartHiddenAndSaysSo) {
  SetValue(run_, L"Agent", REG_SZ, L"\"" + Wide(tool_) + L"\"");
  auto store = kvtplatform::MakeLinksStore(options_);
  // The flag is expected to be present and false, not absent: at() would throw if a Run value's
  // entry came without it.
  EXPECT_FALSE(ByKey(*store).at("run:Agent").flags.at(kvtplatform::kLoginItemHiddenKey));
  EXPECT_EQ(store->Apply([](std::vector<StoredEntry>* all) {
    for (StoredEntry& entry : *all) entry.flags[kvtplatform::kLoginItemHiddenKey] = true;
    return OSStatus{noErr};
  }),
            kvtplatform::kStoreCannotHold);
  // The refused change leaves the value where it was.
  EXPECT_EQ(ValueNames(key_), std::vector<std::wstring>{L"Agent"});
}

TEST_F(RunKeyTest, TheMachinesLoginItemsAreRefusedToAProcessWithoutTheRights) {
  SetValue(run_, L"Kept", REG_SZ, L"\"" + Wide(tool_) + L"\"");
  options_.global = true;
  // The answer is fixed here, so the refusal is tested the same way whether or not the process is
  // an administrator's.
  options_.mayChange = [] { return kvtplatform::kStoreNeedsAuthorization; };
  auto store = kvtplatform::MakeLinksStore(options_);
  // Written as the number, so that the test also notices if the constant ever gets another value.
  EXPECT_EQ(store->MayChange(), -60005);
  EXPECT_EQ(store->Apply([](std::vector<StoredEntry>* entries) {
    entries->clear();
    return OSStatus{noErr};
  }),
            -60005);
  EXPECT_EQ(ValueNames(key_), std::vector<std::wstring>{L"Kept"});
  // Reading needs no permission to change: the list stays visible to a process that may not alter
  // it.
  EXPECT_EQ(ByKey(*store).size(), 1u);  // still listed
}

// The rights themselves, asked of the system: a process that is no administrator may not write
// the machine's Run key or the common Startup folder.
TEST(MachineLoginItems, AProcessWithoutTheRightsIsRefused) {
  if (IsUserAnAdmin() && RunningUnderWine())
    GTEST_SKIP() << "measured: Wine runs every process as an administrator";
  if (IsUserAnAdmin()) GTEST_SKIP() << "this process runs as an administrator";
  TempFolder state;
  // Only LOCALAPPDATA is redirected. The registry root and the common Startup folder stay the
  // machine's own, so these two tests ask for MayChange and never call Apply.
  SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", state.WidePath().c_str());
  auto store = kvtplatform::MakeWindowsListStore(kvtplatform::WindowsList::kGlobalLoginItems);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->MayChange(), kvtplatform::kStoreNeedsAuthorization);
  SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", nullptr);
}

// The counterpart of the test above: IsUserAnAdmin decides which of the two runs, and the other
// one is skipped.
TEST(MachineLoginItems, AnAdministratorMayChangeThem) {
  if (!IsUserAnAdmin()) GTEST_SKIP() << "this process runs without an administrator's rights";
  TempFolder state;
  SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", state.WidePath().c_str());
  auto store = kvtplatform::MakeWindowsListStore(kvtplatform::WindowsList::kGlobalLoginItems);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->MayChange(), noErr);
  SetEnvironmentVariableW(L"KVT_KNOWN_FOLDER_LOCALAPPDATA", nullptr);
}

}  // namespace
