// The system's way of loading a plug-in file and finding its entry point: dlopen on Linux and
// macOS (posix/), LoadLibraryW on Windows (windows/).
#ifndef KVT_HOST_LIBRARY_H
#define KVT_HOST_LIBRARY_H

#include <string>

namespace kvthost {

// The address of `symbol` in the library at `path` (a UTF-8 path), loaded and kept loaded; null
// with the reason in `error` when the file does not load or lacks the symbol.
void* LoadSymbol(const std::string& path, const char* symbol, std::string* error);

}  // namespace kvthost

#endif
