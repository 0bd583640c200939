/*
 * Gives each registered event a unique identifier and finds the handler a test attached for an
 * object and identifier. NewEventIdentifier must run first, since EventHostData and
 * GetEventInstance look the identifier up in the same table. AttachHandler and DetachHandler go
 * from event name to identifier through the registered class. One mutex guards all the shared
 * state, and a freed object's handlers are dropped by a callback set up at load.
 */
#include "standin-host/Events.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "standin-host/Classes.h"
#include "standin-host/Declarations.h"
#include "standin-host/Objects.h"
#include "standin-host/Records.h"

namespace kvthost {
namespace {

struct KnownEvent {
  std::string className;
  std::string declaration;
};

// Identifiers are words no address takes here, a step apart, so that a plug-in that hands over
// the address of a version-9 host record, or any other word, is caught.
constexpr uintptr_t kFirstIdentifier = 0xE7E40010;
// The first event gets 0xE7E40010, the second 0xE7E40020, and so on.
constexpr uintptr_t kIdentifierStep = 0x10;

struct EventState {
  std::mutex mutex;
  uintptr_t next = kFirstIdentifier;
  std::map<uintptr_t, KnownEvent> known;
  // Ordering by object first keeps all handlers of one object adjacent, which the cleanup on
  // freeing depends on.
  std::map<std::pair<const REALobjectStruct*, uintptr_t>, EventHandler> handlers;
  // Version-9 host records live for the process, as the records pointing to them do.
  std::vector<std::unique_ptr<EventHostRecord>> hostRecords;
};

EventState& E() {
  // Created on first use, so it is ready for other static initialisers, and not destroyed, so
  // calls made while the process exits still find it.
  static auto* state = new EventState;
  return *state;
}

using Lock = std::lock_guard<std::mutex>;

std::string Hex(uintptr_t word) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(word));
  return text;
}

// The identifier of the named event of the object's class; stops the process when there is none.
uintptr_t IdentifierFor(REALobjectStruct* object, const std::string& eventName,
                        const char* caller) {
  const std::string& className = ClassOf(object, caller).name;
  const RegisteredClass* registered = FindRegisteredClass(className);
  if (registered != nullptr) {
    for (const EventEntry& event : registered->events) {
      // Compares the parsed name, so "changed" finds an event declared as "Changed()".
      if (SameName(ParseDeclaration(event.declaration).name, eventName)) return event.identifier;
    }
  }
  Fatal(caller, "the class " + className + " has no event " + eventName);
}

EventHandler GetEventInstance(REALobjectStruct* object, uintptr_t identifier) {
  Enter("GetEventInstance");
  // The class is looked up before the lock is taken, so this mutex is not held during calls into
  // the object code.
  const std::string& className = ClassOf(object, "GetEventInstance").name;
  Lock lock(E().mutex);
  auto known = E().known.find(identifier);
  if (known == E().known.end()) {
    Fatal("GetEventInstance", "an event identifier the host never made: " + Hex(identifier));
  }
  // The class must be the very one the event was registered for, apart from case; an event of
  // another class stops the process even if its identifier is known.
  if (!SameName(known->second.className, className)) {
    Fatal("GetEventInstance", "the event " + known->second.declaration + " of " +
                                  known->second.className + " asked of an object of " + className);
  }
  auto handler = E().handlers.find({object, identifier});
  // A known event with no handler attached is a normal case and answers null.
  return handler == E().handlers.end() ? nullptr : handler->second;
}
KVT_HOST_ENTRY(GetEventInstance, GetEventInstance);

struct HandlerDropper {
  HandlerDropper() {
    OnObjectFreed([](REALobjectStruct* object) {
      Lock lock(E().mutex);
      auto& handlers = E().handlers;
      // Identifiers start above 0, so this key sorts before every handler of the object. If the
      // entries stayed, a later object at the same address could inherit them.
      auto first = handlers.lower_bound({object, 0});
      auto last = first;
      while (last != handlers.end() && last->first.first == object) ++last;
      handlers.erase(first, last);
    });
  }
};
const HandlerDropper kHandlerDropper;

}  // namespace

void AttachHandler(REALobjectStruct* object, const std::string& eventName, EventHandler handler) {
  const uintptr_t identifier = IdentifierFor(object, eventName, "AttachHandler");
  Lock lock(E().mutex);
  E().handlers[{object, identifier}] = handler;
}

void DetachHandler(REALobjectStruct* object, const std::string& eventName) {
  const uintptr_t identifier = IdentifierFor(object, eventName, "DetachHandler");
  Lock lock(E().mutex);
  // Erasing an absent entry does nothing, so detaching an event that has no handler is harmless;
  // an unknown event name has already stopped the process above.
  E().handlers.erase({object, identifier});
}

size_t AttachedHandlers() {
  Lock lock(E().mutex);
  return E().handlers.size();
}

uintptr_t NewEventIdentifier(const std::string& className, const std::string& declaration) {
  Lock lock(E().mutex);
  const uintptr_t identifier = E().next;
  E().next += kIdentifierStep;
  E().known[identifier] = KnownEvent{className, declaration};
  return identifier;
}

uintptr_t EventHostData(int32_t recordVersion, uintptr_t identifier) {
  if (recordVersion != kOldestRecordVersion) return identifier;
  Lock lock(E().mutex);
  // The record points at this string's characters. They stay in place because map entries do not
  // move and entries of this table are not erased or overwritten. An identifier not made by
  // NewEventIdentifier makes at() throw.
  const std::string& declaration = E().known.at(identifier).declaration;
  // Each record is allocated on its own, so its address stays valid when the vector grows.
  E().hostRecords.push_back(
      std::make_unique<EventHostRecord>(EventHostRecord{declaration.c_str(), identifier}));
  return reinterpret_cast<uintptr_t>(E().hostRecords.back().get());
}

}  // namespace kvthost
