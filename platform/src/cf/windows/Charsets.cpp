// The conversions on Windows, which has no iconv: UTF-8, UTF-16 and UTF-32 coded here, and the
// one-byte charsets from tables of this library's own, taken from the C library's tables on Linux
// so that a byte means the same on both (CFString patches in Apple's answers on top). The Windows
// code pages are not used for them: code page 1252 maps the five bytes it leaves undefined to C1
// controls, where the C library (and Apple) see no character.
#include "cf/Charsets.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "cf/Object.h"

namespace kvtplatform {
namespace {

// 0x80-0xFF; 0 where the byte stands for nothing.
const char16_t kMacintoshHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x0394, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xE01E, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};
// The five zeros are bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D; from 0xA0 on, each entry equals its
// byte.
const char16_t kWindows1252High[128] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
    0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3,
    0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// Conversion packs two of these values into its state, eight bits for the target, so the values
// must stay below 256.
enum class Form { UTF8, UTF16LE, UTF16BE, UTF32LE, UTF32BE, Macintosh, Latin1, Windows1252, ASCII };

// Names match exactly, case included; on false, *form is left unset.
bool FormNamed(const char* name, Form* form) {
  static const struct {
    const char* name;
    Form form;
  } kForms[] = {
      {"UTF-8", Form::UTF8},        {"UTF-16LE", Form::UTF16LE},   {"UTF-16BE", Form::UTF16BE},
      {"UTF-32LE", Form::UTF32LE},  {"UTF-32BE", Form::UTF32BE},   {"MACINTOSH", Form::Macintosh},
      {"ISO-8859-1", Form::Latin1}, {"CP1252", Form::Windows1252}, {"ASCII", Form::ASCII},
  };
  for (const auto& known : kForms) {
    if (std::strcmp(known.name, name) == 0) {
      *form = known.form;
      return true;
    }
  }
  return false;
}

// Surrogates are halves of a UTF-16 pair and no characters themselves, so Read refuses them in
// UTF-8 and UTF-32 and accepts them in UTF-16 only as a pair.
bool IsSurrogate(char32_t code) {
  return code >= 0xD800 && code <= 0xDFFF;
}

// Reads one character; 0 with the character and the bytes it took, or EILSEQ / EINVAL.
int Read(Form form, const unsigned char* in, size_t left, char32_t* code, size_t* used) {
  switch (form) {
    case Form::UTF8: {
      // This byte is read without looking at `left`, so the caller must pass at least one; Step's
      // loop condition sees to that.
      const unsigned char lead = in[0];
      size_t length;
      char32_t value;
      char32_t least;
      if (lead < 0x80) {
        *code = lead;
        *used = 1;
        return 0;
      } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
      } else {
        // Bytes 0x80-0xBF only continue a character, 0xC0 and 0xC1 could only begin overlong
        // forms, and 0xF5 and up would pass U+10FFFF.
        return EILSEQ;
      }
      for (size_t i = 1; i < length; ++i) {
        // The bytes are checked in order, so the first problem met decides the answer: E2 82 at
        // the end of the input is EINVAL, as more bytes could complete it, while E2 41 is EILSEQ
        // although it is short too.
        if (i >= left) return EINVAL;
        if ((in[i] & 0xC0) != 0x80) return EILSEQ;
        // E2 82 AC starts with value 2, then becomes 0x82 and finally 0x20AC.
        value = value << 6 | (in[i] & 0x3F);
      }
      // `least` catches characters written with more bytes than they need: E0 80 80 decodes to 0,
      // below 0x800. ED A0 80 decodes to 0xD800 and fails as a surrogate.
      if (value < least || value > 0x10FFFF || IsSurrogate(value)) return EILSEQ;
      *code = value;
      *used = length;
      return 0;
    }
    case Form::UTF16LE:
    case Form::UTF16BE: {
      const bool big = form == Form::UTF16BE;
      // Reads two bytes with no bounds check, so each use must follow a test of `left`.
      auto unit = [&](size_t at) {
        return static_cast<char32_t>(big ? (in[at] << 8 | in[at + 1]) : (in[at + 1] << 8 | in[at]));
      };
      if (left < 2) return EINVAL;
      char32_t first = unit(0);
      if (!IsSurrogate(first)) {
        *code = first;
        *used = 2;
        return 0;
      }
      // A low surrogate cannot come first, whatever follows it. A high one at the end of the input
      // is EINVAL instead, since its other half may still come.
      if (first >= 0xDC00) return EILSEQ;
      if (left < 4) return EINVAL;
      char32_t second = unit(2);
      if (second < 0xDC00 || second > 0xDFFF) return EILSEQ;
      *code = 0x10000 + ((first - 0xD800) << 10 | (second - 0xDC00));
      *used = 4;
      return 0;
    }
    case Form::UTF32LE:
    case Form::UTF32BE: {
      if (left < 4) return EINVAL;
      // The bytes are widened before shifting: as plain int, a first byte of 0x80 or more would
      // overflow when shifted by 24.
      char32_t value =
          form == Form::UTF32BE
              ? (char32_t{in[0]} << 24 | char32_t{in[1]} << 16 | char32_t{in[2]} << 8 | in[3])
              : (char32_t{in[3]} << 24 | char32_t{in[2]} << 16 | char32_t{in[1]} << 8 | in[0]);
      if (value > 0x10FFFF || IsSurrogate(value)) return EILSEQ;
      *code = value;
      *used = 4;
      return 0;
    }
    case Form::Macintosh:
    case Form::Windows1252:
    case Form::Latin1:
    case Form::ASCII: {
      const unsigned char byte = in[0];
      *used = 1;
      // ASCII is the lower half of all four charsets, and a Latin-1 byte is its own code point up
      // to 0xFF, so neither needs a table.
      if (byte < 0x80 || form == Form::Latin1) {
        *code = byte;
        return 0;
      }
      if (form == Form::ASCII) return EILSEQ;
      const char16_t* high = form == Form::Macintosh ? kMacintoshHigh : kWindows1252High;
      if (high[byte - 0x80] == 0) return EILSEQ;
      *code = high[byte - 0x80];
      return 0;
    }
  }
  return EILSEQ;
}

// Writes one character; 0 with the bytes it took, or E2BIG / EILSEQ.
int Write(Form form, char32_t code, unsigned char* out, size_t room, size_t* used) {
  // The character is encoded here first, so `out` is untouched unless the whole of it fits.
  unsigned char bytes[4];
  size_t length = 0;
  switch (form) {
    case Form::UTF8:
      if (code < 0x80) {
        bytes[length++] = static_cast<unsigned char>(code);
      } else if (code < 0x800) {
        bytes[length++] = static_cast<unsigned char>(0xC0 | code >> 6);
        bytes[length++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      } else if (code < 0x10000) {
        // U+20AC splits into 2, 0x02 and 0x2C, giving E2 82 AC.
        bytes[length++] = static_cast<unsigned char>(0xE0 | code >> 12);
        bytes[length++] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
        bytes[length++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      } else {
        bytes[length++] = static_cast<unsigned char>(0xF0 | code >> 18);
        bytes[length++] = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F));
        bytes[length++] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
        bytes[length++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      }
      break;
    case Form::UTF16LE:
    case Form::UTF16BE: {
      char16_t units[2];
      size_t count = 0;
      if (code < 0x10000) {
        units[count++] = static_cast<char16_t>(code);
      } else {
        // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten,
        // 0x200, give DE00.
        units[count++] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
        units[count++] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
      }
      for (size_t i = 0; i < count; ++i) {
        const auto high = static_cast<unsigned char>(units[i] >> 8);
        const auto low = static_cast<unsigned char>(units[i] & 0xFF);
        bytes[length++] = form == Form::UTF16BE ? high : low;
        bytes[length++] = form == Form::UTF16BE ? low : high;
      }
      break;
    }
    case Form::UTF32LE:
    case Form::UTF32BE:
      for (int i = 0; i < 4; ++i) {
        // Big-endian shifts run 24, 16, 8, 0 and little-endian ones 0, 8, 16, 24.
        const int shift = form == Form::UTF32BE ? 24 - 8 * i : 8 * i;
        bytes[length++] = static_cast<unsigned char>(code >> shift & 0xFF);
      }
      break;
    case Form::Macintosh:
    case Form::Windows1252:
    case Form::Latin1:
    case Form::ASCII: {
      if (code < 0x80 || (form == Form::Latin1 && code < 0x100)) {
        bytes[length++] = static_cast<unsigned char>(code);
        break;
      }
      if (form == Form::Latin1 || form == Form::ASCII) return EILSEQ;
      const char16_t* high = form == Form::Macintosh ? kMacintoshHigh : kWindows1252High;
      // Searches the table backwards, from character to byte, and stops at the first match: U+20AC
      // is found at index 0x5B in the Macintosh table, byte 0xDB, and at index 0 in the 1252
      // table, byte 0x80.
      for (int b = 0; b < 128 && length == 0; ++b) {
        if (high[b] != 0 && high[b] == code) bytes[length++] = static_cast<unsigned char>(0x80 + b);
      }
      if (length == 0) return EILSEQ;
      break;
    }
  }
  // Room is tested only after encoding, so a character the charset lacks gives EILSEQ even when
  // the output is full.
  if (length > room) return E2BIG;
  std::memcpy(out, bytes, length);
  *used = length;
  return 0;
}

}  // namespace

Conversion::Conversion(const char* to, const char* from) {
  Form toForm, fromForm;
  // Fatal does not return, so both forms are set once these two checks are passed.
  if (!FormNamed(to, &toForm)) Fatal("Conversion", to);
  if (!FormNamed(from, &fromForm)) Fatal("Conversion", from);
  // Both forms fit in the pointer: no conversion keeps state between calls.
  state_ = reinterpret_cast<void*>(
      static_cast<uintptr_t>(static_cast<int>(fromForm) << 8 | static_cast<int>(toForm)));
}

// Converts one character at a time and moves the pointers and counts only after both Read and
// Write succeed. On a stop, *in therefore points at the character that caused it and the output
// holds whole characters only, so the caller can call again with more room after E2BIG, or with
// the rest of the bytes after EINVAL. Empty input returns 0 without reading anything.
int Conversion::Step(const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  // Undoes the constructor's packing: from UTF-16LE (1) to UTF-32BE (4) is kept as 0x104.
  const auto packed = static_cast<int>(reinterpret_cast<uintptr_t>(state_));
  const auto from = static_cast<Form>(packed >> 8);
  const auto to = static_cast<Form>(packed & 0xFF);
  while (*inLeft > 0) {
    char32_t code = 0;
    size_t read = 0;
    int failed = Read(from, reinterpret_cast<const unsigned char*>(*in), *inLeft, &code, &read);
    if (failed != 0) return failed;
    size_t written = 0;
    failed = Write(to, code, reinterpret_cast<unsigned char*>(*out), *outLeft, &written);
    if (failed != 0) return failed;
    *in += read;
    *inLeft -= read;
    *out += written;
    *outLeft -= written;
  }
  return 0;
}

}  // namespace kvtplatform
