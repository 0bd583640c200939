/*
 * Keeps the property values of host objects in one table keyed by object address, beside a table
 * of the properties each class declares. The entry points for plug-ins check their arguments and
 * then use the same tables as the host's own functions. Value lookups go through Slot, which asks
 * HasProperty first, so a property must be declared before it can be set or read. One mutex guards
 * both tables, and a hook on object release drops an object's values.
 */
#include "standin-host/Properties.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <utility>

#include "standin-host/Objects.h"
#include "standin-host/Strings.h"

namespace kvthost {
namespace {

struct Value {
  REALstringStruct* string = nullptr;  // the host's own reference, or the empty text
  int64_t integer = 0;
};

struct PropertyState {
  // Recursive because Slot, called with the lock held, calls HasProperty, which locks again.
  std::recursive_mutex mutex;
  // class name -> lower-case property name -> type
  std::map<std::string, std::map<std::string, PropertyType>> declared;
  // object -> lower-case property name -> value
  std::map<const REALobjectStruct*, std::map<std::string, Value>> values;
};

PropertyState& P() {
  // Made on first use and not destroyed, so it serves static initialisers and code that runs at
  // exit.
  static auto* state = new PropertyState;
  return *state;
}

using Lock = std::lock_guard<std::recursive_mutex>;

std::string Folded(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

// The slot for a declared property of a live object; null when its class lacks the property.
Value* Slot(REALobjectStruct* object, const std::string& name, PropertyType type,
            const char* entryName) {
  const HostClass& hostClass = ClassOf(object, entryName);
  if (!HasProperty(hostClass.name, name, type)) return nullptr;
  // Reading also makes the entry, with null and 0, when there is none. The pointer outlives later
  // insertions but not DropValues, so use it under the lock.
  return &P().values[object][Folded(name)];
}

void DropValues(REALobjectStruct* object) {
  std::map<std::string, Value> dropped;
  {
    Lock lock(P().mutex);
    auto found = P().values.find(object);
    if (found == P().values.end()) return;
    dropped = std::move(found->second);
    // The key is a bare address: an entry left here would pass its values to a later object at
    // that address.
    P().values.erase(found);
  }
  for (auto& entry : dropped) {
    if (entry.second.string != nullptr) ReleaseString(entry.second.string, "property value");
  }
}
const bool kDropsValues = (OnObjectFreed(&DropValues), true);

void SetPropValueString(REALobjectStruct* object, const char* name, REALstringStruct* value) {
  Enter("REALSetPropValueString");
  if (name == nullptr) Fatal("REALSetPropValueString", "null property name");
  SetStringProperty(object, name, value);
}
KVT_HOST_ENTRY(REALSetPropValueString, SetPropValueString);

void SetPropValueInteger(REALobjectStruct* object, const char* name, int64_t value) {
  Enter("REALSetPropValueInteger");
  if (name == nullptr) Fatal("REALSetPropValueInteger", "null property name");
  SetIntegerProperty(object, name, value);
}
KVT_HOST_ENTRY(REALSetPropValueInteger, SetPropValueInteger);

// On success the caller owns a reference to the string it is given.
intptr_t GetPropValueString(REALobjectStruct* object, const char* name, REALstringStruct** value) {
  Enter("REALGetPropValueString");
  if (name == nullptr || value == nullptr) Fatal("REALGetPropValueString", "null argument");
  Lock lock(P().mutex);
  Value* slot = Slot(object, name, PropertyType::kString, "REALGetPropValueString");
  if (slot == nullptr) return 0;
  // Retained under the lock, so that no setter can release it between the read and the retain.
  if (slot->string != nullptr) RetainString(slot->string, "REALGetPropValueString");
  *value = slot->string;
  return 1;
}
KVT_HOST_ENTRY(REALGetPropValueString, GetPropValueString);

}  // namespace

// Declaring the same name again replaces its type. The class name is matched exactly, case
// included.
void DeclareProperty(const std::string& className, const std::string& name, PropertyType type) {
  Lock lock(P().mutex);
  P().declared[className][Folded(name)] = type;
}

bool HasProperty(const std::string& className, const std::string& name, PropertyType type) {
  Lock lock(P().mutex);
  auto found = P().declared.find(className);
  if (found == P().declared.end()) return false;
  auto property = found->second.find(Folded(name));
  // A type mismatch counts as no property: asking for kString where kInteger is declared gives
  // false.
  return property != found->second.end() && property->second == type;
}

bool SetStringProperty(REALobjectStruct* object, const std::string& name, REALstringStruct* value) {
  REALstringStruct* previous = nullptr;
  {
    Lock lock(P().mutex);
    Value* slot = Slot(object, name, PropertyType::kString, "REALSetPropValueString");
    if (slot == nullptr) return false;
    // Retain before release: storing the string already held, at one reference, goes 1, 2, 1,
    // where the other order would free it.
    if (value != nullptr) RetainString(value, "REALSetPropValueString");
    previous = std::exchange(slot->string, value);
  }
  if (previous != nullptr) ReleaseString(previous, "REALSetPropValueString");
  return true;
}

bool SetIntegerProperty(REALobjectStruct* object, const std::string& name, int64_t value) {
  Lock lock(P().mutex);
  Value* slot = Slot(object, name, PropertyType::kInteger, "REALSetPropValueInteger");
  if (slot == nullptr) return false;
  slot->integer = value;
  return true;
}

REALstringStruct* StringProperty(REALobjectStruct* object, const std::string& name) {
  Lock lock(P().mutex);
  Value* slot = Slot(object, name, PropertyType::kString, "StringProperty");
  return slot == nullptr ? nullptr : slot->string;
}

int64_t IntegerProperty(REALobjectStruct* object, const std::string& name) {
  Lock lock(P().mutex);
  Value* slot = Slot(object, name, PropertyType::kInteger, "IntegerProperty");
  return slot == nullptr ? 0 : slot->integer;
}

}  // namespace kvthost
