// The host's exceptions: the classes "RuntimeException", "OutOfBoundsException" and
// "OutOfMemoryException", each with the properties "Message" (string) and "ErrorNumber"
// (integer), known from the start; and the host program's pending exception, which
// "RuntimeRaiseException" sets and a test reads back and clears.
#ifndef KVT_HOST_EXCEPTIONS_H
#define KVT_HOST_EXCEPTIONS_H

#include <cstdint>
#include <optional>
#include <string>

#include "standin-host/Host.h"

struct REALobjectStruct;

namespace kvthost {

struct RaisedException {
  std::string className;
  std::string message;       // the bytes of "Message"; empty for the empty text
  uint32_t messageEncoding;  // 0xFFFF for the empty text
  int64_t errorNumber;
};

// The exception the host program would see raised now, if any.
KVT_HOST_API std::optional<RaisedException> PendingException();
// Its object; the host holds the reference.
KVT_HOST_API REALobjectStruct* PendingExceptionObject();
// Forgets the pending exception, giving back the host's reference to it.
KVT_HOST_API void ClearPendingException();

}  // namespace kvthost

#endif
