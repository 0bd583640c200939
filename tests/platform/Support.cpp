#include "tests/platform/Support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace kvttest {

CFStringRef Str(const std::string& utf8) {
  return __CFStringMakeConstantString(utf8.c_str());
}

namespace {

std::u16string UnitsOf(CFStringRef string) {
  std::vector<UniChar> units(static_cast<size_t>(CFStringGetLength(string)));
  CFStringGetCharacters(string, CFRange{0, static_cast<CFIndex>(units.size())}, units.data());
  return std::u16string(units.begin(), units.end());
}

}  // namespace

std::u16string Units(const std::string& utf8) {
  return UnitsOf(Str(utf8));
}

std::string Text(CFStringRef string) {
  std::u16string text = UnitsOf(string);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Text(CFURLRef url) {
  return Text(CFURLGetString(url));
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvt-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = std::filesystem::canonical(pattern).string();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const {
  std::ofstream(At(name)).put('x');
  return At(name);
}

std::string TempDir::Folder(const std::string& name) const {
  std::filesystem::create_directory(At(name));
  return At(name);
}

}  // namespace kvttest
