/*
 * Keeps all of the host's settings and records in one structure behind one lock, and answers the
 * plug-in's lookups from it. Entry functions are registered by name while static objects are being
 * built, and Resolve hands them out when asked. Global methods go through LoadGlobalMethod
 * instead, under the same withholding rule. The entry functions here start with Enter, which logs
 * and counts the call and may throw in its place. Tests write the settings first and read the log,
 * the counts and the live references afterwards.
 */
#include "standin-host/Host.h"
#include "standin-host/Library.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

namespace kvthost {
namespace {

struct State {
  std::recursive_mutex mutex;
  std::optional<double> version = 2020.02;
  std::map<std::string, void*> entries;
  std::map<std::string, void*> globalMethods;
  // Holds the first request that is answered, with 0 for never. Entry names and global method
  // declarations share this map and the request counts.
  std::map<std::string, int> offeredFrom;
  std::map<std::string, int> requests;
  std::map<std::string, int> calls;
  struct Thrower {
    std::function<void()> thrower;
    int times = kEveryCall;
  };
  std::map<std::string, Thrower> throwers;
  std::vector<std::function<void()>> refused;
  std::map<std::string, std::function<long()>> counters;
  std::vector<std::string> log;
  std::optional<int32_t> announced;
  uint8_t trueAnswer = 1;
};

// Never destroyed: plug-in code may still call in from static destructors.
State& S() {
  // Built on first use, so registrars in other source files can run before this file's own statics
  // exist.
  static State* state = new State;
  return *state;
}

using Lock = std::lock_guard<std::recursive_mutex>;

double GetRBVersion() {
  Enter("REALGetRBVersion");
  Lock lock(S().mutex);
  // With no version set the resolver withholds this entry, so 0.0 reaches only a caller that
  // already holds the function's address.
  return S().version.value_or(0.0);
}
KVT_HOST_ENTRY(REALGetRBVersion, GetRBVersion);

void RegisterPluginVersion(int32_t version) {
  Enter("RegisterPluginVersion");
  Lock lock(S().mutex);
  S().announced = version;
}
KVT_HOST_ENTRY(RegisterPluginVersion, RegisterPluginVersion);

template <size_t count>
bool Listed(const char* const (&names)[count], const std::string& name) {
  // One side is a std::string, so the text is compared, not the pointers.
  return std::any_of(std::begin(names), std::end(names),
                     [&](const char* listed) { return name == listed; });
}

// Xojo's host offers no entry the list does not name: one offered here would let a test pass
// with a name no real app can find.
void CheckOffered(const std::string& entryName) {
  if (!Listed(hostentry::kEntryNames, entryName)) {
    Fatal(entryName.c_str(), "no entry of the host's list: Xojo's host offers no such name");
  }
}

// Whether the nth request for the name comes too early for a name offered late or not at all.
bool Withheld(State& s, const std::string& name, int request) {
  // With a limit of 3, requests 1 and 2 are withheld and request 3 is served; a limit of 0
  // withholds every one. A name without a limit is never withheld.
  auto limit = s.offeredFrom.find(name);
  return limit != s.offeredFrom.end() && (limit->second == 0 || request < limit->second);
}

void* LoadGlobalMethod(const char* /*module*/, const char* declaration) {
  Enter("REALLoadGlobalMethod");
  if (declaration == nullptr) Fatal("REALLoadGlobalMethod", "null declaration");
  Lock lock(S().mutex);
  // The request is counted before the check, so withheld requests also bring a late method closer
  // to being offered.
  if (Withheld(S(), declaration, ++S().requests[declaration])) return nullptr;
  auto found = S().globalMethods.find(declaration);
  return found == S().globalMethods.end() ? nullptr : found->second;
}
KVT_HOST_ENTRY(REALLoadGlobalMethod, LoadGlobalMethod);

}  // namespace

EntryRegistrar::EntryRegistrar(const char* entryName, void* entry) {
  CheckOffered(entryName);
  Lock lock(S().mutex);
  S().entries[entryName] = entry;
}

LiveCounter::LiveCounter(const char* kind, std::function<long()> count) {
  Lock lock(S().mutex);
  S().counters[kind] = std::move(count);
}

void SetVersion(std::optional<double> version) {
  Lock lock(S().mutex);
  S().version = version;
}

void Omit(const std::string& entryName) {
  OfferFrom(entryName, 0);
}

void OfferFrom(const std::string& entryName, int nthRequest) {
  // Withholding a name no host offers would withhold nothing, and the test would pass unseen.
  if (!Listed(hostentry::kEntryNames, entryName) &&
      !Listed(hostentry::kGlobalMethodDeclarations, entryName)) {
    Fatal(entryName.c_str(), "withheld, but no entry or global method of the host's list");
  }
  Lock lock(S().mutex);
  S().offeredFrom[entryName] = nthRequest;
}

void AddEntry(const std::string& entryName, void* entry) {
  CheckOffered(entryName);
  Lock lock(S().mutex);
  // Addresses the plug-in resolved earlier still lead to the former function; only later requests
  // get this one.
  S().entries[entryName] = entry;
}

void AddGlobalMethod(const std::string& declaration, void* method) {
  if (!Listed(hostentry::kGlobalMethodDeclarations, declaration)) {
    Fatal("REALLoadGlobalMethod", "no global method of the host's list: " + declaration);
  }
  Lock lock(S().mutex);
  S().globalMethods[declaration] = method;
}

void RemoveGlobalMethod(const std::string& declaration) {
  Lock lock(S().mutex);
  S().globalMethods.erase(declaration);
}

void ThrowFrom(const std::string& entryName, std::function<void()> thrower, int times) {
  Lock lock(S().mutex);
  if (!thrower || times == 0) {
    S().throwers.erase(entryName);
    return;
  }
  S().throwers[entryName] = State::Thrower{std::move(thrower), times};
}

void AnswerTrueAs(uint8_t value) {
  if (value == 0) Fatal("AnswerTrueAs", "0 is false");
  Lock lock(S().mutex);
  S().trueAnswer = value;
}

uint8_t HostBoolean(bool value) {
  Lock lock(S().mutex);
  return value ? S().trueAnswer : 0;
}

int GiveBackRefused() {
  std::vector<std::function<void()>> refused;
  {
    Lock lock(S().mutex);
    // The list is emptied under the lock but run without it, since giving back may run destructors
    // that call into the host. A reference refused meanwhile lands in the new list and waits for
    // the next call.
    refused.swap(S().refused);
  }
  for (const auto& giveBack : refused) giveBack();
  return static_cast<int>(refused.size());
}

void* Resolve(const char* entryName) {
  if (entryName == nullptr) Fatal("resolver", "null entry name");
  Lock lock(S().mutex);
  State& s = S();
  s.log.push_back(std::string("resolve ") + entryName);
  int request = ++s.requests[entryName];
  // Having no version overrides the table: the entry stays registered but is answered with null,
  // and the request is still logged and counted.
  if (std::strcmp(entryName, hostentry::REALGetRBVersion::kName) == 0 && !s.version) {
    return nullptr;
  }
  if (Withheld(s, entryName, request)) return nullptr;
  auto found = s.entries.find(entryName);
  return found == s.entries.end() ? nullptr : found->second;
}

void Start(PluginMain pluginMain) {
  pluginMain(&Resolve);
}

bool Load(const std::string& path, std::string* error) {
  void* entry = LoadSymbol(path, "REALPluginMain", error);
  if (entry == nullptr) return false;
  Start(reinterpret_cast<PluginMain>(entry));
  return true;
}

std::vector<std::string> Log() {
  Lock lock(S().mutex);
  return S().log;
}

void ClearLog() {
  Lock lock(S().mutex);
  S().log.clear();
  // Late offers start over too: a name offered from its 2nd request is withheld once more after
  // this.
  S().requests.clear();
  S().calls.clear();
}

int Requests(const std::string& entryName) {
  Lock lock(S().mutex);
  auto found = S().requests.find(entryName);
  return found == S().requests.end() ? 0 : found->second;
}

int Calls(const std::string& entryName) {
  Lock lock(S().mutex);
  auto found = S().calls.find(entryName);
  return found == S().calls.end() ? 0 : found->second;
}

int TotalCalls() {
  Lock lock(S().mutex);
  int total = 0;
  for (const auto& entry : S().calls) total += entry.second;
  return total;
}

std::optional<int32_t> AnnouncedVersion() {
  Lock lock(S().mutex);
  return S().announced;
}

long LiveReferences() {
  Lock lock(S().mutex);
  long total = 0;
  // Counters run with this lock held, and the one for objects takes the object lock inside it.
  // Code holding the object lock must therefore not take this one, or two threads could block each
  // other.
  for (const auto& counter : S().counters) total += counter.second();
  return total;
}

std::string LiveReport() {
  Lock lock(S().mutex);
  std::string report;
  for (const auto& counter : S().counters) {
    if (!report.empty()) report += ", ";
    report += counter.first + " " + std::to_string(counter.second());
  }
  return report;
}

void Enter(const char* entryName) {
  std::function<void()> thrower;
  {
    Lock lock(S().mutex);
    S().log.push_back(std::string("call ") + entryName);
    ++S().calls[entryName];
    auto found = S().throwers.find(entryName);
    if (found != S().throwers.end()) {
      // Copied, because the stored one may be erased below or needed for later calls. It runs
      // after the lock is released.
      thrower = found->second.thrower;
      // With times at 2, the first call leaves 1, the second reaches 0 and removes the thrower,
      // and the third passes. kEveryCall is never counted down.
      if (found->second.times != kEveryCall && --found->second.times == 0) {
        S().throwers.erase(found);
      }
    }
  }
  if (thrower) {
    thrower();
    // Returning would let the entry carry on as if no failure had been asked for.
    Fatal(entryName, "the thrower given for this entry returned");
  }
}

void EnterGiveBack(const char* entryName, std::function<void()> giveBack) {
  try {
    Enter(entryName);
  } catch (...) {
    Lock lock(S().mutex);
    // Kept only on a throw; otherwise giveBack is dropped unused and the entry gives the reference
    // back itself.
    S().refused.push_back(std::move(giveBack));
    throw;
  }
}

void Fatal(const char* entryName, const std::string& what) {
  std::fprintf(stderr, "stand-in host: %s: %s\n", entryName, what.c_str());
  // abort need not flush streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

}  // namespace kvthost
