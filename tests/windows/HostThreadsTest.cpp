// The DLL a Windows app loads (KVTLSSharedFileList.dll, its platform inside), loaded by the
// stand-in host as a Windows host loads a plug-in: Changed reaches the app on its main thread
// whichever thread made the first observing list, that thread ended included; and a host that
// frees the DLL once its lists are gone is left no thread or window of it.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "standin-host/Calls.h"
#include "standin-host/Classes.h"
#include "standin-host/Events.h"
#include "standin-host/Host.h"
#include "standin-host/Objects.h"
#include "tests/windows/WindowsSupport.h"

namespace {

using kvttest::FolderOf;
using kvttest::RunElsewhere;

constexpr int64_t kFavoriteItems = 2;
const wchar_t kLoopWindowClass[] = L"KVTLSSharedFileListRunLoop";

struct Heard {
  REALobjectStruct* object;
  DWORD thread;
};
std::vector<Heard> gHeard;
void OnChanged(REALobjectStruct* object) {
  gHeard.push_back({object, GetCurrentThreadId()});
}

size_t HeardBy(REALobjectStruct* object) {
  size_t count = 0;
  for (const Heard& heard : gHeard) count += heard.object == object ? 1 : 0;
  return count;
}

// A list object of the favourite items with a handler of Changed, which makes it observe.
REALobjectStruct* ObservingList() {
  REALobjectStruct* list = kvthost::NewObject("LSSharedFileListKVT");
  kvthost::AttachHandler(list, "Changed", &OnChanged);
  kvthost::Call<void>(list, "Constructor", kFavoriteItems);
  return list;
}

// Another process puts an Internet shortcut into the favourite items' folder.
void AnotherProgramAddsALink(const wchar_t* name) {
  const std::filesystem::path staged = FolderOf("KVT_TEST_HOME") / L"Staged" / name;
  std::filesystem::create_directories(staged.parent_path());
  std::ofstream(staged) << "[InternetShortcut]\r\nURL=http://example.com/\r\n";
  const std::filesystem::path links = FolderOf("KVT_KNOWN_FOLDER_LINKS");
  std::filesystem::create_directories(links);
  ASSERT_EQ(RunElsewhere(L"cmd.exe /c copy /y \"" + staged.wstring() + L"\" \"" + links.wstring() +
                         L"\""),
            0u);
}

// Runs the thread's message loop, as a Windows app's main thread does, until `done` or thirty
// seconds have passed (the bound a fault runs into).
template <typename Done>
bool PumpUntil(const Done& done, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return done();
}

// Whether the thread was started in this program's own image (its C runtime's threads), which
// no DLL's thread is.
bool StartedByThisProgram(DWORD id) {
  using Query = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  constexpr int kThreadQuerySetWin32StartAddress = 9;
  HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
  if (thread == nullptr || query == nullptr) {
    if (thread != nullptr) CloseHandle(thread);
    return false;
  }
  void* start = nullptr;
  const bool asked =
      query(thread, kThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr) >= 0;
  CloseHandle(thread);
  HMODULE in = nullptr;
  return asked &&
         GetModuleHandleExW(
             GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
             static_cast<LPCWSTR>(start), &in) &&
         in == GetModuleHandleW(nullptr);
}

std::set<DWORD> ThreadsOfThisProcess() {
  std::set<DWORD> threads;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return threads;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) threads.insert(entry.th32ThreadID);
  CloseHandle(snapshot);
  return threads;
}

TEST(HostThreads, ChangedComesOnTheMainThreadThoughAnEndedWorkerMadeTheFirstObservingList) {
  std::string error;
  ASSERT_TRUE(kvthost::Load(KVT_SHIPPED_PLUGIN_FILE, &error)) << error;
  gHeard.clear();
  // The queue of the main thread is there, as a GUI thread's is.
  MSG none;
  PeekMessageW(&none, nullptr, 0, 0, PM_NOREMOVE);

  REALobjectStruct* first = nullptr;
  DWORD worker = 0;
  std::thread([&] {
    worker = GetCurrentThreadId();
    first = ObservingList();
  }).join();
  ASSERT_NE(first, nullptr);
  kvthost::ObjectRef firstList(first);
  kvthost::ObjectRef secondList(ObservingList());
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));  // what the making says
  gHeard.clear();

  AnotherProgramAddsALink(L"Example.url");
  EXPECT_TRUE(PumpUntil([&] { return HeardBy(first) > 0 && HeardBy(secondList.get()) > 0; }))
      << "Changed came " << HeardBy(first) << " times to the worker's list and "
      << HeardBy(secondList.get()) << " times to the main thread's";
  for (const Heard& heard : gHeard) {
    EXPECT_EQ(heard.thread, GetCurrentThreadId()) << "not on the main thread";
    EXPECT_NE(heard.thread, worker);
  }

  // And goes on as other threads come and go.
  gHeard.clear();
  std::thread([] { kvthost::ObjectRef passing(ObservingList()); }).join();
  AnotherProgramAddsALink(L"Another.url");
  EXPECT_TRUE(PumpUntil([&] { return HeardBy(first) > 0 && HeardBy(secondList.get()) > 0; }));
}

// Loads the DLL as a Windows host loads a plug-in, has a list object observe while `observing`
// runs, releases it, then frees the DLL once `released` has looked; the module it was.
template <typename Observing, typename Released>
HMODULE LoadObserveAndFree(const Observing& observing, const Released& released) {
  const std::filesystem::path file = std::filesystem::u8path(KVT_SHIPPED_PLUGIN_FILE);
  HMODULE module = LoadLibraryW(file.wstring().c_str());
  EXPECT_NE(module, nullptr);
  if (module == nullptr) return nullptr;
  auto pluginMain = reinterpret_cast<kvthost::PluginMain>(
      reinterpret_cast<void*>(GetProcAddress(module, "REALPluginMain")));
  EXPECT_NE(pluginMain, nullptr);
  if (pluginMain == nullptr) return nullptr;
  kvthost::Start(pluginMain);
  {
    kvthost::ObjectRef list(ObservingList());
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    observing(module);
  }
  released(module);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleW(file.filename().wstring().c_str()), nullptr)
      << "the DLL is still loaded";
  return module;
}

TEST(HostThreads, AHostThatFreesTheDLLAfterItsListsAreGoneIsLeftNoThreadOrWindowOfIt) {
  MSG none;
  PeekMessageW(&none, nullptr, 0, 0, PM_NOREMOVE);
  // A first round, after which whatever threads the system keeps for the process once COM and
  // the shell were used (Wine starts some) are there already.
  LoadObserveAndFree([](HMODULE) {}, [](HMODULE) {});
  const std::set<DWORD> before = ThreadsOfThisProcess();
  LoadObserveAndFree(
      [&](HMODULE module) {
        EXPECT_GT(ThreadsOfThisProcess().size(), before.size()) << "the watch runs no thread";
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        EXPECT_TRUE(GetClassInfoExW(module, kLoopWindowClass, &windowClass))
            << "no window class for the run loop's window";
      },
      [&](HMODULE module) {
        // The threads are joined and the window destroyed as the last observer goes: the class
        // is unregistered, which it is not while a window of it is left.
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        EXPECT_FALSE(GetClassInfoExW(module, kLoopWindowClass, &windowClass))
            << "the window class is still registered";
        // Any thread of the system's own that was on its way out is given two seconds to end.
        // Wine now and then starts a thread of its own in this program's image meanwhile.
        std::set<DWORD> left;
        for (int look = 0; look < 20; ++look, Sleep(100)) {
          left.clear();
          for (DWORD thread : ThreadsOfThisProcess())
            if (before.count(thread) == 0 && !StartedByThisProgram(thread)) left.insert(thread);
          if (left.empty()) break;
        }
        EXPECT_TRUE(left.empty()) << left.size() << " threads left";
      });
  // A change where the watch looked, which a thread left behind would fault on.
  AnotherProgramAddsALink(L"After.url");
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  Sleep(500);
}

}  // namespace
