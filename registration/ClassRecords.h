// The records that describe a class to the host. The host reads them in memory, so the field order,
// the widths and the record sizes are its binding layout, reserved words after every 32-bit field
// included; the assertions at the foot keep them from drifting. The library's records are static,
// writable data for the life of the process: registration adjusts them and the host fills its own
// fields (forSystemUse, hostData) when the class is handed over.
#ifndef KVT_REGISTRATION_CLASSRECORDS_H
#define KVT_REGISTRATION_CLASSRECORDS_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "plugin/HostTypes.h"

// Any function a record names. The host calls it with the arguments of its declaration, so a
// table stores it cast to this one type.
using RecordFunction = void (*)();

// A getter or setter with all bits set tells the host to move the field itself, at the property's
// param in the instance data. The word is kept as an integer because a pointer with all bits set
// cannot be a compile-time constant; AsRecordFunction turns it into the field's type.
constexpr uintptr_t kDirectAccess = ~uintptr_t{0};

// A function, or the direct-access marker, in the form a record field takes.
template <typename Function>
RecordFunction AsRecordFunction(Function* function) {
  static_assert(std::is_function<Function>::value, "a record names functions only");
  return reinterpret_cast<RecordFunction>(function);
}
inline RecordFunction AsRecordFunction(uintptr_t marker) {
  return reinterpret_cast<RecordFunction>(marker);
}
inline bool IsDirectAccess(RecordFunction function) {
  return reinterpret_cast<uintptr_t>(function) == kDirectAccess;
}

struct REALattributeEntry {
  const char* name;
  const char* value;
};

struct REALmethodDefinition {
  RecordFunction function;        // the method; the getter of an accessor pair
  RecordFunction setterFunction;  // the setter of an accessor pair, else null
  const char* declaration;        // "Add(amount as integer) as integer", "Total as integer"
  uint32_t flags;
  uint32_t reserved;
  uint64_t attributeCount;
  REALattributeEntry* attributes;
};

struct REALproperty {
  const void* unused;  // kept null, never read
  const char* name;
  const char* type;  // "Integer"
  uint32_t flags;
  uint32_t reserved;
  RecordFunction getter;  // or the direct-access marker
  RecordFunction setter;  // or the direct-access marker
  int64_t param;          // a directly accessed field's byte position in the instance data
  const void* editor;     // must be null
  uint64_t enumCount;
  const void* enums;
  uint64_t attributeCount;
  REALattributeEntry* attributes;
};

// A property the host reads and writes itself, at param bytes into the instance data.
inline REALproperty DirectAccessProperty(const char* name, const char* type, uint32_t flags,
                                         int64_t param) {
  return REALproperty{nullptr,
                      name,
                      type,
                      flags,
                      0,
                      AsRecordFunction(kDirectAccess),
                      AsRecordFunction(kDirectAccess),
                      param,
                      nullptr,
                      0,
                      nullptr,
                      0,
                      nullptr};
}

struct REALeventDefinition {
  const char* declaration;  // "Changed"
  uintptr_t hostData;       // the host fills this at registration; see EventIdentifier
  uint64_t attributeCount;
  REALattributeEntry* attributes;
};

struct REALconstantDefinition {
  const char* declaration;  // "kFavoriteVolumes = 1"
  const void* unused1;      // kept null, never read
  const void* unused2;      // kept null, never read
  uint64_t attributeCount;
  REALattributeEntry* attributes;
};

struct REALclassDefinition {
  int32_t version;  // written as kCurrentREALControlVersion, stamped at registration
  uint32_t reserved1;
  const char* name;
  const char* superclassName;
  int64_t dataSize;      // bytes of instance data in every object
  int64_t forSystemUse;  // zero until the host writes where the instance data lies
  // Kept null: a constructor with arguments is a method whose declaration begins "Constructor".
  RecordFunction unusedConstructor;
  void (*destructor)(REALobjectStruct* object);
  REALproperty* properties;
  uint64_t propertyCount;
  REALmethodDefinition* methods;
  uint64_t methodCount;
  REALeventDefinition* events;
  uint64_t eventCount;
  const void* eventInstances;
  uint64_t eventInstanceCount;
  uintptr_t unused;  // kept zero, never read
  REALattributeEntry* attributes;
  uint64_t attributeCount;
  REALconstantDefinition* constants;
  uint64_t constantCount;
  uint32_t flags;
  uint32_t reserved2;
  REALproperty* sharedProperties;
  uint64_t sharedPropertyCount;
  REALmethodDefinition* sharedMethods;
  uint64_t sharedMethodCount;
  const void* delegates;
  uint64_t delegateCount;
  const void* enums;
  uint64_t enumCount;
};

// The object's instance data for the class: the host put it forSystemUse bytes into every object
// of the class. Read afresh at every call; the library never keeps the position.
template <typename Data>
Data* InstanceDataOf(REALobjectStruct* object, const REALclassDefinition& classRecord) {
  return reinterpret_cast<Data*>(reinterpret_cast<unsigned char*>(object) +
                                 classRecord.forSystemUse);
}

// The identifier the host knows an event by: the hostData word itself, except with class-record
// version 9, where hostData points to a host record whose second word is the identifier. Zero
// while the host has not registered the event.
uintptr_t EventIdentifier(const REALeventDefinition& event);

static_assert(sizeof(REALattributeEntry) == 16, "attribute record size");
static_assert(offsetof(REALattributeEntry, name) == 0, "attribute name");
static_assert(offsetof(REALattributeEntry, value) == 8, "attribute value");

static_assert(sizeof(REALmethodDefinition) == 48, "method record size");
static_assert(offsetof(REALmethodDefinition, function) == 0, "method function");
static_assert(offsetof(REALmethodDefinition, setterFunction) == 8, "method setterFunction");
static_assert(offsetof(REALmethodDefinition, declaration) == 16, "method declaration");
static_assert(offsetof(REALmethodDefinition, flags) == 24, "method flags");
static_assert(offsetof(REALmethodDefinition, attributeCount) == 32, "method attributeCount");
static_assert(offsetof(REALmethodDefinition, attributes) == 40, "method attributes");

static_assert(sizeof(REALproperty) == 96, "property record size");
static_assert(offsetof(REALproperty, name) == 8, "property name");
static_assert(offsetof(REALproperty, type) == 16, "property type");
static_assert(offsetof(REALproperty, flags) == 24, "property flags");
static_assert(offsetof(REALproperty, getter) == 32, "property getter");
static_assert(offsetof(REALproperty, setter) == 40, "property setter");
static_assert(offsetof(REALproperty, param) == 48, "property param");
static_assert(offsetof(REALproperty, editor) == 56, "property editor");
static_assert(offsetof(REALproperty, enumCount) == 64, "property enumCount");
static_assert(offsetof(REALproperty, enums) == 72, "property enums");
static_assert(offsetof(REALproperty, attributeCount) == 80, "property attributeCount");
static_assert(offsetof(REALproperty, attributes) == 88, "property attributes");

static_assert(sizeof(REALeventDefinition) == 32, "event record size");
static_assert(offsetof(REALeventDefinition, declaration) == 0, "event declaration");
static_assert(offsetof(REALeventDefinition, hostData) == 8, "event hostData");
static_assert(offsetof(REALeventDefinition, attributeCount) == 16, "event attributeCount");
static_assert(offsetof(REALeventDefinition, attributes) == 24, "event attributes");

static_assert(sizeof(REALconstantDefinition) == 40, "constant record size");
static_assert(offsetof(REALconstantDefinition, declaration) == 0, "constant declaration");
static_assert(offsetof(REALconstantDefinition, attributeCount) == 24, "constant attributeCount");
static_assert(offsetof(REALconstantDefinition, attributes) == 32, "constant attributes");

static_assert(sizeof(REALclassDefinition) == 232, "class record size");
static_assert(offsetof(REALclassDefinition, version) == 0, "class version");
static_assert(offsetof(REALclassDefinition, name) == 8, "class name");
static_assert(offsetof(REALclassDefinition, superclassName) == 16, "class superclassName");
static_assert(offsetof(REALclassDefinition, dataSize) == 24, "class dataSize");
static_assert(offsetof(REALclassDefinition, forSystemUse) == 32, "class forSystemUse");
static_assert(offsetof(REALclassDefinition, unusedConstructor) == 40, "class unusedConstructor");
static_assert(offsetof(REALclassDefinition, destructor) == 48, "class destructor");
static_assert(offsetof(REALclassDefinition, properties) == 56, "class properties");
static_assert(offsetof(REALclassDefinition, propertyCount) == 64, "class propertyCount");
static_assert(offsetof(REALclassDefinition, methods) == 72, "class methods");
static_assert(offsetof(REALclassDefinition, methodCount) == 80, "class methodCount");
static_assert(offsetof(REALclassDefinition, events) == 88, "class events");
static_assert(offsetof(REALclassDefinition, eventCount) == 96, "class eventCount");
static_assert(offsetof(REALclassDefinition, eventInstances) == 104, "class eventInstances");
static_assert(offsetof(REALclassDefinition, eventInstanceCount) == 112, "eventInstanceCount");
static_assert(offsetof(REALclassDefinition, unused) == 120, "class unused word");
static_assert(offsetof(REALclassDefinition, attributes) == 128, "class attributes");
static_assert(offsetof(REALclassDefinition, attributeCount) == 136, "class attributeCount");
static_assert(offsetof(REALclassDefinition, constants) == 144, "class constants");
static_assert(offsetof(REALclassDefinition, constantCount) == 152, "class constantCount");
static_assert(offsetof(REALclassDefinition, flags) == 160, "class flags");
static_assert(offsetof(REALclassDefinition, sharedProperties) == 168, "class sharedProperties");
static_assert(offsetof(REALclassDefinition, sharedPropertyCount) == 176, "sharedPropertyCount");
static_assert(offsetof(REALclassDefinition, sharedMethods) == 184, "class sharedMethods");
static_assert(offsetof(REALclassDefinition, sharedMethodCount) == 192, "sharedMethodCount");
static_assert(offsetof(REALclassDefinition, delegates) == 200, "class delegates");
static_assert(offsetof(REALclassDefinition, delegateCount) == 208, "class delegateCount");
static_assert(offsetof(REALclassDefinition, enums) == 216, "class enums");
static_assert(offsetof(REALclassDefinition, enumCount) == 224, "class enumCount");

#endif
