// Class registration as the host sees it, and the look-ups behind the typed calls.
#include "standin-host/Classes.h"

#include <map>
#include <memory>
#include <mutex>

#include "standin-host/Events.h"
#include "standin-host/Objects.h"
#include "standin-host/Records.h"

// The plug-in hands its record under its own name for the type; the host reads it through its own
// view of the layout.
struct REALclassDefinition;

namespace kvthost {
namespace {

// Instance data lies behind a host header of its own size in every class, so that code that
// ignores forSystemUse reads the header, not its data.
constexpr int64_t kFirstDataOffset = 48;
constexpr int64_t kDataOffsetStep = 16;

struct ClassState {
  std::recursive_mutex mutex;
  std::vector<const void*> registered;
  std::vector<const void*> refused;
  std::map<std::string, int64_t> chosenOffsets;
  std::map<std::string, std::unique_ptr<RegisteredClass>> classes;
  int64_t nextOffset = kFirstDataOffset;
};

ClassState& C() {
  static auto* state = new ClassState;
  return *state;
}

using Lock = std::lock_guard<std::recursive_mutex>;

std::string TextOf(const char* text) {
  return text != nullptr ? text : "";
}

std::vector<MethodEntry> ReadMethods(const MethodRecord* records, uint64_t count) {
  std::vector<MethodEntry> methods;
  for (uint64_t i = 0; records != nullptr && i < count; ++i) {
    std::string declaration = TextOf(records[i].declaration);
    Declaration parsed = ParseDeclaration(declaration);
    methods.push_back(MethodEntry{declaration, parsed, records[i].function, records[i].setter});
  }
  return methods;
}

std::vector<PropertyEntry> ReadProperties(const PropertyRecord* records, uint64_t count) {
  std::vector<PropertyEntry> properties;
  for (uint64_t i = 0; records != nullptr && i < count; ++i) {
    const PropertyRecord& r = records[i];
    properties.push_back(
        PropertyEntry{TextOf(r.name), TextOf(r.type), r.getter, r.setter, r.param});
  }
  return properties;
}

int64_t DataOffsetFor(const std::string& className) {
  ClassState& c = C();
  auto chosen = c.chosenOffsets.find(className);
  if (chosen != c.chosenOffsets.end()) return chosen->second;
  const int64_t offset = c.nextOffset;
  c.nextOffset += kDataOffsetStep;
  return offset;
}

void PluginRegisterClass(REALclassDefinition* handed) {
  Enter("PluginRegisterClass");
  ClassRecord* record = reinterpret_cast<ClassRecord*>(handed);
  if (record == nullptr) Fatal("PluginRegisterClass", "null class record");
  Lock lock(C().mutex);
  if (record->version < kOldestRecordVersion || record->version > kNewestRecordVersion ||
      record->name == nullptr || record->dataSize < 0) {
    C().refused.push_back(record);
    return;
  }

  auto read = std::make_unique<RegisteredClass>();
  read->name = record->name;
  read->version = record->version;
  read->dataSize = record->dataSize;
  read->dataOffset = DataOffsetFor(read->name);
  read->methods = ReadMethods(record->methods, record->methodCount);
  read->sharedMethods = ReadMethods(record->sharedMethods, record->sharedMethodCount);
  read->properties = ReadProperties(record->properties, record->propertyCount);
  read->sharedProperties = ReadProperties(record->sharedProperties, record->sharedPropertyCount);
  for (uint64_t i = 0; record->constants != nullptr && i < record->constantCount; ++i) {
    read->constants.push_back(TextOf(record->constants[i].declaration));
  }

  record->dataOffset = read->dataOffset;
  for (uint64_t i = 0; record->events != nullptr && i < record->eventCount; ++i) {
    EventRecord& event = record->events[i];
    const std::string declaration = TextOf(event.declaration);
    const uintptr_t identifier = NewEventIdentifier(read->name, declaration);
    event.hostData = EventHostData(record->version, identifier);
    read->events.push_back(EventEntry{declaration, identifier});
  }

  AddClass(HostClass{read->name, read->dataOffset, read->dataSize, record->destructor, record});
  C().classes[read->name] = std::move(read);
  C().registered.push_back(record);
}
KVT_HOST_ENTRY(PluginRegisterClass, PluginRegisterClass);

const RegisteredClass& ClassNamed(const std::string& className, const char* caller) {
  const RegisteredClass* found = FindRegisteredClass(className);
  if (found == nullptr) Fatal(caller, "no class " + className + " was registered");
  return *found;
}

std::string Describe(const std::vector<ValueKind>& parameters, ValueKind result) {
  std::string text = "(";
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0) text += ", ";
    text += KindName(parameters[i]);
  }
  return text + ") as " + KindName(result);
}

bool Matches(const Declaration& declaration, const std::vector<ValueKind>& parameters,
             ValueKind result) {
  if (declaration.parameters.size() != parameters.size()) return false;
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (!Accepts(declaration.parameters[i], parameters[i])) return false;
  }
  if (result == ValueKind::None) return declaration.result == ValueKind::None;
  return Accepts(declaration.result, result);
}

// The method of that name taking those kinds; with a name but no such kinds, null and the
// declarations that have the name, for the message.
const MethodEntry* Lookup(const std::vector<MethodEntry>& methods, const std::string& name,
                          const std::vector<ValueKind>& parameters, ValueKind result,
                          std::string* candidates) {
  for (const MethodEntry& method : methods) {
    if (!SameName(method.parsed.name, name)) continue;
    if (Matches(method.parsed, parameters, result)) return &method;
    *candidates += "\n  " + method.declaration;
  }
  return nullptr;
}

void* FunctionOf(const std::vector<MethodEntry>& methods, const std::string& className,
                 const std::string& name, const std::vector<ValueKind>& parameters,
                 ValueKind result, const char* caller, std::vector<ValueKind>* declared) {
  std::string candidates;
  const MethodEntry* method = Lookup(methods, name, parameters, result, &candidates);
  if (method == nullptr) {
    Fatal(caller, "the class " + className + " has no " + name + Describe(parameters, result) +
                      (candidates.empty() ? "" : "; it declares:" + candidates));
  }
  if (method->function == nullptr) Fatal(caller, method->declaration + " has no function");
  if (declared != nullptr) *declared = method->parsed.parameters;
  return method->function;
}

// The width of a field the host moves itself, by the property's type.
int64_t FieldWidth(ValueKind kind) {
  switch (kind) {
    case ValueKind::Integer:
      return 8;
    case ValueKind::UInt32:
      return 4;
    case ValueKind::Boolean:
      return 1;
    default:
      return 0;
  }
}

bool IsMarker(void* function) {
  return reinterpret_cast<uintptr_t>(function) == kHostMovesField;
}

}  // namespace

void SetDataOffset(const std::string& className, int64_t offset) {
  Lock lock(C().mutex);
  C().chosenOffsets[className] = offset;
}

std::vector<const void*> RegisteredClassRecords() {
  Lock lock(C().mutex);
  return C().registered;
}

std::vector<const void*> RefusedClassRecords() {
  Lock lock(C().mutex);
  return C().refused;
}

std::vector<std::string> RegisteredClassNames() {
  Lock lock(C().mutex);
  std::vector<std::string> names;
  for (const auto& entry : C().classes) names.push_back(entry.first);
  return names;
}

const RegisteredClass* FindRegisteredClass(const std::string& name) {
  Lock lock(C().mutex);
  auto found = C().classes.find(name);
  return found == C().classes.end() ? nullptr : found->second.get();
}

std::optional<std::string> ConstantValue(const std::string& className,
                                         const std::string& constantName) {
  Lock lock(C().mutex);
  for (const std::string& declaration : ClassNamed(className, "ConstantValue").constants) {
    const size_t equals = declaration.find(" = ");
    if (equals != std::string::npos && SameName(declaration.substr(0, equals), constantName)) {
      return declaration.substr(equals + 3);
    }
  }
  return std::nullopt;
}

void* FindMethod(REALobjectStruct* object, const std::string& name,
                 const std::vector<ValueKind>& parameters, ValueKind result,
                 std::vector<ValueKind>* declared) {
  const std::string& className = ClassOf(object, "Call").name;
  Lock lock(C().mutex);
  return FunctionOf(ClassNamed(className, "Call").methods, className, name, parameters, result,
                    "Call", declared);
}

void* FindSharedMethod(const std::string& className, const std::string& name,
                       const std::vector<ValueKind>& parameters, ValueKind result,
                       std::vector<ValueKind>* declared) {
  Lock lock(C().mutex);
  return FunctionOf(ClassNamed(className, "CallShared").sharedMethods, className, name, parameters,
                    result, "CallShared", declared);
}

void* FindConstructor(const std::string& className, const std::vector<ValueKind>& parameters,
                      std::vector<ValueKind>* declared) {
  Lock lock(C().mutex);
  const RegisteredClass& registered = ClassNamed(className, "Construct");
  bool hasConstructor = false;
  for (const MethodEntry& method : registered.methods) {
    hasConstructor = hasConstructor || SameName(method.parsed.name, "Constructor");
  }
  if (!hasConstructor && parameters.empty()) return nullptr;
  return FunctionOf(registered.methods, className, "Constructor", parameters, ValueKind::None,
                    "Construct", declared);
}

Accessor FindAccessor(REALobjectStruct* object, const std::string& name, ValueKind kind,
                      bool setter) {
  const char* caller = setter ? "Set" : "Get";
  const HostClass& hostClass = ClassOf(object, caller);
  Lock lock(C().mutex);
  const RegisteredClass& registered = ClassNamed(hostClass.name, caller);
  for (const PropertyEntry& property : registered.properties) {
    if (!SameName(property.name, name)) continue;
    const ValueKind declared = KindOfType(property.type);
    if (!Accepts(declared, kind)) {
      Fatal(caller,
            hostClass.name + "." + name + " is " + property.type + ", not " + KindName(kind));
    }
    void* function = setter ? property.setter : property.getter;
    if (function == nullptr) Fatal(caller, hostClass.name + "." + name + " has no function");
    if (!IsMarker(function)) {
      Fatal(caller, "this host moves properties only itself; " + name + " names a function");
    }
    const int64_t width = FieldWidth(declared);
    if (width == 0) Fatal(caller, "this host moves no field of type " + property.type);
    if (property.param < 0 || property.param + width > registered.dataSize) {
      Fatal(caller, hostClass.name + "." + name + " lies outside the instance data");
    }
    return Accessor{nullptr, property.param};
  }
  for (const MethodEntry& method : registered.methods) {
    if (!SameName(method.parsed.name, name) || method.parsed.hasParameterList) continue;
    if (!Accepts(method.parsed.result, kind)) {
      Fatal(caller, method.declaration + " does not give " + std::string(KindName(kind)));
    }
    void* function = setter ? method.setter : method.function;
    if (function == nullptr) Fatal(caller, method.declaration + " cannot be " + caller);
    return Accessor{function, 0};
  }
  Fatal(caller, "the class " + hostClass.name + " has no property " + name);
}

}  // namespace kvthost
