// The host's handles and the resolver, as the plug-in sees them. The host owns what the handles
// stand for and counts their references; the plug-in never looks inside them.
#ifndef KVT_PLUGIN_HOSTTYPES_H
#define KVT_PLUGIN_HOSTTYPES_H

#include <cstdint>

struct REALobjectStruct;
struct REALstringStruct;
struct REALfolderItemStruct;
struct REALclassDefinition;
// A class as the host knows it, for asking whether an object is of it.
struct REALclassRefStruct;
using REALclassRef = REALclassRefStruct*;

// Given the name of a host entry point, the host answers the entry point or null.
using REALResolver = void* (*)(const char* entryName);

// The function a host program attached to an event: called with the object that fired it.
using REALEventHandler = void (*)(REALobjectStruct* object);

// Puts an object at an index of a host array; the array keeps its own reference.
using REALArrayInsertProc = void (*)(REALobjectStruct* array, int64_t index,
                                     REALobjectStruct* value);

#endif
