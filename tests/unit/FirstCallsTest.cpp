// Eight threads making their first calls into the plug-in at the same moment: the host function
// caches, the GetTrueFolderItem look-up, both string conversions and the exception report are all
// filled or made by whichever thread comes first. Under ThreadSanitizer (preset tsan) this is the
// proof that those first calls do not race; everywhere it checks that each thread got what a lone
// caller gets, and that no caller looked an entry up more than once.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugin/HostFunctions.h"
#include "standin-host/FolderItems.h"
#include "standin-host/Host.h"
#include "standin-host/Strings.h"
#include "tests/support/CFText.h"
#include "tests/support/HostTest.h"
#include "text/StringConversion.h"
#include "text/UnicodeString.h"

namespace {

constexpr int kThreads = 8;

// What one thread saw.
struct Seen {
  REALGetTrueFolderItemProc trueFolderItem = nullptr;
  std::u16string fromTagged;    // RBString2CFString of a UTF-8 host string
  std::u16string fromUntagged;  // RBString2CFString of a host string without encoding (bytes)
  std::string backToHost;       // CFString2RBString's bytes
  uint32_t backEncoding = 0;    // and its encoding
  bool reportGaveNull = false;  // REALBuildUnicodeString while the host's conversion throws
};

std::u16string TextOf(CFStringRef string) {
  if (string == nullptr) return u"(null)";
  std::u16string units = kvttest::UnitsOf(string);
  CFRelease(string);
  return units;
}

// Every call a thread makes, each the first of its kind in the process.
Seen MakeFirstCalls() {
  Seen seen;
  seen.trueFolderItem = FindGetTrueFolderItem();

  kvthost::StringRef tagged("R\xC3\xA9sum\xC3\xA9", kCFStringEncodingUTF8);
  seen.fromTagged = TextOf(RBString2CFString(tagged.get()));
  kvthost::StringRef untagged("Caf\x8E", kvthost::kNoEncoding);
  seen.fromUntagged = TextOf(RBString2CFString(untagged.get()));

  CFHolder<CFStringRef> text = kvttest::MakeCFString(u"Na\u00EFve \U0001F600");
  kvthost::StringRef back(CFString2RBString(text.get()));
  if (back) {
    seen.backToHost = back.bytes();
    seen.backEncoding = back.encoding();
  }

  const char16_t units[] = u"ab";
  seen.reportGaveNull = REALBuildUnicodeString(reinterpret_cast<const char*>(units), 4,
                                               kCFStringEncodingUnicode) == nullptr;
  return seen;
}

class FirstCalls : public kvttest::StartedHostTest {};

TEST_F(FirstCalls, FromEightThreadsAtOnceGiveEachWhatALoneCallerGets) {
  kvthost::ThrowFrom("REALConvertString", [] { throw std::bad_alloc(); });

  std::vector<Seen> seen(kThreads);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&seen, &waiting, i] {
      // All start together, so that the first calls meet.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      seen[static_cast<size_t>(i)] = MakeFirstCalls();
    });
  }
  for (std::thread& thread : threads) thread.join();
  kvthost::ThrowFrom("REALConvertString", nullptr);

  for (const Seen& s : seen) {
    EXPECT_NE(s.trueFolderItem, nullptr);
    EXPECT_EQ(s.trueFolderItem, seen[0].trueFolderItem);
    EXPECT_EQ(s.fromTagged, u"R\u00E9sum\u00E9");
    EXPECT_EQ(s.fromUntagged, u"Caf\u00E9") << "the byte 0x8E is Mac Roman's e acute";
    EXPECT_EQ(s.backToHost, "Na\xC3\xAFve \xF0\x9F\x98\x80");
    EXPECT_EQ(s.backEncoding, kCFStringEncodingUTF8);
    EXPECT_TRUE(s.reportGaveNull);
  }

  std::optional<kvthost::RaisedException> raised = TakeException();
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->className, "OutOfMemoryException");
  EXPECT_EQ(raised->message, "Failed to allocate memory: std::bad_alloc");

  // Racing callers may each look an entry up once; none looks it up twice.
  for (const char* entry :
       {"REALGetStringEncoding", "REALLockString", "StringGetCString",
        "REALBuildStringWithEncoding", "REALConvertString", "PluginNewInstance",
        "REALSetPropValueString", "RuntimeRaiseException", "REALLoadGlobalMethod"}) {
    EXPECT_GE(kvthost::Requests(entry), 1) << entry;
    EXPECT_LE(kvthost::Requests(entry), kThreads) << entry;
  }
}

}  // namespace
