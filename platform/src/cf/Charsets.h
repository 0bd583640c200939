// The character-set conversions CFString is built on, named as iconv names them ("UTF-8",
// "UTF-16LE", "UTF-32BE", "MACINTOSH", "ISO-8859-1", "CP1252", "ASCII"), with iconv's way of
// reporting where and why a conversion stopped. On Linux they are the C library's (posix/); on
// Windows, which has no iconv, they are this library's own (windows/).
#ifndef KVT_PLATFORM_CHARSETS_H
#define KVT_PLATFORM_CHARSETS_H

#include <cstddef>

namespace kvtplatform {

class Conversion {
 public:
  // Fatal for a pair of charsets the platform cannot convert between.
  Conversion(const char* to, const char* from);
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // As iconv: converts what fits; 0 when all input went, otherwise the reason it stopped
  // (E2BIG: no room for the next character; EILSEQ: input that is no character in `from`, or a
  // character `to` lacks; EINVAL: the input ends inside a character).
  int Step(const char** in, size_t* inLeft, char** out, size_t* outLeft);

 private:
  void* state_;
};

}  // namespace kvtplatform

#endif
