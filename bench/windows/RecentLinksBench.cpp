// The recent documents of a Windows user with a full Recent folder: 1,500 shell links, each to a
// document of its own, read and changed through the list service as a program does. Prints the
// median of a few runs of each step:
//   list        the first snapshot of a process (every link read), in processes of their own
//   relist      a snapshot after another program rewrote one link (the folder looked at again)
//   add         an insertion of a new document, the list as it stands afterwards
//   remove      the removal of that entry
// Run it under Wine with bench/windows/run, or on Windows itself; it makes a home of its own in
// the temporary folder and removes it at the end.
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shlobj.h>

#include <CoreServices/CoreServices.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/Home.h"

namespace {

constexpr int kLinks = 1500;
constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A shell link to the file, written as Explorer writes one.
bool WriteLink(const std::filesystem::path& link, const std::filesystem::path& target) {
  IShellLinkW* shell = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell))))
    return false;
  IPersistFile* file = nullptr;
  bool written =
      SUCCEEDED(shell->SetPath(target.c_str())) &&
      SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Save(link.c_str(), TRUE));
  if (file != nullptr) file->Release();
  shell->Release();
  return written;
}

// Sets a file's times an hour back, as links written long ago have them.
void Age(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks{};
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  ticks.QuadPart -= 36000000000ULL;
  FILETIME then{ticks.LowPart, ticks.HighPart};
  SetFileTime(file, &then, &then, &then);
  CloseHandle(file);
}

CFIndex Snapshot(LSSharedFileListRef list) {
  UInt32 seed = 0;
  CFArrayRef snapshot = LSSharedFileListCopySnapshot(list, &seed);
  const CFIndex count = snapshot != nullptr ? CFArrayGetCount(snapshot) : -1;
  if (snapshot != nullptr) CFRelease(snapshot);
  return count;
}

CFURLRef FileURL(const std::filesystem::path& path) {
  CFStringRef text =
      CFStringCreateWithCString(nullptr, path.u8string().c_str(), kCFStringEncodingUTF8);
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, text, kCFURLWindowsPathStyle, false);
  CFRelease(text);
  return url;
}

}  // namespace

// The first snapshot of a new process, in seconds, printed for the process that started it.
int ListOnce() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  LSSharedFileListRef documentsList =
      LSSharedFileListCreate(nullptr, kLSSharedFileListRecentDocumentItems, nullptr);
  const Clock::time_point start = Clock::now();
  const CFIndex count = Snapshot(documentsList);
  std::printf("%.6f %ld\n", Seconds(start), static_cast<long>(count));
  CFRelease(documentsList);
  CoUninitialize();
  return 0;
}

// Runs this program again with --list-once (the home's variables are inherited); its seconds.
double ListInNewProcess() {
  wchar_t self[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return -1;
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  std::wstring line = L"\"" + std::wstring(self) + L"\" --list-once";
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    CloseHandle(read);
    CloseHandle(write);
    return -1;
  }
  CloseHandle(write);
  std::string out;
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(read);
  return std::atof(out.c_str());
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--list-once") return ListOnce();
  const std::string root = kvthome::MakeTemporaryFolder("kvt-recentbench-");
  if (root.empty() || !kvthome::PointHomeAt(root, kvthome::Layout{"home", false, true})) {
    std::fprintf(stderr, "no home of its own could be made\n");
    return 1;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::filesystem::path home = std::filesystem::u8path(root) / "home";
  const std::filesystem::path recent =
      home / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Recent";
  const std::filesystem::path documents = home / "Documents";
  std::filesystem::create_directories(documents);
  std::filesystem::create_directories(recent);
  for (int i = 0; i < kLinks; ++i) {
    const std::wstring name = L"Document " + std::to_wstring(i) + L".txt";
    std::ofstream(documents / name) << "text\n";
    if (!WriteLink(recent / (name + L".lnk"), documents / name)) {
      std::fprintf(stderr, "the shell wrote no link\n");
      return 1;
    }
    Age(recent / (name + L".lnk"));
  }
  std::printf("%d links in %s\n", kLinks, recent.u8string().c_str());

  std::vector<double> list, relist, add, remove;
  for (int run = 0; run < kRuns; ++run) list.push_back(ListInNewProcess());
  LSSharedFileListRef documentsList =
      LSSharedFileListCreate(nullptr, kLSSharedFileListRecentDocumentItems, nullptr);
  std::printf("listed: %ld entries\n", static_cast<long>(Snapshot(documentsList)));
  for (int run = 0; run < kRuns; ++run) {
    // Another program rewrites one link.
    const std::wstring touched = L"Document " + std::to_wstring(run) + L".txt";
    WriteLink(recent / (touched + L".lnk"), documents / touched);
    Age(recent / (touched + L".lnk"));
    Clock::time_point start = Clock::now();
    Snapshot(documentsList);
    relist.push_back(Seconds(start));

    const std::filesystem::path added = documents / ("Added " + std::to_string(run) + ".txt");
    std::ofstream(added) << "new\n";
    CFURLRef url = FileURL(added);
    start = Clock::now();
    LSSharedFileListItemRef item = LSSharedFileListInsertItemURL(
        documentsList, kLSSharedFileListItemLast, nullptr, nullptr, url, nullptr, nullptr);
    Snapshot(documentsList);
    add.push_back(Seconds(start));
    CFRelease(url);
    if (item == nullptr) {
      std::fprintf(stderr, "the insertion gave no item\n");
      return 1;
    }
    start = Clock::now();
    LSSharedFileListItemRemove(documentsList, item);
    Snapshot(documentsList);
    remove.push_back(Seconds(start));
    CFRelease(item);
  }
  CFRelease(documentsList);
  std::printf("list %.3f s, relist %.3f s, add %.3f s, remove %.3f s (medians of %d runs)\n",
              Median(list), Median(relist), Median(add), Median(remove), kRuns);
  CoUninitialize();
  kvthome::RemoveFolder(root);
  return 0;
}
