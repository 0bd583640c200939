// The conversions of the C library. Each thread opens a conversion once and keeps it, reset to its
// initial state before every use, rather than opening one per call.
#include "cf/Charsets.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <string>
#include <utility>

#include "cf/Object.h"

namespace kvtplatform {
namespace {

struct Cache {
  Cache() = default;
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;
  ~Cache() {
    for (auto& open : opened) iconv_close(open.second);
  }
  std::map<std::pair<std::string, std::string>, iconv_t> opened;
};

iconv_t Opened(const char* to, const char* from) {
  thread_local Cache cache;
  auto key = std::make_pair(std::string(to), std::string(from));
  auto found = cache.opened.find(key);
  if (found != cache.opened.end()) return found->second;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) Fatal("iconv_open", from);
  cache.opened.emplace(key, cd);
  return cd;
}

}  // namespace

Conversion::Conversion(const char* to, const char* from) : state_(Opened(to, from)) {
  iconv(static_cast<iconv_t>(state_), nullptr, nullptr, nullptr, nullptr);
}

int Conversion::Step(const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  if (iconv(static_cast<iconv_t>(state_), const_cast<char**>(in), inLeft, out, outLeft) !=
      static_cast<size_t>(-1))
    return 0;
  return errno;
}

}  // namespace kvtplatform
