// The process and the system on Windows: the command line is read in UTF-16 and given on in
// UTF-8, since argv holds it in the ANSI code page, where a name outside it is lost; a console is
// written UTF-16, a pipe or file the UTF-8 bytes; and an interrupt is the console's Ctrl-C or
// Ctrl-Break, taken by a handler the system calls on a thread of its own.
#include <io.h>
#include <windows.h>

#include <atomic>

#include "tools/Platform.h"

namespace kvttool {
namespace {

std::string Utf8(const wchar_t* wide, int length) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::wstring Wide(const std::string& utf8) {
  const int length = static_cast<int>(utf8.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
  return wide;
}

std::atomic<bool> gInterrupted{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // the system's default
  gInterrupted = true;
  return TRUE;
}

}  // namespace

std::vector<std::string> Arguments(int, char**) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (words == nullptr) return arguments;
  for (int k = 1; k < count; ++k) arguments.push_back(Utf8(words[k], -1).c_str());
  LocalFree(words);
  return arguments;
}

std::optional<std::string> ProgramFile() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    if (length < path.size()) return Utf8(path.data(), static_cast<int>(length));
    path.resize(path.size() * 2);
  }
}

void Write(std::FILE* stream, const std::string& text) {
  std::fflush(stream);
  WriteBytes(_fileno(stream), text.data(), text.size());
}

void WriteBytes(int fd, const char* data, size_t size) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    const std::wstring wide = Wide(std::string(data, size));
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // The descriptor's text mode makes each "\n" a "\r\n", as a Windows program writes lines.
  while (size > 0) {
    const int n = _write(fd, data, static_cast<unsigned>(size));
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void HoldInterrupts() {
  // A process started in a group of its own has Ctrl-C ignored until it asks for it again.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool Interrupted() {
  return gInterrupted;
}

}  // namespace kvttool
