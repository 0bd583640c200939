// The host function table: one wrapper per host entry point. Each wrapper fetches its entry point
// from the resolver on first use, keeps it, and calls it; while the host does not supply it, the
// wrapper calls nothing and gives its empty result (null, 0 or false), and asks again next time.
// The entries, their names and what they take and give are those of plugin/HostEntries.h.
#ifndef KVT_PLUGIN_HOSTFUNCTIONS_H
#define KVT_PLUGIN_HOSTFUNCTIONS_H

#include <CoreServices/CoreServices.h>

#include <atomic>
#include <cstdint>

#include "plugin/HostEntries.h"
#include "plugin/HostTypes.h"

void REALRegisterClass(REALclassDefinition* classDefinition);
REALobjectStruct* REALnewInstance(const char* className);
void REALUnlockObject(REALobjectStruct* object);
REALEventHandler REALGetEventInstance(REALobjectStruct* object, uintptr_t eventIdentifier);
intptr_t REALGetPropValueString(REALobjectStruct* object, const char* propertyName,
                                REALstringStruct** value);
void REALSetPropValueString(REALobjectStruct* object, const char* propertyName,
                            REALstringStruct* value);
void REALSetPropValueInteger(REALobjectStruct* object, const char* propertyName, int64_t value);
void REALRaiseException(REALobjectStruct* exception);
REALobjectStruct* REALCreateArray(int32_t elementType, int64_t upperBound);
REALArrayInsertProc REALInsertArrayValueObject(REALobjectStruct* array);
bool REALFSRefFromFolderItem(REALfolderItemStruct* folderItem, FSRef* ref, void* reserved);
REALfolderItemStruct* REALFolderItemFromParentFSRef(const FSRef* parent, const HFSUniStr255* name);
REALstringStruct* originalREALBuildString(const char* bytes, int32_t byteCount);
REALstringStruct* REALBuildStringWithEncoding(const char* bytes, int64_t byteCount,
                                              uint32_t encoding);
void REALSetStringEncoding(REALstringStruct* string, uint32_t encoding);
REALstringStruct* REALConvertString(REALstringStruct* string, uint32_t encoding);
uint32_t REALGetStringEncoding(REALstringStruct* string);
// True when the hold was taken: the caller gives it back with REALUnlockString only then.
bool REALLockString(REALstringStruct* string);
void REALUnlockString(REALstringStruct* string);
CFStringRef REALCopyStringCFString(REALstringStruct* string, int32_t flag);
CFStringRef REALGetStringCFString(REALstringStruct* string, int32_t flag);
void* REALLoadFrameworkMethod(const char* module, const char* declaration);
// The host's class of that name, or null ("pluginObjectType"); and whether an object is of a class
// ("RuntimeObjectIsa").
REALclassRef REALGetClassRef(const char* className);
bool REALObjectIsA(REALobjectStruct* object, REALclassRef classRef);
// Whether the host offers both, so that a null class and a false answer mean what they say.
bool REALCanTellClasses();

// The bytes of a host string and their count, valid while the caller holds the string. The count
// comes from the host method "LenB( s as string ) as integer" (0 when the host lacks it), the
// bytes from "StringGetCString" (null when the host lacks it).
const char* REALGetStringContents(REALstringStruct* string, int64_t* byteCount);

// The host global method GetTrueFolderItem, looked up at most once per process; null when the
// host has none.
extern std::atomic<REALGetTrueFolderItemProc> GetTrueFolderItem;
extern std::atomic<bool> doneGetTrueFolderItem;
REALGetTrueFolderItemProc FindGetTrueFolderItem();

#endif
