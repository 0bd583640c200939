// What the Windows stores' tests share: a temporary folder and a temporary registry key per
// test, removed with everything in them, and small helpers to make and read files as another
// program would.
#ifndef KVT_TESTS_WINDOWS_STORES_WIN_STORES_TEST_H
#define KVT_TESTS_WINDOWS_STORES_WIN_STORES_TEST_H

#include <windows.h>

#include <string>
#include <vector>

#include "stores/windows/WinStores.h"
#include "stores/windows/WinText.h"

namespace kvttest {

// A folder of its own under the temporary folder (inside the Wine prefix, which the run made
// for itself), removed with what it holds.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();
  const std::string& Path() const { return path_; }
  std::wstring WidePath() const { return kvtplatform::win::Wide(path_); }
  // A path inside it.
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

// HKEY_CURRENT_USER\Software\kvt-test-<process>-<n>, removed with its subkeys.
class TempKey {
 public:
  TempKey();
  TempKey(const TempKey&) = delete;
  TempKey& operator=(const TempKey&) = delete;
  ~TempKey();
  const std::wstring& Subkey() const { return subkey_; }
  kvtplatform::RegistryPlace Place(const std::wstring& below = L"") const {
    return {HKEY_CURRENT_USER, below.empty() ? subkey_ : subkey_ + L"\\" + below, 0};
  }

 private:
  std::wstring subkey_;
};

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder);
// A file's bytes; empty when it cannot be read.
std::string Bytes(const std::string& path);
// Writes a file as another program would (no lock, no care).
void PutFile(const std::string& path, const std::string& bytes);
// Makes a shell link as another program would, through IPersistFile.
bool MakeForeignLink(const std::string& path, const std::wstring& target,
                     const std::wstring& arguments, const std::wstring& icon, int show);
// Runs a command line in a process of its own (under Wine, another Wine process) and waits
// for it; its exit code, or -1 when it cannot be started.
int RunProcess(const std::wstring& commandLine);

}  // namespace kvttest

#endif
