// Names parameterised cases after their own `name` field, so that a failing case reads as what it
// checks rather than as a number.
#ifndef KVT_TESTS_CASENAME_H
#define KVT_TESTS_CASENAME_H

#include <gtest/gtest.h>

#include <string>

namespace kvttest {

struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

}  // namespace kvttest

#endif
