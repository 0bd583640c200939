// A Windows app runs its threads' message loops, not this library's run loops: each run loop is
// served from a message-only window, and a signal posts that window a message, on whose arrival
// the loop performs what is pending. The main run loop's window is the main thread's, whichever
// thread adds the first source to it: the main thread is the process's first thread (the one
// Windows started the program on, the GUI thread that runs a Xojo app's event loop), and a source
// added on any other thread has the main thread make the window the next time it takes a message
// from its queue (a WH_GETMESSAGE hook of that thread alone, removed once it ran). Every other run
// loop is served from a window of the thread that added a source to it. A loop's window lives
// while the loop has sources: the last one removed destroys it (through the window's own thread),
// and with the last window the class is unregistered, so that a host that frees the library after
// the last observer is gone leaves no window of it behind.
#include "cf/LoopThreads.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <map>
#include <mutex>
#include <set>

namespace kvtplatform {
namespace {

constexpr UINT kPerformMessage = WM_APP + 0x4B56;  // "KV"
constexpr UINT kCloseMessage = WM_APP + 0x4B57;
const wchar_t kWindowClass[] = L"KVTLSSharedFileListRunLoop";

struct Windows {
  std::mutex mutex;
  std::map<CFRunLoopRef, HWND> byLoop;
  std::set<CFRunLoopRef> posted;  // loops with a message on its way, sent once until it arrives
  bool classRegistered = false;
  // While the main thread is yet to make the main loop's window: the hook that has it do so.
  HHOOK hook = nullptr;
  CFRunLoopRef hookLoop = nullptr;
};

Windows& TheWindows() {
  static auto* windows = new Windows;
  return *windows;
}

// The thread that loaded this library.
const DWORD kLoadingThread = GetCurrentThreadId();

// The process's first thread: of the threads there are, the one made first; of threads made at
// the same time as the clock tells it, the one that loaded this library where it is one of them.
DWORD FirstThreadOfProcess() {
  DWORD first = 0;
  ULONGLONG earliest = ~0ULL;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return GetCurrentThreadId();
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  const DWORD process = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != process) continue;
    HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (GetThreadTimes(thread, &created, &exited, &kernel, &user)) {
      const ULONGLONG at =
          (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
      if (at < earliest || (at == earliest && entry.th32ThreadID == kLoadingThread)) {
        earliest = at;
        first = entry.th32ThreadID;
      }
    }
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return first != 0 ? first : GetCurrentThreadId();
}

DWORD MainThread() {
  static const DWORD thread = FirstThreadOfProcess();
  return thread;
}

// This library's module, which may be a DLL other than the program.
HINSTANCE ThisModule();

// With the windows' mutex held: unregisters the class once no window of it is left, nor one
// waiting to be made.
void UnregisterWhenUnused(Windows& windows) {
  if (!windows.classRegistered || !windows.byLoop.empty() || windows.hook != nullptr) return;
  if (UnregisterClassW(kWindowClass, ThisModule())) windows.classRegistered = false;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kCloseMessage) {
    DestroyWindow(window);
    std::lock_guard<std::mutex> lock(TheWindows().mutex);
    UnregisterWhenUnused(TheWindows());
    return 0;
  }
  if (message != kPerformMessage) return DefWindowProcW(window, message, wParam, lParam);
  auto loop = reinterpret_cast<CFRunLoopRef>(lParam);
  {
    std::lock_guard<std::mutex> lock(TheWindows().mutex);
    TheWindows().posted.erase(loop);
  }
  PerformPending(loop);
  return 0;
}

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&WindowProc), &module);
  return module;
}

// With the windows' mutex held.
bool ClassRegistered(Windows& windows) {
  if (windows.classRegistered) return true;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = ThisModule();
  windowClass.lpszClassName = kWindowClass;
  windows.classRegistered =
      RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  return windows.classRegistered;
}

// Makes the loop's window on the calling thread, unless it has one; whether it has one then.
// `perform`: the loop is then performed once, for the signals that came while it had none.
bool MakeWindow(CFRunLoopRef loop, bool perform) {
  Windows& windows = TheWindows();
  {
    std::lock_guard<std::mutex> lock(windows.mutex);
    if (windows.byLoop.count(loop) != 0) return true;
    if (!ClassRegistered(windows)) return false;
  }
  HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ThisModule(), nullptr);
  if (window == nullptr) return false;
  std::lock_guard<std::mutex> lock(windows.mutex);
  if (!windows.byLoop.emplace(loop, window).second) {
    DestroyWindow(window);
    return true;
  }
  if (perform && PostMessageW(window, kPerformMessage, 0, reinterpret_cast<LPARAM>(loop)))
    windows.posted.insert(loop);
  return true;
}

// The main thread's hook: makes the main loop's window there, then removes itself.
LRESULT CALLBACK MakeOnMainThread(int code, WPARAM wParam, LPARAM lParam) {
  Windows& windows = TheWindows();
  HHOOK hook = nullptr;
  CFRunLoopRef loop = nullptr;
  {
    std::lock_guard<std::mutex> lock(windows.mutex);
    if (GetCurrentThreadId() == MainThread()) {
      std::swap(hook, windows.hook);
      std::swap(loop, windows.hookLoop);
    }
  }
  if (hook != nullptr) {
    UnhookWindowsHookEx(hook);
    MakeWindow(loop, true);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// With the windows' mutex held: has the main thread make the main loop's window the next time
// it takes a message (see MakeOnMainThread), unless it is to already, and reminds it.
void MakeOnMainThreadSoon(Windows& windows, CFRunLoopRef loop) {
  if (windows.hook == nullptr) {
    if (!ClassRegistered(windows)) return;
    windows.hook = SetWindowsHookExW(WH_GETMESSAGE, MakeOnMainThread, ThisModule(), MainThread());
    if (windows.hook == nullptr) return;
    windows.hookLoop = loop;
  }
  // Something for the main thread's queue to hand out, so that the hook runs soon (its queue may
  // not have been there to post to when the hook was set).
  PostThreadMessageW(MainThread(), WM_NULL, 0, 0);
}

}  // namespace

bool OnMainThread() {
  return GetCurrentThreadId() == MainThread();
}

void LoopSourceAdded(CFRunLoopRef loop, bool mainLoop) {
  if (!mainLoop) {
    MakeWindow(loop, false);
    return;
  }
  // On the main thread the window is made at once; made there later when that fails, or when
  // the source was added on another thread.
  if (OnMainThread() && MakeWindow(loop, false)) return;
  Windows& windows = TheWindows();
  std::lock_guard<std::mutex> lock(windows.mutex);
  if (windows.byLoop.count(loop) == 0) MakeOnMainThreadSoon(windows, loop);
}

void LoopSignalled(CFRunLoopRef loop, bool mainLoop) {
  Windows& windows = TheWindows();
  std::lock_guard<std::mutex> lock(windows.mutex);
  auto found = windows.byLoop.find(loop);
  if (found == windows.byLoop.end()) {
    // The main thread is yet to make the window.
    if (mainLoop) MakeOnMainThreadSoon(windows, loop);
    return;
  }
  if (windows.posted.count(loop) != 0) return;
  if (PostMessageW(found->second, kPerformMessage, 0, reinterpret_cast<LPARAM>(loop)))
    windows.posted.insert(loop);
}

void LoopEmptied(CFRunLoopRef loop, bool) {
  Windows& windows = TheWindows();
  std::lock_guard<std::mutex> lock(windows.mutex);
  if (windows.hook != nullptr && windows.hookLoop == loop) {
    UnhookWindowsHookEx(windows.hook);
    windows.hook = nullptr;
    windows.hookLoop = nullptr;
  }
  windows.posted.erase(loop);
  auto found = windows.byLoop.find(loop);
  if (found != windows.byLoop.end()) {
    HWND window = found->second;
    windows.byLoop.erase(found);
    // A window is destroyed by its own thread; one whose thread ended is gone already.
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
      DestroyWindow(window);
    } else if (IsWindow(window)) {
      PostMessageW(window, kCloseMessage, 0, 0);
      return;
    }
  }
  UnregisterWhenUnused(windows);
}

}  // namespace kvtplatform
