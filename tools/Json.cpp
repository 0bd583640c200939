/*
 * Builds a tree of JSON values and writes it as compact text. Booleans, integers and texts are
 * turned into their written form as soon as they are made, while arrays and objects collect their
 * children in one member vector. Dump then walks the tree depth first, joins the children with
 * commas and escapes object keys on the way out.
 */
#include "tools/Json.h"

#include <cstdio>

namespace kvttool {
namespace {

// A JSON string of UTF-8 text: quotes, backslashes and control characters escaped. Bytes that
// are not UTF-8 come from the plug-in as they are, so they are shown as U+FFFD rather than
// written into a document no parser accepts.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
      // The length is checked before the loop reads the following bytes, so a sequence cut off at
      // the end of the text is not read past it.
      bool valid = length != 0 && i + length <= text.size();
      for (size_t k = 1; valid && k < length; ++k) {
        valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      }
      if (valid && length == 3) {  // no overlong forms, no surrogates
        const unsigned char d = static_cast<unsigned char>(text[i + 1]);
        valid = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);
      }
      if (valid && length == 4) {
        const unsigned char d = static_cast<unsigned char>(text[i + 1]);
        // F0 80 would spell a value below U+10000 in too many bytes, and F4 90 would start at
        // U+110000, past the last code point.
        valid = !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
      }
      if (valid) {
        out.append(text, i, length);
        i += length;
      } else {
        out += "\xEF\xBF\xBD";
        // Only one byte is skipped, so what follows a bad lead byte is still looked at: E2 41
        // gives U+FFFD and then A.
        ++i;
      }
    }
  }
  return out + "\"";
}

}  // namespace

Json Json::Boolean(bool value) {
  Json json;
  json.kind_ = Kind::kBoolean;
  json.scalar_ = value ? "true" : "false";
  return json;
}

Json Json::Integer(int64_t value) {
  Json json;
  json.kind_ = Kind::kInteger;
  json.scalar_ = std::to_string(value);
  return json;
}

Json Json::Text(const std::string& utf8) {
  Json json;
  json.kind_ = Kind::kText;
  json.scalar_ = Quote(utf8);
  return json;
}

Json Json::Array() {
  Json json;
  json.kind_ = Kind::kArray;
  return json;
}

Json Json::Object() {
  Json json;
  json.kind_ = Kind::kObject;
  return json;
}

Json& Json::Add(Json value) {
  members_.emplace_back(std::string(), std::move(value));
  return *this;
}

Json& Json::Set(const std::string& key, Json value) {
  members_.emplace_back(key, std::move(value));
  return *this;
}

std::string Json::Dump() const {
  switch (kind_) {
    case Kind::kNull:
      return "null";
    case Kind::kArray:
    case Kind::kObject: {
      const bool object = kind_ == Kind::kObject;
      std::string out = object ? "{" : "[";
      for (size_t i = 0; i < members_.size(); ++i) {
        if (i != 0) out += ",";
        if (object) out += Quote(members_[i].first) + ":";
        out += members_[i].second.Dump();
      }
      return out + (object ? "}" : "]");
    }
    default:
      // Texts were quoted when they were made, so quoting here would escape them twice.
      return scalar_;
  }
}

}  // namespace kvttool
