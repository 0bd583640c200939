// The debug log: the text of each line, its bound, and the constant format it is handed over with.
#include <KVTPlatformTesting.h>
#include <gtest/gtest.h>

#include <string>

#include "diagnostics/LogMessageX.h"
#include "tests/support/LeakFree.h"

namespace {

using kvttest::LeakFreeTest;

struct BoundCase {
  size_t length;
  size_t logged;
};

std::ostream& operator<<(std::ostream& out, const BoundCase& c) {
  return out << c.length << " bytes";
}

class LogBound : public LeakFreeTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(LogBound, KeepsAtMost4095Bytes) {
  std::string text(GetParam().length, 'x');
  text.front() = 'a';
  LogMessageX("%s", text.c_str());
  // NSLog is handed "%s\n", so every line ends with the one newline it added.
  EXPECT_EQ(kvtplatform::LoggedLines(),
            std::vector<std::string>{text.substr(0, GetParam().logged) + "\n"});
}

INSTANTIATE_TEST_SUITE_P(Lengths, LogBound,
                         ::testing::Values(BoundCase{4094, 4094}, BoundCase{4095, 4095},
                                           BoundCase{4096, 4095}, BoundCase{10000, 4095}));

TEST_F(LeakFreeTest, ConversionsInValuesAreNotExpandedAgain) {
  LogMessageX("Error: The method %s.%s has nil function.", "C%s", "M(x as %d)%n");
  EXPECT_EQ(kvtplatform::LoggedLines(),
            std::vector<std::string>{"Error: The method C%s.M(x as %d)%n has nil function.\n"});
}

TEST_F(LeakFreeTest, FormatsItsValues) {
  LogMessageX("Error: method %s.%d is NULL.", "LSSharedFileListKVT", 12);
  EXPECT_EQ(kvtplatform::LoggedLines(),
            std::vector<std::string>{"Error: method LSSharedFileListKVT.12 is NULL.\n"});
}

TEST_F(LeakFreeTest, EmptyFormatLogsAnEmptyLine) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
  LogMessageX("");
#pragma GCC diagnostic pop
  EXPECT_EQ(kvtplatform::LoggedLines(), std::vector<std::string>{"\n"});
}

}  // namespace
