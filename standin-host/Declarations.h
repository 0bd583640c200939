// Declarations as the host reads them: the name that starts a method's, property's or event's
// declaration, and how each declared parameter and the result travel to and from the plug-in's
// function. Host names compare without regard to case, as in the Xojo language.
#ifndef KVT_HOST_DECLARATIONS_H
#define KVT_HOST_DECLARATIONS_H

#include <string>
#include <vector>

#include "standin-host/Host.h"

namespace kvthost {

enum class ValueKind {
  None,         // no value: a method without result
  Integer,      // integer: signed 64-bit
  UInt32,       // UInt32: unsigned 32-bit
  UInt32Ref,    // byref ... as UInt32: a pointer to an unsigned 32-bit variable
  Boolean,      // boolean: 8 bits, 0 false
  String,       // string: a host string handle
  FolderItem,   // folderitem: a host folder item handle
  Object,       // object, variant or a class name: a host object handle
  Array,        // a type followed by "()": a host array, travelling as an object handle
  NullHandle,   // what a test passes as nullptr: a null handle of whichever kind is declared
  Unsupported,  // a type this host does not pass
};

struct Declaration {
  std::string name;  // the identifier it starts with
  bool hasParameterList = false;
  std::vector<ValueKind> parameters;
  ValueKind result = ValueKind::None;
};

// "Snapshot(byref seed as UInt32) as LSSharedFileListItemKVT()" gives Snapshot, one UInt32Ref
// parameter and an Array result; "Total as integer" gives Total, no parameter list, Integer.
KVT_HOST_API Declaration ParseDeclaration(const std::string& text);
// The kind of a type name: "Integer", "boolean", "FolderItem", a class name.
KVT_HOST_API ValueKind KindOfType(const std::string& type);
// Whether a value of the passed kind may go where the declared kind is expected.
KVT_HOST_API bool Accepts(ValueKind declared, ValueKind passed);
KVT_HOST_API const char* KindName(ValueKind kind);
KVT_HOST_API bool SameName(const std::string& a, const std::string& b);

}  // namespace kvthost

#endif
