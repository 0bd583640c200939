// Host arrays of objects, as "RuntimeArrayCreateSingleDimBoundedArray" makes them and the insert
// procedure of "PluginObjectArrayInsertProc" fills them. An array is a host object of a class of
// its own, counted live with the other objects; each element it holds carries a reference of the
// array's, given back when the array goes. Nil is an element like any other.
#ifndef KVT_HOST_ARRAYS_H
#define KVT_HOST_ARRAYS_H

#include <vector>

#include "standin-host/Host.h"

struct REALobjectStruct;

namespace kvthost {

// The class name the host gives its object arrays; no program can declare a class of that name.
constexpr const char* kObjectArrayClass = "Object()";

// The element-type code and upper bound of the one kind of array this host makes: an empty
// one-dimensional array of objects. Any other request stops the process.
constexpr int32_t kObjectElementType = 4;
constexpr int64_t kEmptyUpperBound = -1;

// Whether the handle is a live object array.
KVT_HOST_API bool IsObjectArray(const REALobjectStruct* object);
// The elements of a live object array, in order, nil included; stops the process for any other
// handle. The array keeps its references.
KVT_HOST_API std::vector<REALobjectStruct*> ArrayElements(const REALobjectStruct* array);

}  // namespace kvthost

#endif
