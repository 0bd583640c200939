// Property values as the ledger keeps them: typed text, "b:true", "i:25", "f:0.5", "s:text".
#include <cstdio>
#include <cstdlib>

#include "ServiceInternal.h"
#include "cf/CFNumberInternal.h"
#include "cf/CFStringInternal.h"

namespace kvtplatform {
namespace {

// The type a property's value must have, or 0 for a property that takes any value it can keep.
CFTypeID ValueTypeOf(const std::u16string& key) {
  for (const char* name : {kVolumesComputerVisible, kVolumesIDiskVisible, kVolumesNetworkVisible,
                           kItemHidden, kLoginItemHidden})
    if (key == UnitsFromUtf8(name)) return CFBooleanGetTypeID();
  if (key == UnitsFromUtf8(kRecentItemsMaxAmount)) return CFNumberGetTypeID();
  return 0;
}

// A value's text; empty for a value of a type the ledger cannot keep.
std::string ValueText(CFTypeRef value) {
  CFTypeID type = CFGetTypeID(value);
  if (type == CFBooleanGetTypeID())
    return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "b:true" : "b:false";
  if (type == CFNumberGetTypeID()) {
    int64_t integer = 0;
    double real = 0;
    if (!NumberIsFloat(static_cast<CFNumberRef>(value), &integer, &real))
      return "i:" + std::to_string(integer);
    char text[64];
    // Seventeen significant digits bring any finite double back unchanged through strtod in
    // ValueOf: 0.5 is kept as "f:0.5", 0.1 as "f:0.10000000000000001".
    std::snprintf(text, sizeof text, "f:%.17g", real);
    return text;
  }
  if (type == StringTypeID())
    return "s:" + Utf8FromUnits(StringUnits(static_cast<CFStringRef>(value), "ValueText"));
  // No value that can be kept has an empty text, since even an empty string gives "s:", so
  // PropertyText can take empty as a refusal.
  return "";
}

}  // namespace

CFTypeRef ValueOf(const std::string& text) {
  // Two characters are enough: "s:" reads as the empty string, while "s" and "25" give null.
  if (text.size() < 2 || text[1] != ':') return nullptr;
  std::string rest = text.substr(2);
  switch (text[0]) {
    case 'b':
      return rest == "true" ? kCFBooleanTrue : kCFBooleanFalse;
    case 'i':
      // strtoll stops at the first character that is no digit and clamps at the ends of its range,
      // so "i:12x" reads as 12 and "i:" as 0, not as null.
      return MakeNumber(static_cast<int64_t>(std::strtoll(rest.c_str(), nullptr, 10)));
    case 'f':
      return MakeNumber(std::strtod(rest.c_str(), nullptr));
    case 's':
      return MakeString(UnitsFromUtf8(rest));
    default:
      return nullptr;
  }
}

void ReleaseValues(Properties* properties) {
  // The caller's map is emptied before the first release, so it never holds a released value, and
  // a second call releases nothing.
  Properties held;
  held.swap(*properties);
  for (const auto& property : held) CFRelease(property.second);
}

Properties ValuesOf(const std::map<std::string, std::string>& texts) {
  Properties values;
  for (const auto& text : texts) {
    CFTypeRef value = ValueOf(text.second);
    // The map takes over the one reference ValueOf gave, which ReleaseValues later gives back.
    if (value != nullptr) values[UnitsFromUtf8(text.first)] = value;
  }
  return values;
}

OSStatus PropertyText(CFStringRef key, CFTypeRef value, const char* call, std::string* name,
                      std::string* text) {
  if (key == nullptr || value == nullptr) return paramErr;
  std::u16string units(StringUnits(key, call));
  CFTypeID expected = ValueTypeOf(units);
  // A number for kItemHidden stops here, before either output is written; a refusal further down
  // leaves text empty and name untouched.
  if (expected != 0 && CFGetTypeID(value) != expected) return paramErr;
  *text = ValueText(value);
  if (text->empty()) return paramErr;
  *name = Utf8FromUnits(units);
  return noErr;
}

}  // namespace kvtplatform
