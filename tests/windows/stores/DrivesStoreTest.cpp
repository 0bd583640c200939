// The drives as favourite volumes: listed by the shell's names, read-only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WinStoresTest.h"

namespace {

using kvtplatform::StoredEntry;

TEST(DrivesStore, TheSystemDriveIsListedByItsShellNameAndNothingChangesThem) {
  wchar_t windows[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 2u);
  // The first two characters are the drive letter and its colon: C:\Windows gives the root C:\.
  const std::wstring root = std::wstring(windows, 2) + L"\\";
  auto store = kvtplatform::MakeDrivesStore();
  std::vector<StoredEntry> entries;
  const kvtplatform::StoreError read = store->Read(&entries);
  ASSERT_FALSE(read.failed()) << read.why;
  const StoredEntry* system = nullptr;
  for (const StoredEntry& entry : entries) {
    // The third slash means an empty host, so each drive is a local path and not a share.
    EXPECT_EQ(entry.url.compare(0, 8, "file:///"), 0) << entry.url;
    EXPECT_FALSE(entry.name.empty()) << entry.url;
    EXPECT_NE(entry.name.front(), ' ') << entry.url;
    std::printf("measured: drive %s, url %s, named \"%s\"\n", entry.key.c_str(), entry.url.c_str(),
                entry.name.c_str());
    EXPECT_TRUE(entry.hasName);
    if (kvtplatform::win::SameName(kvtplatform::win::Wide(entry.key), root)) system = &entry;
  }
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->url, kvtplatform::win::FileURLOfPath(root));

  EXPECT_EQ(store->MayChange(), kvtplatform::kStoreReadOnly);
  // The callback itself succeeds, so the refusal has to come from the store.
  EXPECT_EQ(store->Apply([](std::vector<StoredEntry>* all) {
    all->clear();
    return OSStatus{noErr};
  }),
            kvtplatform::kStoreReadOnly);
}

TEST(DrivesStore, ALetterWithNoDriveOrNoMediumIsLeftOut) {
  // A letter no drive has: the last free one, found as Windows hands them out.
  const DWORD used = GetLogicalDrives();
  // Bit 0 of the mask is A, so Y is bit 24. The search runs from Y down to E and stops at the
  // first clear bit.
  std::wstring free;
  for (wchar_t letter = L'Y'; letter > L'D'; --letter)
    if ((used & (1u << (letter - L'A'))) == 0) {
      free = std::wstring(1, letter) + L":\\";
      break;
    }
  ASSERT_FALSE(free.empty());
  wchar_t windows[MAX_PATH];
  GetWindowsDirectoryW(windows, MAX_PATH);
  // Given two roots to look at, the store has to drop the one with no drive without failing the
  // whole read, which leaves the system drive as the single entry.
  auto store = kvtplatform::MakeDrivesStore({free, std::wstring(windows, 2) + L"\\"});
  std::vector<StoredEntry> entries;
  const kvtplatform::StoreError read = store->Read(&entries);
  ASSERT_FALSE(read.failed());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(kvtplatform::win::SameName(kvtplatform::win::Wide(entries[0].key),
                                         std::wstring(windows, 2) + L"\\"));
}

}  // namespace
