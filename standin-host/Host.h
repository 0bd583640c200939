// The stand-in Xojo host: loads a plug-in file, hands it a resolver, and serves the entry points
// the plug-in asks for by name. There is one host per process, as there is one Xojo runtime per
// app; tests configure it before they start the plug-in, then read back what happened.
#ifndef KVT_HOST_HOST_H
#define KVT_HOST_HOST_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "plugin/HostEntries.h"

// A PE file's callers reach a DLL's function through a stub of their own unless told it is
// imported; told so, a function's address is the same on both sides, as the tests expect.
#if defined(_WIN32) && defined(KVT_BUILDING_HOST)
#define KVT_HOST_API __declspec(dllexport)
#elif defined(_WIN32)
#define KVT_HOST_API __declspec(dllimport)
#else
#define KVT_HOST_API __attribute__((visibility("default")))
#endif

namespace kvthost {

using Resolver = void* (*)(const char* entryName);
using PluginMain = void (*)(Resolver resolver);

// --- Configuration, before the plug-in starts ---------------------------------------------------

// The version "REALGetRBVersion" answers; with none, that entry is not offered at all.
KVT_HOST_API void SetVersion(std::optional<double> version);
// The entry is not offered: the resolver answers null for it. A global method's declaration
// works as a name too: "REALLoadGlobalMethod" then answers null for it. A name that is neither
// stops the process.
KVT_HOST_API void Omit(const std::string& entryName);
// The entry (or global method) is offered only from its nth request on (counting from 1); earlier
// requests get null.
KVT_HOST_API void OfferFrom(const std::string& entryName, int nthRequest);
// Replaces an entry point with a test's own. Only an entry of plugin/HostEntries.h can be
// offered: Xojo's host offers no other name, and asking for one stops the process.
KVT_HOST_API void AddEntry(const std::string& entryName, void* entry);
// Adds a global method that "REALLoadGlobalMethod" finds by its declaration; removing it leaves
// the host without one, as a host too old to offer it. The declaration must be one of
// plugin/HostEntries.h.
KVT_HOST_API void AddGlobalMethod(const std::string& declaration, void* method);
KVT_HOST_API void RemoveGlobalMethod(const std::string& declaration);
// The next `times` calls of the entry (kEveryCall: every later one) throw what the thrower throws
// (it must throw); an empty thrower stops the throwing. An entry that gives a reference back and
// throws keeps that reference, as a host that refused it would, until GiveBackRefused.
constexpr int kEveryCall = -1;
KVT_HOST_API void ThrowFrom(const std::string& entryName, std::function<void()> thrower,
                            int times = kEveryCall);
// What the entries answering an 8-bit boolean ("RuntimeObjectIsa", "REALFSRefFromFolderItem")
// give for true: 1 unless set. Xojo's host counts any value but 0 as true.
KVT_HOST_API void AnswerTrueAs(uint8_t value);
// Gives back every reference that an entry kept when it threw, as the host would collect them
// later; answers how many there were.
KVT_HOST_API int GiveBackRefused();

// --- Starting the plug-in -----------------------------------------------------------------------

// The resolver the plug-in is handed.
KVT_HOST_API void* Resolve(const char* entryName);
// Calls an entry function with the resolver, as the host does once after loading a plug-in.
KVT_HOST_API void Start(PluginMain pluginMain);
// Loads a plug-in file and starts it; false (and a message) when the file or its entry is missing.
KVT_HOST_API bool Load(const std::string& path, std::string* error = nullptr);

// --- What happened ------------------------------------------------------------------------------

// Every resolver request ("resolve NAME") and every entry call ("call NAME"), in order.
KVT_HOST_API std::vector<std::string> Log();
KVT_HOST_API void ClearLog();
// Resolver requests for the name, or loads of a global method by its declaration.
KVT_HOST_API int Requests(const std::string& entryName);
KVT_HOST_API int Calls(const std::string& entryName);  // calls of the entry
KVT_HOST_API int TotalCalls();                         // calls of any entry
// The number "RegisterPluginVersion" was given, if it was called.
KVT_HOST_API std::optional<int32_t> AnnouncedVersion();

// References the host has handed out and not yet had back, over every kind of host value.
KVT_HOST_API long LiveReferences();
// The same, per kind ("object", "string", ...), for messages.
KVT_HOST_API std::string LiveReport();

// --- For the host's own entry files -------------------------------------------------------------

// Logs the call and throws when a test asked this entry to; every entry starts with it.
KVT_HOST_API void Enter(const char* entryName);
// Enter for an entry that gives a reference back: when it throws, giveBack is kept for
// GiveBackRefused.
KVT_HOST_API void EnterGiveBack(const char* entryName, std::function<void()> giveBack);
// An 8-bit boolean as the entries answer it, true as AnswerTrueAs set it.
KVT_HOST_API uint8_t HostBoolean(bool value);
// Stops the process with a message naming the entry, as the real host would crash.
[[noreturn]] KVT_HOST_API void Fatal(const char* entryName, const std::string& what);

// A reference a test holds to a host value, given back with Release when it goes out of scope.
template <typename T, void (*Release)(T*, const char*)>
class HeldRef {
 public:
  HeldRef() = default;
  explicit HeldRef(T* adopted) : value_(adopted) {}
  HeldRef(const HeldRef&) = delete;
  HeldRef& operator=(const HeldRef&) = delete;
  HeldRef(HeldRef&& other) noexcept : value_(other.release()) {}
  HeldRef& operator=(HeldRef&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~HeldRef() { reset(); }
  T* get() const { return value_; }
  T* release() {
    T* value = value_;
    value_ = nullptr;
    return value;
  }
  void reset(T* value = nullptr) {
    if (value_ != nullptr) Release(value_, "held reference");
    value_ = value;
  }
  explicit operator bool() const { return value_ != nullptr; }

 private:
  T* value_ = nullptr;
};

struct KVT_HOST_API EntryRegistrar {
  EntryRegistrar(const char* entryName, void* entry);
};
struct KVT_HOST_API LiveCounter {
  LiveCounter(const char* kind, std::function<long()> count);
};

}  // namespace kvthost

#define KVT_HOST_CONCAT2(a, b) a##b
#define KVT_HOST_CONCAT(a, b) KVT_HOST_CONCAT2(a, b)
// Offers a function of the host as an entry of plugin/HostEntries.h, named as the list names it
// and of the signature the list gives it.
#define KVT_HOST_ENTRY(entryName, function)                                            \
  static_assert(std::is_same_v<decltype(&(function)), hostentry::entryName::Function>, \
                #function " must be of the signature the list gives " #entryName);     \
  static const kvthost::EntryRegistrar KVT_HOST_CONCAT(kvtEntry_, __LINE__)(           \
      hostentry::entryName::kName, reinterpret_cast<void*>(&(function)))
// Offers a function of the host as a global method of plugin/HostEntries.h, found by the
// declaration the list gives it.
#define KVT_HOST_GLOBAL_METHOD(methodName, function)                                    \
  static_assert(std::is_same_v<decltype(&(function)), hostentry::methodName::Function>, \
                #function " must be of the signature the list gives " #methodName);     \
  static const bool KVT_HOST_CONCAT(kvtGlobalMethod_, __LINE__) =                       \
      (kvthost::AddGlobalMethod(hostentry::methodName::kDeclaration,                    \
                                reinterpret_cast<void*>(&(function))),                  \
       true)

#endif
