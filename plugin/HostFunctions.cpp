#include "plugin/HostFunctions.h"

#include <atomic>

#include "plugin/PluginMain.h"

namespace {

// One cached entry point. The cache is an atomic read and written with relaxed order: two threads
// that both find it empty both ask the resolver and store the same answer, and a call through a
// filled cache stays one load and one indirect call.
template <typename Signature>
class HostEntry;

template <typename Result, typename... Args>
class HostEntry<Result(Args...)> {
 public:
  using Function = Result (*)(Args...);

  constexpr explicit HostEntry(const char* name) : name_(name) {}

  // The entry point, asking the resolver while the cache is empty; null is stored too.
  Function Bind() {
    void* entry = cache_.load(std::memory_order_relaxed);
    if (entry == nullptr) {
      entry = gResolver(name_);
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
  const char* name_;
  std::atomic<void*> cache_{nullptr};
};

}  // namespace

// Each wrapper owns its cache; two wrappers naming the same entry point keep two caches.
#define KVT_HOST_WRAPPER(Result, Wrapper, EntryName, Params, Args) \
  Result Wrapper Params {                                          \
    static HostEntry<Result Params> entry(EntryName);              \
    return entry Args;                                             \
  }

KVT_HOST_WRAPPER(void, REALRegisterClass, "PluginRegisterClass",
                 (REALclassDefinition * classDefinition), (classDefinition))
KVT_HOST_WRAPPER(REALobjectStruct*, REALnewInstance, "PluginNewInstance", (const char* className),
                 (className))
KVT_HOST_WRAPPER(void, REALUnlockObject, "REALUnlockObject", (REALobjectStruct * object), (object))
KVT_HOST_WRAPPER(REALEventHandler, REALGetEventInstance, "GetEventInstance",
                 (REALobjectStruct * object, uintptr_t eventIdentifier), (object, eventIdentifier))
KVT_HOST_WRAPPER(intptr_t, REALGetPropValueString, "REALGetPropValueString",
                 (REALobjectStruct * object, const char* propertyName, REALstringStruct** value),
                 (object, propertyName, value))
KVT_HOST_WRAPPER(void, REALSetPropValueString, "REALSetPropValueString",
                 (REALobjectStruct * object, const char* propertyName, REALstringStruct* value),
                 (object, propertyName, value))
KVT_HOST_WRAPPER(void, REALSetPropValueInteger, "REALSetPropValueInteger",
                 (REALobjectStruct * object, const char* propertyName, int64_t value),
                 (object, propertyName, value))
KVT_HOST_WRAPPER(void, REALRaiseException, "RuntimeRaiseException", (REALobjectStruct * exception),
                 (exception))
KVT_HOST_WRAPPER(REALobjectStruct*, REALCreateArray, "RuntimeArrayCreateSingleDimBoundedArray",
                 (int32_t elementType, int64_t upperBound), (elementType, upperBound))
KVT_HOST_WRAPPER(REALArrayInsertProc, REALInsertArrayValueObject, "PluginObjectArrayInsertProc",
                 (REALobjectStruct * array), (array))
KVT_HOST_WRAPPER(bool, REALFSRefFromFolderItem, "REALFSRefFromFolderItem",
                 (REALfolderItemStruct * folderItem, FSRef* ref, void* reserved),
                 (folderItem, ref, reserved))
KVT_HOST_WRAPPER(REALfolderItemStruct*, REALFolderItemFromParentFSRef,
                 "REALFolderItemFromParentFSRef", (const FSRef* parent, const HFSUniStr255* name),
                 (parent, name))
KVT_HOST_WRAPPER(REALstringStruct*, originalREALBuildString, "REALBuildString",
                 (const char* bytes, int32_t byteCount), (bytes, byteCount))
KVT_HOST_WRAPPER(REALstringStruct*, REALBuildStringWithEncoding, "REALBuildStringWithEncoding",
                 (const char* bytes, int64_t byteCount, uint32_t encoding),
                 (bytes, byteCount, encoding))
KVT_HOST_WRAPPER(void, REALSetStringEncoding, "REALSetStringEncoding",
                 (REALstringStruct * string, uint32_t encoding), (string, encoding))
KVT_HOST_WRAPPER(REALstringStruct*, REALConvertString, "REALConvertString",
                 (REALstringStruct * string, uint32_t encoding), (string, encoding))
KVT_HOST_WRAPPER(uint32_t, REALGetStringEncoding, "REALGetStringEncoding",
                 (REALstringStruct * string), (string))
KVT_HOST_WRAPPER(void, REALUnlockString, "REALUnlockString", (REALstringStruct * string), (string))
KVT_HOST_WRAPPER(CFStringRef, REALCopyStringCFString, "REALGetStringCFString",
                 (REALstringStruct * string, int32_t flag), (string, flag))
KVT_HOST_WRAPPER(CFStringRef, REALGetStringCFString, "REALGetStringCFString",
                 (REALstringStruct * string, int32_t flag), (string, flag))
KVT_HOST_WRAPPER(void*, REALLoadFrameworkMethod, "REALLoadGlobalMethod",
                 (const char* module, const char* declaration), (module, declaration))

namespace {
HostEntry<REALclassRef(const char*)> classRefEntry("REALGetClassRef");
HostEntry<bool(REALobjectStruct*, REALclassRef)> objectIsAEntry("REALObjectIsA");
}  // namespace

REALclassRef REALGetClassRef(const char* className) {
  return classRefEntry(className);
}

bool REALObjectIsA(REALobjectStruct* object, REALclassRef classRef) {
  return objectIsAEntry(object, classRef);
}

bool REALCanTellClasses() {
  return classRefEntry.Bind() != nullptr && objectIsAEntry.Bind() != nullptr;
}

bool REALLockString(REALstringStruct* string) {
  static HostEntry<void(REALstringStruct*)> entry("REALLockString");
  HostEntry<void(REALstringStruct*)>::Function lock = entry.Bind();
  if (lock == nullptr) return false;
  lock(string);
  return true;
}

const char* REALGetStringContents(REALstringStruct* string, int64_t* byteCount) {
  static HostEntry<const char*(REALstringStruct*)> bytes("StringGetCString");
  static std::atomic<void*> lenB{nullptr};

  HostEntry<const char*(REALstringStruct*)>::Function bytesOf = bytes.Bind();
  void* length = lenB.load(std::memory_order_relaxed);
  if (length == nullptr) {
    length = REALLoadFrameworkMethod(nullptr, "LenB( s as string ) as integer");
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
    void* method = REALLoadFrameworkMethod(
        nullptr, "GetTrueFolderItem(path As String, pathMode As Integer) As FolderItem");
    GetTrueFolderItem.store(reinterpret_cast<REALGetTrueFolderItemProc>(method),
                            std::memory_order_relaxed);
    doneGetTrueFolderItem.store(true, std::memory_order_release);
  }
  return GetTrueFolderItem.load(std::memory_order_relaxed);
}
