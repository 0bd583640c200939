/*
 * Loads a DLL by its UTF-8 path and finds one symbol in it, turning a failed load into UTF-8 text
 * with the system's message.
 */
#include "standin-host/Library.h"

#include <windows.h>

namespace kvthost {
namespace {

std::wstring Wide(const std::string& utf8) {
  // The first call measures, the second fills. The length passed excludes the terminator, so "é",
  // two bytes, gives a string of one unit.
  int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Reason(DWORD code) {
  wchar_t* text = nullptr;
  // Here the buffer argument takes the address of the pointer, hence the cast: the system
  // allocates the text, which LocalFree gives back below.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // Stands alone when the system has no message for the code.
  std::string reason = "error " + std::to_string(code);
  if (length > 0) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr,
                                   nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr,
                        nullptr);
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r')) utf8.pop_back();
    reason += ": " + utf8;
  }
  if (text != nullptr) LocalFree(text);
  return reason;
}

}  // namespace

void* LoadSymbol(const std::string& path, const char* symbol, std::string* error) {
  // The W call: the narrow one reads the path in the ANSI code page and loses what is not in it.
  HMODULE library = LoadLibraryW(Wide(path).c_str());
  if (library == nullptr) {
    if (error) *error = path + ": " + Reason(GetLastError());
    return nullptr;
  }
  FARPROC entry = GetProcAddress(library, symbol);
  if (entry == nullptr) {
    if (error) *error = std::string("no ") + symbol + " in " + path;
    return nullptr;
  }
  return reinterpret_cast<void*>(entry);
}

}  // namespace kvthost
