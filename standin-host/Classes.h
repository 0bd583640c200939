// The classes a plug-in hands the host with "PluginRegisterClass", as the host reads them.
//
// The host reads class records of versions 9 to 13. A record of any other version, one without a
// name or one with a negative dataSize is refused: nothing of it is read or written, the class is
// not kept, and the record is listed in RefusedClassRecords. A record it reads is kept by its class
// name (replacing a class of that name): the host writes forSystemUse (where the instance data lies
// in every object of the class; non-zero and different per class unless a test chose it) and every
// event's hostData (the event's identifier, or for version 9 the address of a host record whose
// second word is the identifier). It copies the tables; a null table counts as empty, whatever its
// count says.
#ifndef KVT_HOST_CLASSES_H
#define KVT_HOST_CLASSES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "standin-host/Declarations.h"
#include "standin-host/Host.h"

struct REALobjectStruct;

namespace kvthost {

struct MethodEntry {
  std::string declaration;
  Declaration parsed;
  void* function = nullptr;
  void* setter = nullptr;
};

struct PropertyEntry {
  std::string name;
  std::string type;
  void* getter = nullptr;  // the direct-access marker: the host reads the field at param
  void* setter = nullptr;  // the direct-access marker: the host writes the field at param
  int64_t param = 0;
};

struct EventEntry {
  std::string declaration;
  uintptr_t identifier = 0;
};

struct RegisteredClass {
  std::string name;
  int32_t version = 0;
  int64_t dataOffset = 0;
  int64_t dataSize = 0;
  std::vector<MethodEntry> methods;
  std::vector<MethodEntry> sharedMethods;
  std::vector<PropertyEntry> properties;
  std::vector<PropertyEntry> sharedProperties;
  std::vector<EventEntry> events;
  std::vector<std::string> constants;
};

// Where the instance data of the named class is to lie in its objects, for a class registered
// from now on; without it the host chooses.
KVT_HOST_API void SetDataOffset(const std::string& className, int64_t offset);

// Every class record "PluginRegisterClass" was handed and read, in order; and those it refused.
KVT_HOST_API std::vector<const void*> RegisteredClassRecords();
KVT_HOST_API std::vector<const void*> RefusedClassRecords();

// The names of the classes the host keeps, in name order.
KVT_HOST_API std::vector<std::string> RegisteredClassNames();
// The class of that name as registered, or null. Valid until the class is registered again.
KVT_HOST_API const RegisteredClass* FindRegisteredClass(const std::string& name);
// The value of a constant of a registered class ("2" for "kFavoriteItems = 2").
KVT_HOST_API std::optional<std::string> ConstantValue(const std::string& className,
                                                      const std::string& constantName);

// --- For the typed calls (standin-host/Calls.h) --------------------------------------------------

// The function of the method whose declaration starts with the name and whose parameters and
// result take the kinds given; stops the process when the class has none, naming what it has.
// A shared method is called without an object; "Constructor" yields null when the class has no
// constructor at all and no argument is given. With declared, it is given the parameter kinds of
// the declaration found.
KVT_HOST_API void* FindMethod(REALobjectStruct* object, const std::string& name,
                              const std::vector<ValueKind>& parameters, ValueKind result,
                              std::vector<ValueKind>* declared = nullptr);
KVT_HOST_API void* FindSharedMethod(const std::string& className, const std::string& name,
                                    const std::vector<ValueKind>& parameters, ValueKind result,
                                    std::vector<ValueKind>* declared = nullptr);
KVT_HOST_API void* FindConstructor(const std::string& className,
                                   const std::vector<ValueKind>& parameters,
                                   std::vector<ValueKind>* declared = nullptr);

// How the host reads or writes a property of an object: through a function, or, where the
// property's record has the direct-access marker, by moving the field at fieldOffset in the
// object's instance data (function null). Instance properties come first, then accessor pairs.
struct Accessor {
  void* function = nullptr;
  int64_t fieldOffset = 0;
};
KVT_HOST_API Accessor FindAccessor(REALobjectStruct* object, const std::string& name,
                                   ValueKind kind, bool setter);

}  // namespace kvthost

#endif
