/*
 * Opens a library with its references resolved at once, so an unresolved one fails here and not at
 * a later call, then finds one symbol.
 */
#include "standin-host/Library.h"

#include <dlfcn.h>

namespace kvthost {

void* LoadSymbol(const std::string& path, const char* symbol, std::string* error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    if (error) *error = dlerror();
    return nullptr;
  }
  void* entry = dlsym(library, symbol);
  if (entry == nullptr && error) *error = std::string("no ") + symbol + " in " + path;
  return entry;
}

}  // namespace kvthost
