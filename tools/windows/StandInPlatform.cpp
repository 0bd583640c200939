// The platform under the plug-in on Windows: the stand-in DLL the tool links, or a copy of it
// inside the plug-in DLL itself (KVTLSSharedFileList.dll, the file a Windows app loads), whose
// functions, live counts and log the tool cannot reach. Either way the observers are served as a
// Windows app serves them: the thread's message loop dispatches what the platform posts to its
// message-only window.
#include <CoreFoundation/CoreFoundation.h>
#include <KVTPlatformTesting.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "standin-host/Host.h"
#include "standin-host/Icons.h"
#include "standin-host/Library.h"
#include "tools/LogCapture.h"
#include "tools/Platform.h"

namespace kvttool {
namespace {

bool gOwnPlatform = false;  // whether the plug-in file carries a platform of its own

// Standard error of a plug-in with its own platform passes through a pipe (LogCapture.h). The
// C runtime's descriptor 2 is what the platform's log writes to (msvcrt.dll is shared by every
// module of the process); the process's standard error handle follows it for whatever writes
// to that.
int gOut = -1;           // a descriptor of where standard error went before
HANDLE gPipe = nullptr;  // the end the lines are read from
LogCapture* gCapture = nullptr;

void PassOn(const char* data, size_t size) {
  WriteBytes(gOut, data, size);
}

void IntoPipe(const char* data, size_t size) {
  WriteBytes(2, data, size);
}

void Read() {
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(gPipe, buffer, sizeof buffer, &n, nullptr) && n > 0) gCapture->Take(buffer, n);
}

void ReadSoFar() {
  gCapture->ReadSoFar();
}

// A process that aborts passes on what is still in the pipe, its last words among it.
void PassOnAndAbort(int signal) {
  char buffer[4096];
  DWORD available = 0;
  DWORD n = 0;
  while (PeekNamedPipe(gPipe, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
         ReadFile(gPipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
    WriteBytes(gOut, buffer, n);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

bool CaptureStandardError(std::string* why) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
    *why = "cannot make a pipe for its log: error " + std::to_string(GetLastError());
    return false;
  }
  const int end = _open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_WRONLY | _O_BINARY);
  if (end < 0) {
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    *why = "cannot make a pipe for its log";
    return false;
  }
  gOut = _dup(2);
  gPipe = readEnd;
  _dup2(end, 2);
  _close(end);
  // Lines end in "\n" in the pipe; the text mode of where they go on adds a "\r".
  _setmode(2, _O_BINARY);
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
  // Lives as long as the process, read by its thread. NSLog names the program without ".exe".
  std::string program;
  if (const std::optional<std::string> file = ProgramFile()) {
    program = file->substr(file->find_last_of("\\/") + 1);
    if (program.size() > 4 && _stricmp(program.c_str() + program.size() - 4, ".exe") == 0)
      program.resize(program.size() - 4);
  }
  gCapture = new LogCapture(program, static_cast<long>(GetCurrentProcessId()), PassOn, IntoPipe);
  std::thread(Read).detach();
  std::atexit(ReadSoFar);
  std::signal(SIGABRT, PassOnAndAbort);
  return true;
}

// Whether the DLL imports one that exports the platform's functions: the stand-in platform, the
// one module of that name in the process, which the tool links too. The file a Windows app loads
// has its platform inside and imports only the system's DLLs.
bool UsesTheToolsPlatform(HMODULE plugin) {
  const auto* base = reinterpret_cast<const unsigned char*>(plugin);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  for (const auto* imported =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       imported->Name != 0; ++imported) {
    const HMODULE dll = GetModuleHandleA(reinterpret_cast<const char*>(base + imported->Name));
    if (dll != nullptr && GetProcAddress(dll, "ReleaseIconRef") != nullptr) return true;
  }
  return false;
}

}  // namespace

bool PreparePlugin(const std::string& file, std::string* why) {
  std::string ignored;
  void* entry = kvthost::LoadSymbol(file, "REALPluginMain", &ignored);
  if (entry == nullptr) return true;  // the host's own load says why
  HMODULE plugin = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(entry), &plugin))
    return true;
  gOwnPlatform = !UsesTheToolsPlatform(plugin);
  if (!gOwnPlatform) return true;
  // Its icons can be given back only through its own functions: without IconKVT, it does so.
  kvthost::LeaveOutIconClass();
  // CF strings and FSRefs are the tool's platform's, which the file's own cannot read: the host
  // offers what a host without the Mac's types offers, texts and folder items by their paths.
  for (const char* name :
       {"REALGetStringCFString", "REALFSRefFromFolderItem", "REALFolderItemFromParentFSRef"})
    kvthost::Omit(name);
  return CaptureStandardError(why);  // the DLL stays loaded with the plug-in
}

std::optional<std::vector<std::string>> LoggedLines() {
  if (!gOwnPlatform) return kvtplatform::LoggedLines();
  return gCapture->Lines();
}

bool RunMainLoop(const std::function<bool()>& done) {
  // As a Windows app's message loop runs on its main thread, where Changed comes; the wait's
  // timeout has `done` asked a few times a second.
  while (!done()) {
    MsgWaitForMultipleObjectsEx(0, nullptr, 200, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message;
    while (!done() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // The tool's own platform can tell when no observer is left to serve; the messages have
    // performed what was signalled, so this performs nothing as a rule.
    if (!gOwnPlatform &&
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true) == kCFRunLoopRunFinished)
      return false;
  }
  return true;
}

}  // namespace kvttool
