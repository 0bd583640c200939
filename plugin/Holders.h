// Scope guards for what the plug-in holds: each gives its one reference back on every way out,
// exceptions included. A give-back made by a guard never lets an exception out: it may run while
// another one unwinds, and a reference the host refused to take back cannot be given again.
// Where a give-back is a step of its own, call the host function on release() instead, so that
// its failure is reported like any other.
#ifndef KVT_PLUGIN_HOLDERS_H
#define KVT_PLUGIN_HOLDERS_H

#include <CoreFoundation/CoreFoundation.h>

#include <cstdlib>
#include <memory>
#include <type_traits>

#include "plugin/HostFunctions.h"

struct CFReleaser {
  void operator()(const void* ref) const noexcept { CFRelease(ref); }
};

struct HostStringReleaser {
  void operator()(REALstringStruct* string) const noexcept {
    try {
      REALUnlockString(string);
    } catch (...) {
    }
  }
};

struct HostObjectReleaser {
  void operator()(REALobjectStruct* object) const noexcept {
    try {
      REALUnlockObject(object);
    } catch (...) {
    }
  }
};

struct FreeReleaser {
  void operator()(void* memory) const noexcept { std::free(memory); }
};

// A CF reference from a create or copy call, such as CFHolder<CFStringRef>.
template <typename Ref>
using CFHolder = std::unique_ptr<std::remove_pointer_t<Ref>, CFReleaser>;

// A host string or object reference owned by the plug-in.
using HostString = std::unique_ptr<REALstringStruct, HostStringReleaser>;
using HostObject = std::unique_ptr<REALobjectStruct, HostObjectReleaser>;

// Memory from calloc, for the one call that needs it.
template <typename T>
using HeapBuffer = std::unique_ptr<T, FreeReleaser>;

#endif
