// Every entry point this library asks the host's resolver for, and every global method it loads by
// declaration, each once: its name as the host spells it and its signature as the host defines it.
// The wrappers, the stand-in host and the fault matrices take names and types from here alone, so
// none of them can ask for, offer or leave out an entry the others do not know, and a name Xojo's
// host does not offer has nowhere to come from.
#ifndef KVT_PLUGIN_HOSTENTRIES_H
#define KVT_PLUGIN_HOSTENTRIES_H

#include <CoreServices/CoreServices.h>

#include <cstdint>

#include "plugin/HostTypes.h"

// X(name, result, parameters). An 8-bit boolean the host answers is uint8_t here, never bool: the
// host answers any value but 0 for true, and a function typed to return bool lets the compiler
// take 2 or 0xFF for something no bool can hold.
#define KVT_HOST_ENTRY_POINTS(X)                                                                \
  X(REALGetRBVersion, double, ())                                                               \
  X(RegisterPluginVersion, void, (int32_t version))                                             \
  X(PluginRegisterClass, void, (REALclassDefinition * classDefinition))                         \
  X(PluginNewInstance, REALobjectStruct*, (const char* className))                              \
  X(REALUnlockObject, void, (REALobjectStruct * object))                                        \
  X(GetEventInstance, REALEventHandler, (REALobjectStruct * object, uintptr_t eventIdentifier)) \
  X(REALGetPropValueString, intptr_t,                                                           \
    (REALobjectStruct * object, const char* propertyName, REALstringStruct** value))            \
  X(REALSetPropValueString, void,                                                               \
    (REALobjectStruct * object, const char* propertyName, REALstringStruct* value))             \
  X(REALSetPropValueInteger, void,                                                              \
    (REALobjectStruct * object, const char* propertyName, int64_t value))                       \
  X(RuntimeRaiseException, void, (REALobjectStruct * exception))                                \
  X(RuntimeArrayCreateSingleDimBoundedArray, REALobjectStruct*,                                 \
    (int32_t elementType, int64_t upperBound))                                                  \
  X(PluginObjectArrayInsertProc, REALArrayInsertProc, (REALobjectStruct * array))               \
  X(REALFSRefFromFolderItem, uint8_t,                                                           \
    (REALfolderItemStruct * folderItem, FSRef * ref, void* reserved))                           \
  X(REALFolderItemFromParentFSRef, REALfolderItemStruct*,                                       \
    (const FSRef* parent, const HFSUniStr255* name))                                            \
  X(REALBuildString, REALstringStruct*, (const char* bytes, int32_t byteCount))                 \
  X(REALBuildStringWithEncoding, REALstringStruct*,                                             \
    (const char* bytes, int64_t byteCount, uint32_t encoding))                                  \
  X(REALSetStringEncoding, void, (REALstringStruct * string, uint32_t encoding))                \
  X(REALConvertString, REALstringStruct*, (REALstringStruct * string, uint32_t encoding))       \
  X(REALGetStringEncoding, uint32_t, (REALstringStruct * string))                               \
  X(REALLockString, void, (REALstringStruct * string))                                          \
  X(REALUnlockString, void, (REALstringStruct * string))                                        \
  X(REALGetStringCFString, CFStringRef, (REALstringStruct * string, int32_t flag))              \
  X(StringGetCString, const char*, (REALstringStruct * string))                                 \
  X(REALLoadGlobalMethod, void*, (const char* module, const char* declaration))                 \
  X(pluginObjectType, REALclassRef, (const char* className))                                    \
  X(RuntimeObjectIsa, uint8_t, (REALobjectStruct * object, REALclassRef classRef))

// X(name, declaration, result, parameters): the declaration is what "REALLoadGlobalMethod" is
// given; the name is only how the stand-in host logs a call.
#define KVT_HOST_GLOBAL_METHODS(X)                                                             \
  X(LenB, "LenB( s as string ) as integer", int64_t, (REALstringStruct * s))                   \
  X(GetTrueFolderItem, "GetTrueFolderItem(path As String, pathMode As Integer) As FolderItem", \
    REALfolderItemStruct*, (REALstringStruct * path, int64_t pathMode))

namespace hostentry {

#define KVT_HOST_ENTRY_TYPE(entryName, ResultType, Parameters)                          \
  struct entryName {                                                                    \
    static constexpr const char* kName = #entryName;                                    \
    using Result = ResultType;                                                          \
    /* A parameter list in its parentheses already. */                                  \
    using Function = ResultType(*) Parameters; /* NOLINT(bugprone-macro-parentheses) */ \
  };
KVT_HOST_ENTRY_POINTS(KVT_HOST_ENTRY_TYPE)
#undef KVT_HOST_ENTRY_TYPE

#define KVT_HOST_GLOBAL_METHOD_TYPE(methodName, declaration, ResultType, Parameters)    \
  struct methodName {                                                                   \
    static constexpr const char* kName = #methodName;                                   \
    static constexpr const char* kDeclaration = declaration;                            \
    using Result = ResultType;                                                          \
    /* A parameter list in its parentheses already. */                                  \
    using Function = ResultType(*) Parameters; /* NOLINT(bugprone-macro-parentheses) */ \
  };
KVT_HOST_GLOBAL_METHODS(KVT_HOST_GLOBAL_METHOD_TYPE)
#undef KVT_HOST_GLOBAL_METHOD_TYPE

#define KVT_HOST_ENTRY_NAME(entryName, Result, Parameters) #entryName,
inline constexpr const char* kEntryNames[] = {KVT_HOST_ENTRY_POINTS(KVT_HOST_ENTRY_NAME)};
#undef KVT_HOST_ENTRY_NAME

#define KVT_HOST_GLOBAL_METHOD_NAME(methodName, declaration, Result, Parameters) #methodName,
inline constexpr const char* kGlobalMethodNames[] = {
    KVT_HOST_GLOBAL_METHODS(KVT_HOST_GLOBAL_METHOD_NAME)};
#undef KVT_HOST_GLOBAL_METHOD_NAME

#define KVT_HOST_GLOBAL_METHOD_DECLARATION(methodName, declaration, Result, Parameters) declaration,
inline constexpr const char* kGlobalMethodDeclarations[] = {
    KVT_HOST_GLOBAL_METHODS(KVT_HOST_GLOBAL_METHOD_DECLARATION)};
#undef KVT_HOST_GLOBAL_METHOD_DECLARATION

}  // namespace hostentry

// The two global methods as the plug-in calls them.
using REALLenBProc = hostentry::LenB::Function;
using REALGetTrueFolderItemProc = hostentry::GetTrueFolderItem::Function;

#endif
