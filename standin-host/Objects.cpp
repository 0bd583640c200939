#include "standin-host/Objects.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace kvthost {
namespace {

struct ObjectInfo {
  const HostClass* hostClass;
  long references;
};

struct ObjectState {
  std::recursive_mutex mutex;
  std::map<std::string, std::unique_ptr<HostClass>> classes;
  // Classes replaced or removed, kept for the objects of them that still point to them.
  std::vector<std::unique_ptr<HostClass>> retired;
  std::map<const REALobjectStruct*, ObjectInfo> live;
  // Freed objects keep their memory, so a handle given back twice is recognised, not reused.
  std::set<const REALobjectStruct*> freed;
  std::vector<std::function<void(REALobjectStruct*)>> listeners;
};

ObjectState& O() {
  static auto* state = new ObjectState;
  return *state;
}

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int kHostBytes = 0xA5;

ObjectInfo& InfoOf(const REALobjectStruct* object, const char* entryName) {
  ObjectState& o = O();
  auto found = o.live.find(object);
  if (found != o.live.end()) return found->second;
  if (object == nullptr) Fatal(entryName, "nil object");
  if (o.freed.count(object) != 0) Fatal(entryName, "object already freed");
  Fatal(entryName, "not an object the host made");
}

const LiveCounter kObjects("object", [] {
  Lock lock(O().mutex);
  return static_cast<long>(O().live.size());
});

REALobjectStruct* PluginNewInstance(const char* className) {
  Enter("PluginNewInstance");
  if (className == nullptr) Fatal("PluginNewInstance", "null class name");
  return NewObject(className);
}
KVT_HOST_ENTRY(PluginNewInstance, PluginNewInstance);

void UnlockObject(REALobjectStruct* object) {
  EnterGiveBack("REALUnlockObject", [object] { ReleaseObject(object, "REALUnlockObject"); });
  ReleaseObject(object, "REALUnlockObject");
}
KVT_HOST_ENTRY(REALUnlockObject, UnlockObject);

// A class reference the host made: a class it knows or knew. Class references live for the
// process, as the classes do.
bool IsClassRef(const void* classRef) {
  ObjectState& o = O();
  for (const auto& known : o.classes) {
    if (known.second.get() == classRef) return true;
  }
  for (const auto& retired : o.retired) {
    if (retired.get() == classRef) return true;
  }
  return false;
}

REALclassRefStruct* ObjectType(const char* className) {
  Enter("pluginObjectType");
  if (className == nullptr) Fatal("pluginObjectType", "null class name");
  Lock lock(O().mutex);
  return reinterpret_cast<REALclassRefStruct*>(const_cast<HostClass*>(FindClass(className)));
}
KVT_HOST_ENTRY(pluginObjectType, ObjectType);

// The host knows no superclasses, so an object is of its own class only.
uint8_t ObjectIsa(REALobjectStruct* object, REALclassRefStruct* classRef) {
  Enter("RuntimeObjectIsa");
  bool same = false;
  {
    // The answer's byte is the host's setting, behind a lock of its own: never taken inside
    // this one, so the two are always taken in one order.
    Lock lock(O().mutex);
    const HostClass& hostClass = ClassOf(object, "RuntimeObjectIsa");
    if (!IsClassRef(classRef)) Fatal("RuntimeObjectIsa", "not a class reference the host made");
    same = hostClass.name == reinterpret_cast<const HostClass*>(classRef)->name;
  }
  return HostBoolean(same);
}
KVT_HOST_ENTRY(RuntimeObjectIsa, ObjectIsa);

}  // namespace

void AddClass(const HostClass& hostClass) {
  Lock lock(O().mutex);
  RemoveClass(hostClass.name);
  O().classes[hostClass.name] = std::make_unique<HostClass>(hostClass);
}

void RemoveClass(const std::string& name) {
  Lock lock(O().mutex);
  auto found = O().classes.find(name);
  if (found == O().classes.end()) return;
  O().retired.push_back(std::move(found->second));
  O().classes.erase(found);
}

const HostClass* FindClass(const std::string& name) {
  Lock lock(O().mutex);
  auto found = O().classes.find(name);
  return found == O().classes.end() ? nullptr : found->second.get();
}

REALobjectStruct* NewObject(const std::string& className) {
  Lock lock(O().mutex);
  const HostClass* hostClass = FindClass(className);
  if (hostClass == nullptr) return nullptr;
  size_t size = static_cast<size_t>(hostClass->dataOffset + hostClass->dataSize);
  auto* object = static_cast<REALobjectStruct*>(std::calloc(1, size > 0 ? size : 1));
  if (object == nullptr) Fatal("PluginNewInstance", "out of memory");
  // The host's own part of the object is never zero, so that a plug-in that looks for its
  // instance data anywhere but at the class's offset finds no zero-filled data there.
  std::memset(object, kHostBytes, static_cast<size_t>(hostClass->dataOffset));
  O().live[object] = ObjectInfo{hostClass, 1};
  return object;
}

void RetainObject(REALobjectStruct* object) {
  Lock lock(O().mutex);
  ++InfoOf(object, "RetainObject").references;
}

void ReleaseObject(REALobjectStruct* object, const char* entryName) {
  Destructor destructor = nullptr;
  {
    Lock lock(O().mutex);
    ObjectInfo& info = InfoOf(object, entryName);
    if (info.references <= 0) Fatal(entryName, "reference given back twice");
    if (--info.references > 0) return;
    destructor = info.hostClass->destructor;
  }
  // The destructor may call back into the host (release strings, other objects): no lock held.
  if (destructor != nullptr) destructor(object);
  std::vector<std::function<void(REALobjectStruct*)>> listeners;
  {
    Lock lock(O().mutex);
    listeners = O().listeners;
  }
  for (const auto& listener : listeners) listener(object);
  Lock lock(O().mutex);
  O().live.erase(object);
  O().freed.insert(object);
}

bool IsLiveObject(const REALobjectStruct* object) {
  Lock lock(O().mutex);
  return O().live.count(object) != 0;
}

const HostClass& ClassOf(const REALobjectStruct* object, const char* entryName) {
  Lock lock(O().mutex);
  return *InfoOf(object, entryName).hostClass;
}

long ReferencesOf(const REALobjectStruct* object) {
  Lock lock(O().mutex);
  return InfoOf(object, "ReferencesOf").references;
}

unsigned char* InstanceData(REALobjectStruct* object) {
  const HostClass& hostClass = ClassOf(object, "InstanceData");
  return reinterpret_cast<unsigned char*>(object) + hostClass.dataOffset;
}

void OnObjectFreed(std::function<void(REALobjectStruct*)> listener) {
  Lock lock(O().mutex);
  O().listeners.push_back(std::move(listener));
}

}  // namespace kvthost
