// Every platform call the plug-in's failure paths depend on can be made to fail by name, and then
// answers its empty result once.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>
#include <KVTPlatformTesting.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/platform/Support.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::CF;

// One row of the table below. The same string names the call to fail and, through the name
// generator at the end, the test, so it has to be unique and made of characters gtest accepts in a
// name.
struct Failing {
  const char* call;
  // Makes the call; true when it gave its empty result (null, false or a failure status).
  std::function<bool(const FSRef& root)> givesEmpty;
};

std::ostream& operator<<(std::ostream& out, const Failing& f) {
  return out << f.call;
}

class MadeToFail : public kvttest::LeakFreeTest, public ::testing::WithParamInterface<Failing> {};

// The two calls run in order on one armed failure: the first must use it up, and the second must
// get through to the working call, so givesEmpty has to return true and then false.
TEST_P(MadeToFail, AnswersItsEmptyResultOnceThenWorks) {
  FSRef root;
  // Made before the failure is armed. In the FSPathMakeRef row this line would otherwise use up
  // the failure meant for the row's own call.
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>("/"), &root, nullptr), noErr);
  // Every row gets the same status, but only the three that return an OSStatus compare against it;
  // the others look for null or false.
  kvtplatform::FailCall(GetParam().call, -4321);
  EXPECT_TRUE(GetParam().givesEmpty(root));
  EXPECT_FALSE(GetParam().givesEmpty(root));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, MadeToFail,
    ::testing::Values(
        Failing{"CFNumberCreate",
                [](const FSRef&) {
                  long value = 1000;
                  CF<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberLongType, &value));
                  return !n;
                }},
        Failing{"CFURLCreateWithString",
                [](const FSRef&) {
                  CF<CFURLRef> url(CFURLCreateWithString(nullptr, CFSTR("http://x/"), nullptr));
                  return !url;
                }},
        Failing{"CFURLCreateWithFileSystemPath",
                [](const FSRef&) {
                  CF<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/"),
                                                                 kCFURLPOSIXPathStyle, true));
                  return !url;
                }},
        Failing{"CFURLCopyAbsoluteURL",
                [](const FSRef&) {
                  // Made by a call this row doesn't arm, so a null result below can only come from
                  // the copy.
                  CF<CFURLRef> url(CFURLCreateWithString(nullptr, CFSTR("http://x/"), nullptr));
                  CF<CFURLRef> absolute(CFURLCopyAbsoluteURL(url.get()));
                  return !absolute;
                }},
        Failing{"CFURLGetFSRef",
                [](const FSRef&) {
                  // A file URL, since the second call has to resolve to a real object; an http URL
                  // would give false both times.
                  CF<CFURLRef> url(CFURLCreateWithString(nullptr, CFSTR("file:///"), nullptr));
                  FSRef ref;
                  return !CFURLGetFSRef(url.get(), &ref);
                }},
        Failing{"CFURLCreateFromFSRef",
                [](const FSRef& root) {
                  CF<CFURLRef> url(CFURLCreateFromFSRef(nullptr, &root));
                  return !url;
                }},
        Failing{"FSGetCatalogInfo",
                [](const FSRef& root) {
                  FSCatalogInfo info{};
                  // Compared with the armed status rather than with "not noErr", so an unrelated
                  // error on the first call fails the test.
                  return FSGetCatalogInfo(&root, kFSCatInfoNodeID, &info, nullptr, nullptr,
                                          nullptr) == -4321;
                }},
        Failing{"FSPathMakeRef",
                [](const FSRef&) {
                  FSRef ref;
                  return FSPathMakeRef(reinterpret_cast<const UInt8*>("/"), &ref, nullptr) == -4321;
                }},
        Failing{"FSRefMakePath",
                [](const FSRef& root) {
                  // Room enough for the root's path, which takes two bytes with its terminating
                  // zero, so the second call isn't refused for size.
                  UInt8 path[16];
                  return FSRefMakePath(&root, path, sizeof path) == -4321;
                }}),
    [](const auto& info) { return std::string(info.param.call); });

}  // namespace
