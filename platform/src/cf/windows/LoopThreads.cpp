// A Windows app runs its threads' message loops, not this library's run loops: each run loop is
// served from a message-only window made on the first thread that adds a source to it (the thread
// that adds an observer), and a signal posts that window a message, on whose arrival the loop
// performs what is pending. The main thread is the one that loaded this library: the app's first
// thread, which loads its plug-ins before it runs anything else.
#include "cf/LoopThreads.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <set>

namespace kvtplatform {
namespace {

const DWORD kLoadingThread = GetCurrentThreadId();
constexpr UINT kPerformMessage = WM_APP + 0x4B56;  // "KV"
const wchar_t kWindowClass[] = L"KVTLSSharedFileListRunLoop";

struct Windows {
  std::mutex mutex;
  std::map<CFRunLoopRef, HWND> byLoop;
  std::set<CFRunLoopRef> posted;  // loops with a message on its way, sent once until it arrives
};

Windows& TheWindows() {
  static auto* windows = new Windows;
  return *windows;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kPerformMessage) return DefWindowProcW(window, message, wParam, lParam);
  auto loop = reinterpret_cast<CFRunLoopRef>(lParam);
  {
    std::lock_guard<std::mutex> lock(TheWindows().mutex);
    TheWindows().posted.erase(loop);
  }
  PerformPending(loop);
  return 0;
}

// This library's module, which may be a DLL other than the program.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&WindowProc), &module);
  return module;
}

bool ClassRegistered() {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = ThisModule();
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

}  // namespace

bool OnMainThread() {
  return GetCurrentThreadId() == kLoadingThread;
}

void LoopSourceAdded(CFRunLoopRef loop, bool) {
  Windows& windows = TheWindows();
  {
    std::lock_guard<std::mutex> lock(windows.mutex);
    if (windows.byLoop.count(loop) != 0) return;
  }
  if (!ClassRegistered()) return;
  HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ThisModule(), nullptr);
  if (window == nullptr) return;
  std::lock_guard<std::mutex> lock(windows.mutex);
  if (!windows.byLoop.emplace(loop, window).second) DestroyWindow(window);
}

void LoopSignalled(CFRunLoopRef loop, bool) {
  Windows& windows = TheWindows();
  std::lock_guard<std::mutex> lock(windows.mutex);
  auto found = windows.byLoop.find(loop);
  if (found == windows.byLoop.end() || windows.posted.count(loop) != 0) return;
  if (PostMessageW(found->second, kPerformMessage, 0, reinterpret_cast<LPARAM>(loop)))
    windows.posted.insert(loop);
}

}  // namespace kvtplatform
