// JSON values as the tool writes them with --json: built up, then written as one document.
#ifndef KVT_TOOLS_JSON_H
#define KVT_TOOLS_JSON_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvttool {

class Json {
 public:
  Json() = default;  // null
  static Json Boolean(bool value);
  static Json Integer(int64_t value);
  static Json Text(const std::string& utf8);
  static Json Array();
  static Json Object();

  // Appends to an array; sets a member of an object (in the order set).
  Json& Add(Json value);
  Json& Set(const std::string& key, Json value);

  std::string Dump() const;

 private:
  enum class Kind { kNull, kBoolean, kInteger, kText, kArray, kObject };
  Kind kind_ = Kind::kNull;
  std::string scalar_;  // the written form of a boolean, an integer or a text
  std::vector<std::pair<std::string, Json>> members_;  // keys empty in an array
};

}  // namespace kvttool

#endif
