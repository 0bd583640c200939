// File URLs of Windows paths, both ways: what every entry of a file is keyed and compared by.
#include <gtest/gtest.h>

#include <string>

#include "WinStoresTest.h"

namespace {

using kvtplatform::win::FileURLOfPath;
using kvtplatform::win::PathOfFileURL;

// Checks the conversion between Windows paths and file URLs with tables of literal cases. The
// first test takes each path to its URL and back, so a pair must match exactly in both directions.
// The second covers input that must be refused, where one direction answers with an empty string
// and the other with false, and spellings accepted although they are not the form the library
// writes.
struct URLCase {
  const wchar_t* path;
  const char* url;
};

TEST(WinFileURLs, PathsAndURLsMakeEachOther) {
  // Escapes are of UTF-8 bytes: U+00DC is C3 9C and becomes %C3%9C, while the emoji, a surrogate
  // pair in UTF-16, becomes four escapes.
  const URLCase cases[] = {
      {L"C:\\", "file:///C:/"},
      {L"C:\\Users\\me\\report.txt", "file:///C:/Users/me/report.txt"},
      {L"D:\\with space\\100%\\a#b?c.txt", "file:///D:/with%20space/100%25/a%23b%3Fc.txt"},
      {L"C:\\Dokumente\\\u00dcbersicht \u6587\u66f8.txt",
       "file:///C:/Dokumente/%C3%9Cbersicht%20%E6%96%87%E6%9B%B8.txt"},
      {L"C:\\emoji \U0001F600", "file:///C:/emoji%20%F0%9F%98%80"},
      {L"\\\\server\\share\\folder", "file://server/share/folder"},
      {L"\\\\server\\share", "file://server/share"},
  };
  for (const URLCase& c : cases) {
    EXPECT_EQ(FileURLOfPath(c.path), c.url);
    std::wstring back;
    // Asserted, since comparing the path means nothing after a failed conversion.
    ASSERT_TRUE(PathOfFileURL(c.url, &back)) << c.url;
    EXPECT_EQ(back, c.path) << c.url;
  }
}

TEST(WinFileURLs, WhatNamesNoLocalOrSharedFileIsRefused) {
  for (const wchar_t* path : {L"relative\\file.txt", L"\\rooted\\without\\drive", L"",
                              L"\\\\?\\Volume{0}\\x", L"\\\\.\\pipe\\x"})
    EXPECT_EQ(FileURLOfPath(path), "") << kvtplatform::win::Utf8(path);
  // The \\?\ forms of a drive's and a share's paths name the same files as the plain ones.
  EXPECT_EQ(FileURLOfPath(L"\\\\?\\C:\\long\\name."), "file:///C:/long/name.");
  EXPECT_EQ(FileURLOfPath(L"\\\\?\\UNC\\server\\share\\x"), "file://server/share/x");
  for (const char* url : {"https://example.com/a", "file:relative", "file:///no/drive",
                          "file:///C:/bad%zzescape", "file:///C:/a?query", "file:///C:/nul%00"}) {
    std::wstring path;
    EXPECT_FALSE(PathOfFileURL(url, &path)) << url;
  }
  std::wstring path;
  // The scheme's case is ignored, localhost counts as no server, and the drive letter keeps its
  // case.
  ASSERT_TRUE(PathOfFileURL("FILE://localhost/c:/x", &path));
  EXPECT_EQ(path, L"c:\\x");
}

}  // namespace
