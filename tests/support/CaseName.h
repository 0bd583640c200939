// Names parameterised cases after their own `name` field, so that a failing case reads as what it
// checks rather than as a number or a dump of its bytes.
#ifndef KVT_TESTS_CASENAME_H
#define KVT_TESTS_CASENAME_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kvttest {

struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

// Prints a case as its name in gtest's messages; a test file brings it in with
// `using kvttest::operator<<;` beside its case types.
template <typename Case>
auto operator<<(std::ostream& out, const Case& c) -> decltype(out << c.name) {
  return out << c.name;
}

}  // namespace kvttest

#endif
