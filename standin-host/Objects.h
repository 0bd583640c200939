// Host objects: the classes the host knows (the plug-in's and its own), and objects of them with
// reference counts. A handle is the start of the object's memory; a class's instance data lies at
// the class's data offset inside it, the value the host writes into a class record's forSystemUse.
#ifndef KVT_HOST_OBJECTS_H
#define KVT_HOST_OBJECTS_H

#include <cstdint>
#include <functional>
#include <string>

#include "standin-host/Host.h"

struct REALobjectStruct;

namespace kvthost {

using Destructor = void (*)(REALobjectStruct* object);

struct HostClass {
  std::string name;
  int64_t dataOffset = 0;  // where the instance data starts inside each object
  int64_t dataSize = 0;    // bytes of instance data, zero-filled in every new object
  Destructor destructor = nullptr;
  const void* record = nullptr;  // the plug-in's class record; null for the host's own classes
};

// "pluginObjectType" answers a class of the host by its name (null for none), and
// "RuntimeObjectIsa" whether an object is of that class.

// Makes a class known by its name, replacing one of the same name.
KVT_HOST_API void AddClass(const HostClass& hostClass);
// The host forgets the class of that name: new objects of it can no longer be made. Objects of it
// still live keep their class until they go.
KVT_HOST_API void RemoveClass(const std::string& name);
// The class of that name, or null.
KVT_HOST_API const HostClass* FindClass(const std::string& name);

// A new object of the named class with one reference for the caller, or null for an unknown class
// (what "PluginNewInstance" answers).
KVT_HOST_API REALobjectStruct* NewObject(const std::string& className);
// One more reference, and one given back (the class's destructor runs when the last one goes).
KVT_HOST_API void RetainObject(REALobjectStruct* object);
KVT_HOST_API void ReleaseObject(REALobjectStruct* object,
                                const char* entryName = "REALUnlockObject");

// Whether the handle is an object the host made and has not freed.
KVT_HOST_API bool IsLiveObject(const REALobjectStruct* object);
// The object's class and references; stops the process for a handle that is not a live object.
KVT_HOST_API const HostClass& ClassOf(const REALobjectStruct* object, const char* entryName);
KVT_HOST_API long ReferencesOf(const REALobjectStruct* object);
// The object's instance data for its class.
KVT_HOST_API unsigned char* InstanceData(REALobjectStruct* object);

// Called with every object just before its memory goes, after its class's destructor ran; for the
// host's own tables kept per object (event handlers, property values).
KVT_HOST_API void OnObjectFreed(std::function<void(REALobjectStruct*)> listener);

// A reference held by a test, given back when it goes out of scope.
using ObjectRef = HeldRef<REALobjectStruct, &ReleaseObject>;

}  // namespace kvthost

#endif
