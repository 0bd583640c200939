// Event handlers as the host keeps them: a test attaches a function to an event of one object, and
// "GetEventInstance" answers it to the plug-in, given the object and the identifier the host wrote
// into the event's record at registration. An identifier the host never made stops the process.
// An object's handlers go when the object is freed, after its class's destructor has run.
#ifndef KVT_HOST_EVENTS_H
#define KVT_HOST_EVENTS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "standin-host/Host.h"

struct REALobjectStruct;

namespace kvthost {

using EventHandler = void (*)(REALobjectStruct* object);

// The event is named by the name its declaration in the object's class starts with ("Changed");
// an object whose class has no such event stops the process. Attaching replaces a handler.
KVT_HOST_API void AttachHandler(REALobjectStruct* object, const std::string& eventName,
                                EventHandler handler);
KVT_HOST_API void DetachHandler(REALobjectStruct* object, const std::string& eventName);
// Handlers attached to objects still live, over all objects.
KVT_HOST_API size_t AttachedHandlers();

// --- For the host's own files -------------------------------------------------------------------

// A new identifier for an event of a class being registered, and the word its record's hostData
// receives for the class-record version: the identifier, or for version 9 the address of a host
// record whose second word is the identifier.
uintptr_t NewEventIdentifier(const std::string& className, const std::string& declaration);
uintptr_t EventHostData(int32_t recordVersion, uintptr_t identifier);

}  // namespace kvthost

#endif
