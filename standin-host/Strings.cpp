/*
 * Makes reference-counted strings and follows each handle from the live set to the freed set.
 * Entry points settle a null handle first, then look the handle up through Checked under the one
 * mutex, so an unknown or freed handle stops the process before its record is touched. Text leaves
 * through CopyCFString, which decodes a string's bytes, and comes back through BytesIn, which
 * encodes it; ConvertString joins the two.
 */
#include "standin-host/Strings.h"

#include <mutex>
#include <optional>
#include <set>

// The host's own string record; the plug-in only ever holds a pointer to it.
struct REALstringStruct {
  std::string bytes;
  uint32_t encoding;
  long references;
};

namespace kvthost {
namespace {

struct StringState {
  std::recursive_mutex mutex;
  std::set<const REALstringStruct*> live;
  // Freed strings keep their record, so a handle given back twice is recognised, not reused.
  std::set<const REALstringStruct*> freed;
};

StringState& T() {
  static auto* state = new StringState;
  return *state;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// The caller must hold the mutex, and keep it while using the record. The handle is compared as an
// address and not read, so even a stray pointer can be told apart from a live string.
REALstringStruct* Checked(const REALstringStruct* string, const char* entryName) {
  StringState& t = T();
  if (t.live.count(string) != 0) return const_cast<REALstringStruct*>(string);
  if (string == nullptr) Fatal(entryName, "nil string");
  if (t.freed.count(string) != 0) Fatal(entryName, "string already freed");
  Fatal(entryName, "not a string the host made");
}

// Counts strings, not references: one string retained twice still counts as 1.
const LiveCounter kStrings("string", [] {
  Lock lock(T().mutex);
  return static_cast<long>(T().live.size());
});

// UTF-16 and UTF-32 host strings hold their units in the machine's order.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr uint32_t kNativeUTF16 =
    kLittleEndian ? kCFStringEncodingUTF16LE : kCFStringEncodingUTF16BE;
constexpr uint32_t kNativeUTF32 =
    kLittleEndian ? kCFStringEncodingUTF32LE : kCFStringEncodingUTF32BE;

// The generic UTF-16 and UTF-32 codes become the ones with this machine's byte order, so
// kCFStringEncodingUnicode turns into kCFStringEncodingUTF16LE on a little-endian machine; other
// codes pass unchanged.
uint32_t PlatformEncoding(uint32_t encoding) {
  if (encoding == kCFStringEncodingUnicode) return kNativeUTF16;
  if (encoding == kCFStringEncodingUTF32) return kNativeUTF32;
  return encoding;
}

// The text in an encoding, or nullopt when some of it cannot be written in it.
std::optional<std::string> BytesIn(CFStringRef text, uint32_t encoding) {
  if (encoding == kNoEncoding) return std::nullopt;
  CFRange all{0, CFStringGetLength(text)};
  CFIndex size = 0;
  // With no buffer this call only measures. The loss byte 0 makes it stop at the first character
  // the encoding lacks, so a short count means failure: "aé" in ASCII converts 1 of 2. Empty text
  // converts 0 of 0 and succeeds.
  if (CFStringGetBytes(text, all, PlatformEncoding(encoding), 0, false, nullptr, 0, &size) !=
      all.length)
    return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  CFStringGetBytes(text, all, PlatformEncoding(encoding), 0, false,
                   reinterpret_cast<UInt8*>(bytes.data()), size, &size);
  return bytes;
}

REALstringStruct* BuildString(const char* bytes, int32_t byteCount) {
  Enter("REALBuildString");
  if (byteCount < 0) Fatal("REALBuildString", "negative length");
  // Null is accepted with a count of 0 and gives an empty string, a real handle with one
  // reference.
  if (bytes == nullptr && byteCount > 0) Fatal("REALBuildString", "null bytes");
  return NewString(byteCount > 0 ? std::string(bytes, static_cast<size_t>(byteCount))
                                 : std::string());
}
KVT_HOST_ENTRY(REALBuildString, BuildString);

REALstringStruct* BuildStringWithEncoding(const char* bytes, int64_t byteCount, uint32_t encoding) {
  Enter("REALBuildStringWithEncoding");
  if (byteCount < 0) Fatal("REALBuildStringWithEncoding", "negative length");
  if (bytes == nullptr && byteCount > 0) Fatal("REALBuildStringWithEncoding", "null bytes");
  return NewString(
      byteCount > 0 ? std::string(bytes, static_cast<size_t>(byteCount)) : std::string(), encoding);
}
KVT_HOST_ENTRY(REALBuildStringWithEncoding, BuildStringWithEncoding);

void SetStringEncoding(REALstringStruct* string, uint32_t encoding) {
  Enter("REALSetStringEncoding");
  if (string == nullptr) return;
  Lock lock(T().mutex);
  // Changes the label and leaves the bytes alone, for every holder of the handle; ConvertString
  // writes converted bytes into a new string.
  Checked(string, "REALSetStringEncoding")->encoding = encoding;
}
KVT_HOST_ENTRY(REALSetStringEncoding, SetStringEncoding);

// A new string with the text in the target encoding; null when the source's encoding is not
// known or the text cannot be read in it or written in the target.
REALstringStruct* ConvertString(REALstringStruct* string, uint32_t encoding) {
  Enter("REALConvertString");
  if (string == nullptr) return nullptr;
  CFStringRef text = CopyCFString(string, "REALConvertString");
  if (text == nullptr) return nullptr;
  std::optional<std::string> bytes = BytesIn(text, encoding);
  CFRelease(text);
  // The source keeps its encoding and references; the result is a separate string, even when both
  // encodings are equal.
  return bytes ? NewString(*bytes, encoding) : nullptr;
}
KVT_HOST_ENTRY(REALConvertString, ConvertString);

uint32_t GetStringEncoding(REALstringStruct* string) {
  Enter("REALGetStringEncoding");
  if (string == nullptr) return kNoEncoding;
  Lock lock(T().mutex);
  return Checked(string, "REALGetStringEncoding")->encoding;
}
KVT_HOST_ENTRY(REALGetStringEncoding, GetStringEncoding);

CFStringRef GetStringCFString(REALstringStruct* string, int32_t /*flag*/) {
  Enter("REALGetStringCFString");
  if (string == nullptr) return nullptr;
  return CopyCFString(string, "REALGetStringCFString");
}
KVT_HOST_ENTRY(REALGetStringCFString, GetStringCFString);

// The bytes stay where they are, zero-terminated, while the string lives.
const char* StringGetCString(REALstringStruct* string) {
  Enter("StringGetCString");
  if (string == nullptr) return nullptr;
  Lock lock(T().mutex);
  // A zero byte inside the text ends it early for a C reader: of the bytes a, 0, b it sees one,
  // while LenB gives 3.
  return Checked(string, "StringGetCString")->bytes.c_str();
}
KVT_HOST_ENTRY(StringGetCString, StringGetCString);

void LockString(REALstringStruct* string) {
  Enter("REALLockString");
  if (string != nullptr) RetainString(string, "REALLockString");
}
KVT_HOST_ENTRY(REALLockString, LockString);

void UnlockString(REALstringStruct* string) {
  EnterGiveBack("REALUnlockString", [string] {
    if (string != nullptr) ReleaseString(string, "REALUnlockString");
  });
  if (string != nullptr) ReleaseString(string, "REALUnlockString");
}
KVT_HOST_ENTRY(REALUnlockString, UnlockString);

int64_t LenB(REALstringStruct* string) {
  Enter("LenB");
  if (string == nullptr) return 0;
  Lock lock(T().mutex);
  return static_cast<int64_t>(Checked(string, "LenB")->bytes.size());
}
KVT_HOST_GLOBAL_METHOD(LenB, LenB);

}  // namespace

REALstringStruct* NewString(const std::string& bytes, uint32_t encoding) {
  // The address cannot be one in the freed set, since freed records stay allocated.
  auto* string = new REALstringStruct{bytes, encoding, 1};
  Lock lock(T().mutex);
  T().live.insert(string);
  return string;
}

void RetainString(REALstringStruct* string, const char* entryName) {
  Lock lock(T().mutex);
  ++Checked(string, entryName)->references;
}

void ReleaseString(REALstringStruct* string, const char* entryName) {
  Lock lock(T().mutex);
  REALstringStruct* record = Checked(string, entryName);
  if (--record->references > 0) return;
  // Swapping with an empty string gives the byte buffer back; the record itself stays, so a second
  // release finds it in the freed set and stops the process.
  std::string().swap(record->bytes);
  T().live.erase(record);
  T().freed.insert(record);
}

bool IsLiveString(const REALstringStruct* string) {
  Lock lock(T().mutex);
  return T().live.count(string) != 0;
}

// Returns a copy made under the lock. Null stops the process here, unlike in LenB or
// StringGetCString, which answer it themselves.
std::string BytesOf(const REALstringStruct* string) {
  Lock lock(T().mutex);
  return Checked(string, "BytesOf")->bytes;
}

uint32_t EncodingOf(const REALstringStruct* string) {
  Lock lock(T().mutex);
  return Checked(string, "EncodingOf")->encoding;
}

long ReferencesOf(const REALstringStruct* string) {
  Lock lock(T().mutex);
  return Checked(string, "ReferencesOf")->references;
}

CFStringRef CopyCFString(const REALstringStruct* string, const char* entryName) {
  std::string bytes;
  uint32_t encoding = kNoEncoding;
  {
    Lock lock(T().mutex);
    const REALstringStruct* record = Checked(string, entryName);
    bytes = record->bytes;
    encoding = record->encoding;
  }
  if (encoding == kNoEncoding) return nullptr;
  return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()),
                                 static_cast<CFIndex>(bytes.size()), PlatformEncoding(encoding),
                                 false);
}

}  // namespace kvthost
