#include "standin-host/Arrays.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "standin-host/Objects.h"

namespace kvthost {
namespace {

struct ArrayState {
  std::recursive_mutex mutex;
  std::map<const REALobjectStruct*, std::vector<REALobjectStruct*>> elements;
};

ArrayState& A() {
  static auto* state = new ArrayState;
  return *state;
}

using Lock = std::lock_guard<std::recursive_mutex>;

std::vector<REALobjectStruct*>& ElementsOf(const REALobjectStruct* array, const char* entryName) {
  auto found = A().elements.find(array);
  if (found == A().elements.end()) {
    if (array == nullptr) Fatal(entryName, "nil array");
    Fatal(entryName, "not an object array");
  }
  return found->second;
}

// The array's class destructor: its elements' references go back after the array has let go of
// them, so an element whose destructor reaches into the host finds no array half torn down.
void DestroyArray(REALobjectStruct* array) {
  std::vector<REALobjectStruct*> released;
  {
    Lock lock(A().mutex);
    released = std::move(ElementsOf(array, "REALUnlockObject"));
    A().elements.erase(array);
  }
  for (REALobjectStruct* element : released) {
    if (element != nullptr) ReleaseObject(element, "array element");
  }
}

bool AddArrayClass() {
  AddClass(HostClass{kObjectArrayClass, 0, 0, &DestroyArray, nullptr});
  return true;
}
const bool kArrayClassAdded = AddArrayClass();

REALobjectStruct* RuntimeArrayCreateSingleDimBoundedArray(int32_t elementType, int64_t upperBound) {
  Enter("RuntimeArrayCreateSingleDimBoundedArray");
  if (elementType != kObjectElementType) {
    Fatal("RuntimeArrayCreateSingleDimBoundedArray",
          "element type " + std::to_string(elementType) + " is no object type");
  }
  if (upperBound != kEmptyUpperBound) {
    Fatal("RuntimeArrayCreateSingleDimBoundedArray",
          "upper bound " + std::to_string(upperBound) + ": only empty arrays are made here");
  }
  REALobjectStruct* array = NewObject(kObjectArrayClass);
  Lock lock(A().mutex);
  A().elements[array];
  return array;
}
KVT_HOST_ENTRY(RuntimeArrayCreateSingleDimBoundedArray, RuntimeArrayCreateSingleDimBoundedArray);

// Puts the object at the index, the later elements moving up by one; the array takes a reference
// of its own. An index past the end would leave a gap, and stops the process.
void InsertObject(REALobjectStruct* array, int64_t index, REALobjectStruct* value) {
  Enter("array insert");
  Lock lock(A().mutex);
  std::vector<REALobjectStruct*>& elements = ElementsOf(array, "array insert");
  if (index < 0 || index > static_cast<int64_t>(elements.size())) {
    Fatal("array insert", "index " + std::to_string(index) + " out of order for " +
                              std::to_string(elements.size()) + " elements");
  }
  if (value != nullptr) RetainObject(value);
  elements.insert(elements.begin() + index, value);
}

using InsertProc = void (*)(REALobjectStruct* array, int64_t index, REALobjectStruct* value);

InsertProc PluginObjectArrayInsertProc(REALobjectStruct* array) {
  Enter("PluginObjectArrayInsertProc");
  Lock lock(A().mutex);
  ElementsOf(array, "PluginObjectArrayInsertProc");
  return &InsertObject;
}
KVT_HOST_ENTRY(PluginObjectArrayInsertProc, PluginObjectArrayInsertProc);

}  // namespace

bool IsObjectArray(const REALobjectStruct* object) {
  Lock lock(A().mutex);
  return A().elements.count(object) != 0;
}

std::vector<REALobjectStruct*> ArrayElements(const REALobjectStruct* array) {
  Lock lock(A().mutex);
  return ElementsOf(array, "ArrayElements");
}

}  // namespace kvthost
