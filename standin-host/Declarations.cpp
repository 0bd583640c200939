/*
 * Reduces declaration text to a name and the kinds its values travel as, and says whether a passed
 * value fits a declared kind. ParseDeclaration takes the name, then the bracketed parameters, then
 * the result, and leaves each type to ParameterKind or KindAfterAs, which end in KindOfType. Text
 * that cannot be read yields Unsupported instead of an error, and Accepts refuses that kind
 * whatever is passed. Nothing here keeps state between calls.
 */
#include "standin-host/Declarations.h"

#include <cctype>
#include <string_view>

namespace kvthost {
namespace {

// Changes bytes one for one, so a position found in the lowered copy is also valid in the
// original; ParameterKind relies on this. The cast is needed because tolower is undefined for
// negative char values.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

bool IsNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool EndsWithBrackets(std::string_view text) {
  text = Trim(text);
  return text.size() >= 2 && text.substr(text.size() - 2) == "()";
}

// The type named after " as ", with an array's "()" and a parameter's default value.
ValueKind KindAfterAs(std::string_view type) {
  // Cutting at "=" first keeps a default value out of the type: "Integer = 5" becomes "Integer".
  // Without "=", find gives npos and substr keeps the whole text.
  type = Trim(type.substr(0, type.find('=')));
  if (EndsWithBrackets(type)) return ValueKind::Array;
  return KindOfType(std::string(type));
}

// "seed as UInt32", "byref seed as UInt32", "items() as String".
ValueKind ParameterKind(std::string_view text) {
  text = Trim(text);
  const std::string lower = Lower(text);
  const size_t as = lower.find(" as ");
  if (as == std::string::npos) return ValueKind::Unsupported;
  const bool byRef = lower.rfind("byref ", 0) == 0;
  // Brackets after the name make an array whatever the element type, so "items() as String" is
  // Array and its type is not looked at.
  if (EndsWithBrackets(text.substr(0, as)))
    return byRef ? ValueKind::Unsupported : ValueKind::Array;
  const ValueKind kind = KindAfterAs(text.substr(as + 4));
  if (!byRef) return kind;
  // UInt32 is the one type that can be passed by reference; "byref n as Integer" gives
  // Unsupported.
  return kind == ValueKind::UInt32 ? ValueKind::UInt32Ref : ValueKind::Unsupported;
}

}  // namespace

Declaration ParseDeclaration(const std::string& text) {
  Declaration declaration;
  std::string_view rest = Trim(text);
  size_t nameEnd = 0;
  while (nameEnd < rest.size() && IsNameCharacter(rest[nameEnd])) ++nameEnd;
  declaration.name = std::string(rest.substr(0, nameEnd));
  rest = Trim(rest.substr(nameEnd));

  if (!rest.empty() && rest.front() == '(') {
    declaration.hasParameterList = true;
    // The loop starts on the opening bracket itself, which raises depth to 1. In "(items() as
    // String, n as Integer)" the inner pair goes to 2 and back to 1, so it does not end the list,
    // and the comma at depth 1 splits it.
    int depth = 0;
    size_t start = 1;
    size_t i = 0;
    for (; i < rest.size(); ++i) {
      const char c = rest[i];
      if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        break;
      } else if (c == ',' && depth == 1) {
        declaration.parameters.push_back(ParameterKind(rest.substr(start, i - start)));
        start = i + 1;
      }
    }
    // The last parameter has no comma after it and is added here. "()" leaves no parameters, while
    // "(n as Integer,)" gives a second, empty one of kind Unsupported.
    std::string_view last = Trim(rest.substr(start, i - start));
    if (!last.empty() || !declaration.parameters.empty()) {
      declaration.parameters.push_back(ParameterKind(last));
    }
    // Without a closing bracket i stops at the end of the text, and nothing is left to be read as
    // a result.
    rest = Trim(i < rest.size() ? rest.substr(i + 1) : std::string_view());
  }

  if (Lower(rest.substr(0, 3)) == "as ") {
    declaration.result = KindAfterAs(rest.substr(3));
  } else if (!rest.empty()) {
    // Text after the name or list that does not start with "as " is marked Unsupported, so it is
    // not mistaken for a missing result, which stays None.
    declaration.result = ValueKind::Unsupported;
  }
  return declaration;
}

ValueKind KindOfType(const std::string& type) {
  const std::string lower = Lower(Trim(type));
  if (lower == "integer") return ValueKind::Integer;
  if (lower == "uint32") return ValueKind::UInt32;
  if (lower == "boolean") return ValueKind::Boolean;
  if (lower == "string") return ValueKind::String;
  if (lower == "folderitem") return ValueKind::FolderItem;
  if (lower == "object" || lower == "variant") return ValueKind::Object;
  // Value types this host does not pass, so that none is taken for a class name.
  static const char* const kOthers[] = {"double",  "single",     "int8",   "int16",   "int32",
                                        "int64",   "uint8",      "uint16", "uint64",  "ptr",
                                        "color",   "currency",   "text",   "cstring", "pstring",
                                        "wstring", "cfstringref"};
  for (const char* other : kOthers) {
    if (lower == other) return ValueKind::Unsupported;
  }
  // Whatever is left and starts with a letter, digit or underscore counts as a class name, so the
  // known value types must have been ruled out before this.
  if (lower.empty() || !IsNameCharacter(lower.front())) return ValueKind::Unsupported;
  return ValueKind::Object;
}

bool Accepts(ValueKind declared, ValueKind passed) {
  // Must come before the equality test, which would otherwise let Unsupported match itself.
  if (declared == ValueKind::Unsupported) return false;
  if (declared == passed) return true;
  switch (declared) {
    case ValueKind::Array:
      // An array travels as an object handle, so an Object may be passed for it. The reverse is
      // refused: a declared Object does not accept a passed Array.
      return passed == ValueKind::Object || passed == ValueKind::NullHandle;
    case ValueKind::String:
    case ValueKind::FolderItem:
    case ValueKind::Object:
      return passed == ValueKind::NullHandle;
    default:
      return false;
  }
}

const char* KindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::None:
      return "nothing";
    case ValueKind::Integer:
      return "integer";
    case ValueKind::UInt32:
      return "UInt32";
    case ValueKind::UInt32Ref:
      return "byref UInt32";
    case ValueKind::Boolean:
      return "boolean";
    case ValueKind::String:
      return "string";
    case ValueKind::FolderItem:
      return "folderitem";
    case ValueKind::Object:
      return "object";
    case ValueKind::Array:
      return "array";
    case ValueKind::NullHandle:
      return "nil";
    case ValueKind::Unsupported:
      break;
  }
  return "a type this host does not pass";
}

bool SameName(const std::string& a, const std::string& b) {
  return Lower(a) == Lower(b);
}

}  // namespace kvthost
