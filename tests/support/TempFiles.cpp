#include "tests/support/TempFiles.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <random>
#include <system_error>

#include "tools/Home.h"
#else
#include <unistd.h>

#include <cstdlib>
#endif

namespace kvttest {

#ifdef _WIN32

namespace {

// The real path, as the platform's references give a path back: the temporary folder may be
// named otherwise (C:\Users\RUNNER~1\...).
std::filesystem::path Real(const std::filesystem::path& path) {
  std::error_code failed;
  std::filesystem::path real = std::filesystem::canonical(path, failed);
  return failed ? path : real;
}

std::filesystem::path TempRoot() {
  std::error_code failed;
  std::filesystem::path temp = std::filesystem::temp_directory_path(failed);
  if (failed) ADD_FAILURE() << "no temporary folder: " << failed.message();
  return Real(temp);
}

}  // namespace

std::string MakeTempFolder(const std::string& prefix) {
  const std::string made = kvthome::MakeTemporaryFolder(prefix);
  if (made.empty()) {
    ADD_FAILURE() << "cannot make a temporary folder";
    return made;
  }
  return Real(std::filesystem::u8path(made)).u8string();
}

std::string MakeTempFile(const std::string& prefix) {
  std::random_device entropy;
  const std::filesystem::path root = TempRoot();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path file =
        root / std::filesystem::u8path(prefix + std::to_string(entropy() % 1000000000u));
    HANDLE made = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made != INVALID_HANDLE_VALUE) {
      CloseHandle(made);
      return file.u8string();
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  ADD_FAILURE() << "cannot make a temporary file in " << root.u8string();
  return "";
}

// Joined as text, so that a name that is no UTF-8 stays the bytes it is.
std::string TempPath(const std::string& name) {
  return TempRoot().u8string() + '\\' + name;
}

std::string VolumeRoot() {
  return TempRoot().root_path().u8string();
}

#else

// In /tmp itself, whatever TMPDIR says: a path's URL is then file:///tmp/... with nothing in it
// to escape but what the test puts there.
std::string MakeTempFolder(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make " << pattern;
    return "";
  }
  return pattern;
}

std::string MakeTempFile(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "XXXXXX";
  const int made = mkstemp(pattern.data());
  if (made < 0) {
    ADD_FAILURE() << "cannot make " << pattern;
    return "";
  }
  close(made);
  return pattern;
}

std::string TempPath(const std::string& name) {
  return "/tmp/" + name;
}

std::string VolumeRoot() {
  return "/";
}

#endif

std::string FileURLOf(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  // A Windows path starts with its drive, which a file URL puts after a slash of its own.
  if (path.size() >= 2 && path[1] == ':') url += '/';
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      url += '/';
    } else if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
               (byte >= '0' && byte <= '9') || std::string("-._~/:").find(c) != std::string::npos) {
      url += c;
    } else {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 0xF];
    }
  }
  return url;
}

std::string TempURL(const std::string& name) {
  return FileURLOf(TempPath(name));
}

}  // namespace kvttest
