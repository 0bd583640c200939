// Exec lines and file names built from outside text: no path can add an argument or a field code
// to an Exec line, and no text can name a desktop file outside its folder.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "stores/Stores.h"

namespace {

using kvtplatform::DesktopFileNameFor;
using kvtplatform::QuoteExecArgument;

// One case pairs raw text with the exact form expected in an Exec line. Doubling a percent sign
// needs no quotes, so "/data/100%" becomes /data/100%% bare, while a space, a dollar sign or a
// backtick brings double quotes as well.
struct Quoting {
  const char* argument;
  const char* quoted;
};

class ExecArgument : public ::testing::TestWithParam<Quoting> {};

// As a desktop entry reader takes the argument apart again: field codes first ("%%" is "%"), then
// the shell-like quoting.
std::vector<std::string> ReadBack(const std::string& exec) {
  std::string line;
  for (size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] == '%') {
      // For a lone percent sign at the very end, exec[i + 1] is the string's terminating null, so
      // the check fails without reading out of bounds.
      EXPECT_EQ(exec[i + 1], '%') << "a field code in " << exec;
      ++i;
    }
    line += exec[i];
  }
  int argc = 0;
  char** argv = nullptr;
  std::vector<std::string> arguments;
  // GLib splits and unquotes as a shell would but runs and expands nothing. On a parse error the
  // list stays empty, and the comparison in the test fails.
  if (g_shell_parse_argv(line.c_str(), &argc, &argv, nullptr)) {
    arguments.assign(argv, argv + argc);
    g_strfreev(argv);
  }
  return arguments;
}

TEST_P(ExecArgument, IsQuotedSoThatADesktopEntryReaderGetsItBackAsOneArgument) {
  std::string quoted = QuoteExecArgument(GetParam().argument);
  EXPECT_EQ(quoted, GetParam().quoted);
  // The fixed first word makes splitting visible: an argument broken at a space would give a third
  // element, and an empty argument must still give a second one.
  EXPECT_EQ(ReadBack("xdg-open " + quoted),
            (std::vector<std::string>{"xdg-open", GetParam().argument}));
}

// The text /data/%f %u shows both layers: it is written as "/data/%%f %%u" in quotes, ReadBack
// halves the percent signs, and the quotes keep the space inside one argument.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ExecArgument,
    ::testing::Values(
        Quoting{"/usr/bin/editor", "/usr/bin/editor"},
        Quoting{"/opt/My App/run", "\"/opt/My App/run\""}, Quoting{"/data/100%", "/data/100%%"},
        Quoting{"/data/%f %u", "\"/data/%%f %%u\""}, Quoting{"/x/a\"b", "\"/x/a\\\"b\""},
        Quoting{"/x/$HOME", "\"/x/\\$HOME\""}, Quoting{"/x/`id`", "\"/x/\\`id\\`\""},
        Quoting{"/x/back\\slash", "\"/x/back\\\\slash\""},
        Quoting{"/x/a;rm -rf ~", "\"/x/a;rm -rf ~\""}, Quoting{"/x/it's", "\"/x/it's\""},
        Quoting{"/x/a|b&c>d<e", "\"/x/a|b&c>d<e\""}, Quoting{"/x/tab\there", "\"/x/tab\there\""},
        Quoting{"/x/line\nbreak", "\"/x/line\nbreak\""}, Quoting{"/x/*?#()", "\"/x/*?#()\""},
        Quoting{"", "\"\""},
        Quoting{"http://example.com/a?b=c&d=%41", "\"http://example.com/a?b=c&d=%%41\""}));

struct Naming {
  const char* text;
  const char* file;
};

class DesktopFileName : public ::testing::TestWithParam<Naming> {};

TEST_P(DesktopFileName, KeepsToOneSafeNameInTheFolder) {
  std::string name = DesktopFileNameFor(GetParam().text);
  EXPECT_EQ(name, GetParam().file);
  EXPECT_EQ(name.find('/'), std::string::npos);
  EXPECT_NE(name[0], '.');
}

// Each of the two bytes of the UTF-8 é becomes its own dash, hence caf--.desktop. Text with
// nothing usable left, such as an empty string or "..", falls back to entry.desktop.
INSTANTIATE_TEST_SUITE_P(
    Names, DesktopFileName,
    ::testing::Values(Naming{"editor", "editor.desktop"}, Naming{"My App", "My-App.desktop"},
                      Naming{"../../.bashrc", "bashrc.desktop"}, Naming{"a/b\\c", "a-b-c.desktop"},
                      Naming{".hidden", "hidden.desktop"}, Naming{"", "entry.desktop"},
                      Naming{"..", "entry.desktop"}, Naming{"caf\xC3\xA9", "caf--.desktop"}));

}  // namespace
