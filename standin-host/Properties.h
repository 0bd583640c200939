// Property values of host objects, set and read by name through "REALSetPropValueString",
// "REALSetPropValueInteger" and "REALGetPropValueString". A class answers only for the properties
// declared for it; names are compared without regard to case, as Xojo compares them. The values
// of an object go when the object goes.
#ifndef KVT_HOST_PROPERTIES_H
#define KVT_HOST_PROPERTIES_H

#include <cstdint>
#include <string>

#include "standin-host/Host.h"

struct REALobjectStruct;
struct REALstringStruct;

namespace kvthost {

enum class PropertyType { kString, kInteger };

// Objects of the class have the property from now on.
KVT_HOST_API void DeclareProperty(const std::string& className, const std::string& name,
                                  PropertyType type);
// Whether objects of the class have a property of that name and type.
KVT_HOST_API bool HasProperty(const std::string& className, const std::string& name,
                              PropertyType type);

// Sets a declared property; the host keeps a reference of its own to a string it stores (null is
// the empty text). False, and nothing stored, for a property the object's class does not have.
KVT_HOST_API bool SetStringProperty(REALobjectStruct* object, const std::string& name,
                                    REALstringStruct* value);
KVT_HOST_API bool SetIntegerProperty(REALobjectStruct* object, const std::string& name,
                                     int64_t value);

// The value as it stands, the host keeping its reference: null (the empty text) and 0 for a
// property never set.
KVT_HOST_API REALstringStruct* StringProperty(REALobjectStruct* object, const std::string& name);
KVT_HOST_API int64_t IntegerProperty(REALobjectStruct* object, const std::string& name);

}  // namespace kvthost

#endif
