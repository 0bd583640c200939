/*
 * Registers the exception classes at load and keeps one pending exception for the process.
 * RuntimeRaiseException fills that slot, PendingException copies its contents out, and
 * ClearPendingException empties it. The slot owns one reference to its object, taken on raising
 * and given back on replacing or clearing. A mutex guards the slot itself, not the object in it.
 */
#include "standin-host/Exceptions.h"

#include <mutex>
#include <utility>

#include "standin-host/Objects.h"
#include "standin-host/Properties.h"
#include "standin-host/Strings.h"

namespace kvthost {
namespace {

constexpr const char* kExceptionClasses[] = {"RuntimeException", "OutOfBoundsException",
                                             "OutOfMemoryException"};

// Compares exactly, case included, against the names the classes were added under.
bool IsExceptionClass(const std::string& name) {
  for (const char* exceptionClass : kExceptionClasses) {
    if (name == exceptionClass) return true;
  }
  return false;
}

bool AddExceptionClasses() {
  for (const char* name : kExceptionClasses) {
    AddClass(HostClass{name, 0, 0, nullptr, nullptr});
    DeclareProperty(name, "Message", PropertyType::kString);
    DeclareProperty(name, "ErrorNumber", PropertyType::kInteger);
  }
  return true;
}
// The initialiser is there for its effect: it adds the classes while statics are being set up.
const bool kExceptionClassesAdded = AddExceptionClasses();

std::mutex& PendingMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// Returns the slot by reference so that callers can exchange it; they must hold PendingMutex while
// using it.
REALobjectStruct*& Pending() {
  static REALobjectStruct* pending = nullptr;
  return pending;
}

// The host keeps its own reference to the object; a later raise replaces an earlier one.
void RuntimeRaiseException(REALobjectStruct* exception) {
  Enter("RuntimeRaiseException");
  if (exception == nullptr) Fatal("RuntimeRaiseException", "nil exception");
  if (!IsExceptionClass(ClassOf(exception, "RuntimeRaiseException").name))
    Fatal("RuntimeRaiseException", "object is no exception");
  // Retained before the old one is released, so raising the exception that is already pending
  // cannot free it in between.
  RetainObject(exception);
  REALobjectStruct* previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(PendingMutex());
    previous = std::exchange(Pending(), exception);
  }
  // Released after the lock is gone, so nothing that freeing the object sets off runs with the
  // mutex held.
  if (previous != nullptr) ReleaseObject(previous, "RuntimeRaiseException");
}
KVT_HOST_ENTRY(RuntimeRaiseException, RuntimeRaiseException);

}  // namespace

std::optional<RaisedException> PendingException() {
  REALobjectStruct* exception = PendingExceptionObject();
  if (exception == nullptr) return std::nullopt;
  REALstringStruct* message = StringProperty(exception, "Message");
  return RaisedException{ClassOf(exception, "PendingException").name,
                         message == nullptr ? std::string() : BytesOf(message),
                         message == nullptr ? kNoEncoding : EncodingOf(message),
                         IntegerProperty(exception, "ErrorNumber")};
}

REALobjectStruct* PendingExceptionObject() {
  std::lock_guard<std::mutex> lock(PendingMutex());
  // No reference is added for the caller, so the pointer is good until the next raise or clear
  // unless the caller retains it.
  return Pending();
}

void ClearPendingException() {
  REALobjectStruct* previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(PendingMutex());
    previous = std::exchange(Pending(), nullptr);
  }
  if (previous != nullptr) ReleaseObject(previous, "ClearPendingException");
}

}  // namespace kvthost
