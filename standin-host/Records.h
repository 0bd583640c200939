// The class records as the host reads them from a plug-in's memory. This is the host's own view of
// the layout, kept apart from the plug-in's headers: a plug-in that drifts from it is misread here
// as it would be by the real host.
#ifndef KVT_HOST_RECORDS_H
#define KVT_HOST_RECORDS_H

#include <cstddef>
#include <cstdint>

namespace kvthost {

struct AttributeRecord {
  const char* name;
  const char* value;
};

struct MethodRecord {
  void* function;
  void* setter;
  const char* declaration;
  uint32_t flags;
  uint32_t pad;
  uint64_t attributeCount;
  AttributeRecord* attributes;
};

struct PropertyRecord {
  void* hostOwned;
  const char* name;
  const char* type;
  uint32_t flags;
  uint32_t pad;
  void* getter;  // all bits set: the host reads the field at param itself
  void* setter;  // all bits set: the host writes the field at param itself
  int64_t param;
  void* editor;
  uint64_t enumCount;
  void* enums;
  uint64_t attributeCount;
  AttributeRecord* attributes;
};

struct EventRecord {
  const char* declaration;
  uintptr_t hostData;  // written by the host: the identifier, or for version 9 a host record
  uint64_t attributeCount;
  AttributeRecord* attributes;
};

struct ConstantRecord {
  const char* declaration;
  void* hostOwned1;
  void* hostOwned2;
  uint64_t attributeCount;
  AttributeRecord* attributes;
};

struct ClassRecord {
  int32_t version;
  uint32_t pad1;
  const char* name;
  const char* superName;
  int64_t dataSize;
  int64_t dataOffset;  // forSystemUse: written by the host at registration
  void* constructor;
  void (*destructor)(struct REALobjectStruct* object);
  PropertyRecord* properties;
  uint64_t propertyCount;
  MethodRecord* methods;
  uint64_t methodCount;
  EventRecord* events;
  uint64_t eventCount;
  void* eventInstances;
  uint64_t eventInstanceCount;
  void* hostOwned;
  AttributeRecord* attributes;
  uint64_t attributeCount;
  ConstantRecord* constants;
  uint64_t constantCount;
  uint32_t flags;
  uint32_t pad2;
  PropertyRecord* sharedProperties;
  uint64_t sharedPropertyCount;
  MethodRecord* sharedMethods;
  uint64_t sharedMethodCount;
  void* delegates;
  uint64_t delegateCount;
  void* enums;
  uint64_t enumCount;
};

// The host record a version-9 event's hostData points to: the identifier is its second word.
struct EventHostRecord {
  const char* declaration;  // the host's copy
  uintptr_t identifier;
};

// A getter or setter word with all bits set.
constexpr uintptr_t kHostMovesField = ~uintptr_t{0};

// The class-record versions this host reads.
constexpr int32_t kOldestRecordVersion = 9;
constexpr int32_t kNewestRecordVersion = 13;

static_assert(sizeof(AttributeRecord) == 16, "attribute record");
static_assert(sizeof(MethodRecord) == 48, "method record");
static_assert(sizeof(PropertyRecord) == 96, "property record");
static_assert(sizeof(EventRecord) == 32, "event record");
static_assert(sizeof(ConstantRecord) == 40, "constant record");
static_assert(sizeof(ClassRecord) == 232, "class record");
static_assert(offsetof(ClassRecord, dataOffset) == 32, "where the host writes the data offset");
static_assert(offsetof(ClassRecord, flags) == 160, "class flags");
static_assert(offsetof(ClassRecord, enumCount) == 224, "last class field");
static_assert(offsetof(PropertyRecord, param) == 48, "property param");
static_assert(offsetof(EventRecord, hostData) == 8, "where the host writes the identifier");

}  // namespace kvthost

#endif
