#include "registration/Registration.h"

#include <cinttypes>
#include <cstring>

#include "diagnostics/LogMessageX.h"
#include "plugin/HostFunctions.h"
#include "plugin/PluginMain.h"

namespace {

constexpr uint64_t kCountLimit = 1000;
constexpr uint64_t kConstantCountLimit = 2000;
constexpr int64_t kDataAlignment = 16;
constexpr int64_t kDirectFieldSize = 4;  // what the offset check takes a direct field to need
constexpr const char* kClassSuffix = "KVT";

// Hosts before 2020.02 do not take the combination 0x308 (0x100, 0x200 and 0x8 without 0x400):
// it becomes 0x4. The bit 0x40000 reaches no host; from 2010.029 on, 0x4 stands in its place.
constexpr double kHostTakingCombination = 2020.02;
constexpr double kHostTakingReplacement = 2010.029;
constexpr uint32_t kCombinationMask = 0x708;
constexpr uint32_t kCombination = 0x308;
constexpr uint32_t kCombinationBits = 0x30C;
constexpr uint32_t kReplacementBit = 0x4;
constexpr uint32_t kRemovedBit = 0x40000;

// A line shows a missing text as "(null)".
const char* Text(const char* text) {
  return text != nullptr ? text : "(null)";
}

// A table and its count go together: no count with no table, a count within its limit with one.
bool BreaksPairRule(const void* table, uint64_t count, uint64_t limit) {
  if (count == 0) return table != nullptr;
  return count > limit || table == nullptr;
}

// How many records a walk over a table visits. A count over its limit has been reported as wrong
// and is not trusted: walking it would read, and for the flags write, far past any real table.
uint64_t Walkable(uint64_t count, uint64_t limit) {
  return count <= limit ? count : 0;
}

void WalkAttributes(const char* scope, const char* owner, const REALattributeEntry* attributes,
                    uint64_t count) {
  if (attributes == nullptr) return;
  for (uint64_t i = 0, n = Walkable(count, kCountLimit); i < n; ++i) {
    if (attributes[i].name == nullptr) {
      LogMessageX("Error: %s.%s has an attribute without name! Index: %" PRIu64, scope, owner, i);
    }
    if (attributes[i].value == nullptr) {
      LogMessageX("Error: %s.%s has an attribute without value! Name: %s Index: %" PRIu64, scope,
                  owner, Text(attributes[i].name), i);
    }
  }
}

uint32_t AdjustedFlags(uint32_t flags) {
  if (rbversion < kHostTakingCombination && (flags & kCombinationMask) == kCombination) {
    flags = (flags & ~kCombinationBits) | kReplacementBit;
  }
  if ((flags & kRemovedBit) != 0) {
    flags &= ~kRemovedBit;
    if (rbversion >= kHostTakingReplacement) flags |= kReplacementBit;
  }
  return flags;
}

template <typename Record>
void FixTableFlags(Record* records, uint64_t count) {
  if (records == nullptr) return;
  for (uint64_t i = 0, n = Walkable(count, kCountLimit); i < n; ++i) {
    records[i].flags = AdjustedFlags(records[i].flags);
  }
}

// The eleven table-and-count pairs of the class itself, in the order they are reported. The
// class's attributes are reported twice, once among the counts and once as the class extension.
void CheckClassTables(const REALclassDefinition& c, const char* name) {
  if (BreaksPairRule(c.properties, c.propertyCount, kCountLimit)) {
    LogMessageX("Error: The class %s has the wrong propertyCount value: %" PRIu64, name,
                c.propertyCount);
  }
  if (BreaksPairRule(c.methods, c.methodCount, kCountLimit)) {
    LogMessageX("Error: The class %s has the wrong methodCount value: %" PRIu64, name,
                c.methodCount);
  }
  if (BreaksPairRule(c.events, c.eventCount, kCountLimit)) {
    LogMessageX("Error: The class %s has the wrong eventCount value: %" PRIu64, name, c.eventCount);
  }
  if (BreaksPairRule(c.eventInstances, c.eventInstanceCount, kCountLimit)) {
    LogMessageX("Error: The class %s has the wrong eventInstanceCount value: %" PRIu64, name,
                c.eventInstanceCount);
  }
  if (BreaksPairRule(c.constants, c.constantCount, kConstantCountLimit)) {
    LogMessageX("Error: The class %s has the wrong constantCount value: %" PRIu64, name,
                c.constantCount);
  }
  if (BreaksPairRule(c.sharedProperties, c.sharedPropertyCount, kCountLimit)) {
    LogMessageX("Error: The class %s has the wrong sharedPropertyCounttionCount value: %" PRIu64,
                name, c.sharedPropertyCount);
  }
  if (BreaksPairRule(c.sharedMethods, c.sharedMethodCount, kCountLimit)) {
    LogMessageX("Error: The class %s has the wrong sharedMethodCount value: %" PRIu64, name,
                c.sharedMethodCount);
  }
  if (BreaksPairRule(c.attributes, c.attributeCount, kCountLimit)) {
    LogMessageX("Error: The class %s has the wrong attributeCount value: %" PRIu64, name,
                c.attributeCount);
  }
  if (BreaksPairRule(c.delegates, c.delegateCount, kCountLimit)) {
    LogMessageX("Error: The class %s has the wrong delegateCount value: %" PRIu64, name,
                c.delegateCount);
  }
  if (BreaksPairRule(c.enums, c.enumCount, kCountLimit)) {
    LogMessageX("Error: The class %s has the wrong enumCount value: %" PRIu64, name, c.enumCount);
  }
  if (BreaksPairRule(c.attributes, c.attributeCount, kCountLimit)) {
    LogMessageX("Error: The class extension %s has wrong attributes: %" PRIu64, name,
                c.attributeCount);
  }
}

void CheckConstants(const char* name, const REALconstantDefinition* constants, uint64_t count) {
  for (uint64_t i = 0, n = Walkable(count, kConstantCountLimit); i < n; ++i) {
    if (constants == nullptr) {
      LogMessageX("Error: Constant %s.%" PRIu64 " is NULL.", name, i);
      continue;
    }
    const REALconstantDefinition& constant = constants[i];
    if (constant.declaration == nullptr) {
      LogMessageX("Error: The constant %s.%" PRIu64 " has nil declaration.", name, i);
    }
    const char* declaration = Text(constant.declaration);
    if (BreaksPairRule(constant.attributes, constant.attributeCount, kCountLimit)) {
      LogMessageX("Error: The constant %s.%s has the wrong attributeCount value: %" PRIu64, name,
                  declaration, constant.attributeCount);
    }
    WalkAttributes(name, declaration, constant.attributes, constant.attributeCount);
  }
}

// A null table with a count has been reported among the class's counts and is not walked.
void CheckEvents(const char* name, const REALeventDefinition* events, uint64_t count) {
  if (events == nullptr) return;
  for (uint64_t i = 0, n = Walkable(count, kCountLimit); i < n; ++i) {
    const REALeventDefinition& event = events[i];
    if (event.declaration == nullptr) {
      LogMessageX("Error: The event %s.%" PRIu64 " has nil declaration.", name, i);
    }
    const char* declaration = Text(event.declaration);
    if (BreaksPairRule(event.attributes, event.attributeCount, kCountLimit)) {
      LogMessageX("Error: The event %s.%s has the wrong attributeCount value: %" PRIu64, name,
                  declaration, event.attributeCount);
    }
    WalkAttributes(name, declaration, event.attributes, event.attributeCount);
  }
}

// A field the host moves itself must lie inside the instance data. The check uses dataSize as
// the table gives it, before it is rounded; the sum is taken in 64 bits so that no position the
// host reads as 32 bits can overflow it.
void CheckDirectFields(const REALclassDefinition& c, const char* name) {
  if (c.properties == nullptr) return;
  for (uint64_t i = 0, n = Walkable(c.propertyCount, kCountLimit); i < n; ++i) {
    const REALproperty& property = c.properties[i];
    if (!IsDirectAccess(property.getter) && !IsDirectAccess(property.setter)) continue;
    const int32_t offset = static_cast<int32_t>(property.param);
    if (int64_t{offset} + kDirectFieldSize > c.dataSize) {
      LogMessageX("Error: Offset for variable too big: %s.%s %d %" PRId64, name,
                  Text(property.name), offset, c.dataSize);
    }
  }
}

// Raised to the next multiple of 16, in unsigned arithmetic so that no size can overflow.
int64_t RoundedDataSize(int64_t dataSize) {
  const int64_t remainder = dataSize % kDataAlignment;
  if (remainder == 0) return dataSize;
  const int64_t raise = remainder > 0 ? kDataAlignment - remainder : -remainder;
  return static_cast<int64_t>(static_cast<uint64_t>(dataSize) + static_cast<uint64_t>(raise));
}

}  // namespace

void CheckMethods(const char* className, const REALmethodDefinition* methods, uint64_t count) {
  const char* name = Text(className);
  for (uint64_t i = 0, n = Walkable(count, kCountLimit); i < n; ++i) {
    if (methods == nullptr) {
      LogMessageX("Error: method %s.%" PRIu64 " is NULL.", name, i);
      continue;
    }
    const REALmethodDefinition& method = methods[i];
    if (method.declaration == nullptr) {
      LogMessageX("Error: The method %s.%" PRIu64 " has nil declaration.", name, i);
    }
    const char* declaration = Text(method.declaration);
    if (method.function == nullptr) {
      LogMessageX("Error: The method %s.%s has nil function.", name, declaration);
    }
    if (BreaksPairRule(method.attributes, method.attributeCount, kCountLimit)) {
      LogMessageX("Error: The method %s.%s has the wrong attributeCount value: %" PRIu64, name,
                  declaration, method.attributeCount);
    }
    WalkAttributes(name, declaration, method.attributes, method.attributeCount);
  }
}

// A null table with a count has been reported among the class's counts and is not walked.
void CheckProperties(const char* className, const REALproperty* properties, uint64_t count) {
  if (properties == nullptr) return;
  const char* name = Text(className);
  for (uint64_t i = 0, n = Walkable(count, kCountLimit); i < n; ++i) {
    const REALproperty& property = properties[i];
    if (property.name == nullptr) {
      LogMessageX("Error: The property %s.%" PRIu64 " has nil name.", name, i);
    }
    const char* propertyName = Text(property.name);
    if (property.getter == nullptr) {
      LogMessageX("Error: The property %s.%s has nil getter.", name, propertyName);
    }
    if (property.type == nullptr) {
      LogMessageX("Error: The property %s.%" PRIu64 " has nil type.", name, i);
    }
    if (property.editor != nullptr) {
      LogMessageX("Error: The property %s.%s has editor.", name, propertyName);
    }
    if (BreaksPairRule(property.enums, property.enumCount, kCountLimit)) {
      LogMessageX("Error: The property %s.%s has wrong enumCount: %" PRIu64, name, propertyName,
                  property.enumCount);
    }
    if (BreaksPairRule(property.attributes, property.attributeCount, kCountLimit)) {
      LogMessageX("Error: The property %s.%s has attributes: %" PRIu64, name, propertyName,
                  property.attributeCount);
    }
    WalkAttributes(name, propertyName, property.attributes, property.attributeCount);
  }
}

void FixFlags(REALmethodDefinition* methods, uint64_t count) {
  FixTableFlags(methods, count);
}

void FixFlags(REALproperty* properties, uint64_t count) {
  FixTableFlags(properties, count);
}

void MyREALRegisterClass(REALclassDefinition* classDefinition) {
  REALclassDefinition& c = *classDefinition;
  const char* name = Text(c.name);
  if (gpartname == nullptr) {
    LogMessageX("Error: gpartname is nil!? %s", name);
    return;
  }

  if (c.version != kCurrentREALControlVersion) {
    LogMessageX("Error: The class %s has the wrong kCurrentREALControlVersion: %d vs. %d", name,
                c.version, kCurrentREALControlVersion);
  }
  if (c.name == nullptr) LogMessageX("Error: A class without name.");
  if (c.forSystemUse != 0) {
    LogMessageX("Error: The class %s has the wrong forSystemUse value: %" PRId64, name,
                c.forSystemUse);
  }
  CheckClassTables(c, name);
  if (c.superclassName != nullptr && c.dataSize != 0 &&
      std::strstr(c.superclassName, kClassSuffix) != nullptr) {
    LogMessageX("Warning: The subclass %s of %s has data size: %" PRId64, name, c.superclassName,
                c.dataSize);
  }
  // No scope: the class name follows the point of the message directly.
  WalkAttributes("", name, c.attributes, c.attributeCount);
  CheckMethods(name, c.methods, c.methodCount);
  CheckProperties(name, c.properties, c.propertyCount);
  CheckConstants(name, c.constants, c.constantCount);
  CheckEvents(name, c.events, c.eventCount);
  CheckMethods(name, c.sharedMethods, c.sharedMethodCount);
  CheckProperties(name, c.sharedProperties, c.sharedPropertyCount);
  CheckDirectFields(c, name);

  c.flags = AdjustedFlags(c.flags);
  FixFlags(c.methods, c.methodCount);
  FixFlags(c.sharedMethods, c.sharedMethodCount);
  FixFlags(c.properties, c.propertyCount);
  FixFlags(c.sharedProperties, c.sharedPropertyCount);
  c.dataSize = RoundedDataSize(c.dataSize);
  c.version = CurrentREALControlVersion;

  // A host without "PluginRegisterClass" leaves the class unregistered, silently.
  REALRegisterClass(classDefinition);
}
