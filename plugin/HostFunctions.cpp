#include "plugin/HostFunctions.h"

#include <atomic>
#include <type_traits>

#include "plugin/HostEntries.h"
#include "plugin/PluginMain.h"

namespace {

// One cached entry point of the list. The cache is an atomic read and written with relaxed order:
// two threads that both find it empty both ask the resolver and store the same answer, and a call
// through a filled cache stays one load and one indirect call.
template <typename Entry, typename Function = typename Entry::Function>
class HostEntry;

template <typename Entry, typename Result, typename... Args>
class HostEntry<Entry, Result (*)(Args...)> {
 public:
  using Function = Result (*)(Args...);

  // The entry point, asking the resolver while the cache is empty; null is stored too.
  Function Bind() {
    void* entry = cache_.load(std::memory_order_relaxed);
    if (entry == nullptr) {
      entry = gResolver(Entry::kName);
      cache_.store(entry, std::memory_order_relaxed);
    }
    return reinterpret_cast<Function>(entry);
  }

  Result operator()(Args... args) {
    Function function = Bind();
    if (function == nullptr) return Result();
    return function(args...);
  }

 private:
  std::atomic<void*> cache_{nullptr};
};

}  // namespace

// Each wrapper owns its cache; two wrappers naming the same entry point keep two caches. A wrapper
// takes and gives exactly what its entry does.
#define KVT_HOST_WRAPPER(Wrapper, entryName, Params, Args)                             \
  hostentry::entryName::Result Wrapper Params {                                        \
    static_assert(/* Params is a parameter list in its parentheses already. */         \
                  std::is_same_v<hostentry::entryName::Function,                       \
                                 hostentry::entryName::Result(*)                       \
                                     Params>, /* NOLINT(bugprone-macro-parentheses) */ \
                  #Wrapper " must take what " #entryName " takes");                    \
    static HostEntry<hostentry::entryName> entry;                                      \
    return entry Args;                                                                 \
  }

KVT_HOST_WRAPPER(REALRegisterClass, PluginRegisterClass, (REALclassDefinition * classDefinition),
                 (classDefinition))
KVT_HOST_WRAPPER(REALnewInstance, PluginNewInstance, (const char* className), (className))
KVT_HOST_WRAPPER(REALUnlockObject, REALUnlockObject, (REALobjectStruct * object), (object))
KVT_HOST_WRAPPER(REALGetEventInstance, GetEventInstance,
                 (REALobjectStruct * object, uintptr_t eventIdentifier), (object, eventIdentifier))
KVT_HOST_WRAPPER(REALGetPropValueString, REALGetPropValueString,
                 (REALobjectStruct * object, const char* propertyName, REALstringStruct** value),
                 (object, propertyName, value))
KVT_HOST_WRAPPER(REALSetPropValueString, REALSetPropValueString,
                 (REALobjectStruct * object, const char* propertyName, REALstringStruct* value),
                 (object, propertyName, value))
KVT_HOST_WRAPPER(REALSetPropValueInteger, REALSetPropValueInteger,
                 (REALobjectStruct * object, const char* propertyName, int64_t value),
                 (object, propertyName, value))
KVT_HOST_WRAPPER(REALRaiseException, RuntimeRaiseException, (REALobjectStruct * exception),
                 (exception))
KVT_HOST_WRAPPER(REALCreateArray, RuntimeArrayCreateSingleDimBoundedArray,
                 (int32_t elementType, int64_t upperBound), (elementType, upperBound))
KVT_HOST_WRAPPER(REALInsertArrayValueObject, PluginObjectArrayInsertProc,
                 (REALobjectStruct * array), (array))
KVT_HOST_WRAPPER(REALFolderItemFromParentFSRef, REALFolderItemFromParentFSRef,
                 (const FSRef* parent, const HFSUniStr255* name), (parent, name))
KVT_HOST_WRAPPER(originalREALBuildString, REALBuildString, (const char* bytes, int32_t byteCount),
                 (bytes, byteCount))
KVT_HOST_WRAPPER(REALBuildStringWithEncoding, REALBuildStringWithEncoding,
                 (const char* bytes, int64_t byteCount, uint32_t encoding),
                 (bytes, byteCount, encoding))
KVT_HOST_WRAPPER(REALSetStringEncoding, REALSetStringEncoding,
                 (REALstringStruct * string, uint32_t encoding), (string, encoding))
KVT_HOST_WRAPPER(REALConvertString, REALConvertString,
                 (REALstringStruct * string, uint32_t encoding), (string, encoding))
KVT_HOST_WRAPPER(REALGetStringEncoding, REALGetStringEncoding, (REALstringStruct * string),
                 (string))
KVT_HOST_WRAPPER(REALUnlockString, REALUnlockString, (REALstringStruct * string), (string))
KVT_HOST_WRAPPER(REALCopyStringCFString, REALGetStringCFString,
                 (REALstringStruct * string, int32_t flag), (string, flag))
KVT_HOST_WRAPPER(REALGetStringCFString, REALGetStringCFString,
                 (REALstringStruct * string, int32_t flag), (string, flag))
KVT_HOST_WRAPPER(REALLoadFrameworkMethod, REALLoadGlobalMethod,
                 (const char* module, const char* declaration), (module, declaration))

// The host's 8-bit boolean is true for any value but 0; only this comparison makes a bool of it.
bool REALFSRefFromFolderItem(REALfolderItemStruct* folderItem, FSRef* ref, void* reserved) {
  static HostEntry<hostentry::REALFSRefFromFolderItem> entry;
  return entry(folderItem, ref, reserved) != 0;
}

namespace {
HostEntry<hostentry::pluginObjectType> classRefEntry;
HostEntry<hostentry::RuntimeObjectIsa> objectIsAEntry;
}  // namespace

REALclassRef REALGetClassRef(const char* className) {
  return classRefEntry(className);
}

bool REALObjectIsA(REALobjectStruct* object, REALclassRef classRef) {
  return objectIsAEntry(object, classRef) != 0;
}

bool REALCanTellClasses() {
  return classRefEntry.Bind() != nullptr && objectIsAEntry.Bind() != nullptr;
}

bool REALLockString(REALstringStruct* string) {
  static HostEntry<hostentry::REALLockString> entry;
  HostEntry<hostentry::REALLockString>::Function lock = entry.Bind();
  if (lock == nullptr) return false;
  lock(string);
  return true;
}

const char* REALGetStringContents(REALstringStruct* string, int64_t* byteCount) {
  static HostEntry<hostentry::StringGetCString> bytes;
  static std::atomic<void*> lenB{nullptr};

  HostEntry<hostentry::StringGetCString>::Function bytesOf = bytes.Bind();
  void* length = lenB.load(std::memory_order_relaxed);
  if (length == nullptr) {
    length = REALLoadFrameworkMethod(nullptr, hostentry::LenB::kDeclaration);
    lenB.store(length, std::memory_order_relaxed);
  }
  *byteCount = length == nullptr ? 0 : reinterpret_cast<REALLenBProc>(length)(string);
  return bytesOf == nullptr ? nullptr : bytesOf(string);
}

std::atomic<REALGetTrueFolderItemProc> GetTrueFolderItem{nullptr};
std::atomic<bool> doneGetTrueFolderItem{false};

REALGetTrueFolderItemProc FindGetTrueFolderItem() {
  // The done flag is published after the method, so whoever sees it set sees the method too.
  if (!doneGetTrueFolderItem.load(std::memory_order_acquire)) {
    void* method = REALLoadFrameworkMethod(nullptr, hostentry::GetTrueFolderItem::kDeclaration);
    GetTrueFolderItem.store(reinterpret_cast<REALGetTrueFolderItemProc>(method),
                            std::memory_order_relaxed);
    doneGetTrueFolderItem.store(true, std::memory_order_release);
  }
  return GetTrueFolderItem.load(std::memory_order_relaxed);
}
