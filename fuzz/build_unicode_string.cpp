// REALBuildUnicodeString with bytes, a length, an encoding and a host version from the input, now
// and then with one of the host's string entries throwing: every path of the builder, the UTF-16
// and UTF-32 builds (by the host and by hand) and the exception guard.
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "standin-host/Strings.h"
#include "text/UnicodeString.h"

namespace {

constexpr uint32_t kEncodings[] = {
    kCFStringEncodingMacRoman,
    kCFStringEncodingUnicode,
    kCFStringEncodingISOLatin1,
    kCFStringEncodingWindowsLatin1,
    kCFStringEncodingASCII,
    kTextEncodingUnknown,
    kCFStringEncodingUTF8,
    kCFStringEncodingUTF32,
    kCFStringEncodingUTF16BE,
    0x0BFF,  // an encoding the builder tells nothing of
};

// Lengths the builder refuses without calling the host.
constexpr int64_t kRefusedLengths[] = {0, -1, 2147483648, INT64_MIN, INT64_MAX};

// The entries that may throw under the guard. REALUnlockString is not among them: a host that
// throws while it takes a string back keeps that string, whoever calls it.
constexpr const char* kThrowingEntries[] = {"REALBuildStringWithEncoding", "REALBuildString",
                                            "REALSetStringEncoding", "REALConvertString"};

struct Thrown {
  std::function<void(const std::string&)> raise;
  const char* hostClass;
};

const Thrown kThrown[] = {
    {[](const std::string&) { throw std::bad_alloc(); }, "OutOfMemoryException"},
    {[](const std::string& d) { throw std::range_error(d); }, "OutOfBoundsException"},
    {[](const std::string& d) { throw std::out_of_range(d); }, "OutOfBoundsException"},
    {[](const std::string& d) { throw std::overflow_error(d); }, "OutOfBoundsException"},
    {[](const std::string& d) { throw std::underflow_error(d); }, "OutOfBoundsException"},
    {[](const std::string& d) { throw std::logic_error(d); }, "RuntimeException"},
    {[](const std::string& d) { throw std::runtime_error(d); }, "RuntimeException"},
    {[](const std::string&) { throw 7; }, "RuntimeException"},
};

bool IsSevenBit(const std::vector<char>& bytes) {
  for (char byte : bytes) {
    if (static_cast<unsigned char>(byte) >= 0x80) return false;
  }
  return true;
}

// The encoding a string the builder made must carry.
uint32_t ExpectedEncoding(uint32_t encoding, const std::vector<char>& bytes) {
  switch (encoding) {
    case kCFStringEncodingUnicode:
    case kCFStringEncodingUTF32:
      return kCFStringEncodingUTF8;
    case kCFStringEncodingMacRoman:
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingWindowsLatin1:
    case kTextEncodingUnknown:
      return IsSevenBit(bytes) ? kCFStringEncodingASCII : encoding;
    default:
      return encoding;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kvtfuzz::StartPlugin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvtfuzz::Balanced balanced;
  FuzzedDataProvider input(data, size);
  rbversion = kvtfuzz::HostVersion(input);
  const uint32_t encoding =
      input.ConsumeBool() ? input.PickValueInArray(kEncodings) : input.ConsumeIntegral<uint32_t>();
  const uint8_t lengthMode = input.ConsumeIntegralInRange<uint8_t>(0, 7);
  const bool throwing = input.ConsumeIntegralInRange<uint8_t>(0, 3) == 0;
  const char* thrower = input.PickValueInArray(kThrowingEntries);
  const Thrown& thrown = input.PickValueInArray(kThrown);
  const std::string description = input.ConsumeRandomLengthString(16);
  const std::vector<char> bytes = input.ConsumeRemainingBytes<char>();

  const char* pointer = bytes.data();
  int64_t length = static_cast<int64_t>(bytes.size());
  bool refused = bytes.empty();
  if (lengthMode == 1) {
    pointer = nullptr;
    refused = true;
  } else if (lengthMode == 2) {
    length = kRefusedLengths[bytes.size() % std::size(kRefusedLengths)];
    refused = true;
  }

  if (throwing) {
    const auto raise = thrown.raise;
    kvthost::ThrowFrom(thrower, [raise, description] { raise(description); });
  }
  kvthost::ClearLog();
  REALstringStruct* made = REALBuildUnicodeString(pointer, length, encoding);
  const bool threw = throwing && kvthost::Calls(thrower) > 0;
  if (throwing) kvthost::ThrowFrom(thrower, nullptr);

  if (refused && (made != nullptr || kvthost::TotalCalls() != 0)) {
    kvtfuzz::Finding("refused arguments reached the host");
  }
  if (threw) {
    if (made != nullptr) kvtfuzz::Finding("a string came back although the host threw");
    std::optional<kvthost::RaisedException> raised = kvthost::PendingException();
    if (!raised) kvtfuzz::Finding("the host threw and nothing was raised");
    if (raised->className != thrown.hostClass) kvtfuzz::Finding("raised as the wrong class");
    if (raised->errorNumber != 0) kvtfuzz::Finding("raised with an error number");
  } else if (kvthost::PendingException()) {
    kvtfuzz::Finding("raised although nothing threw");
  }
  if (made != nullptr) {
    if (!kvthost::IsLiveString(made)) kvtfuzz::Finding("not a live host string");
    if (kvthost::ReferencesOf(made) != 1) kvtfuzz::Finding("not exactly the caller's reference");
    if (kvthost::EncodingOf(made) != ExpectedEncoding(encoding, bytes)) {
      kvtfuzz::Finding("tagged with the wrong encoding");
    }
    kvthost::ReleaseString(made, "fuzz");
  }
  return 0;
}
