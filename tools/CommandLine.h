// How kvt-host is called: one verb per run with its operands and options, and the tool's options
// that hold for every verb. Everything here only reads the command line; a mistake in it is a
// UsageError whose message says what is wrong and how to write it right.
#ifndef KVT_TOOLS_COMMANDLINE_H
#define KVT_TOOLS_COMMANDLINE_H

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvttool {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Verb {
  std::string name;
  std::vector<std::string> operands;  // the names of its operands, in order
  size_t required;                    // how many of them must be given
  std::vector<std::string> options;   // the verb's own options ("--name", "--after")
  std::string synopsis;               // how it is written, after "kvt-host "
  std::string summary;                // what it does, for --help
  std::string example;                // one run, after "kvt-host "
};

const std::vector<Verb>& Verbs();

// The seven lists, by the name the tool gives each and the constant of LSSharedFileListKVT
// whose value opens it.
struct ListName {
  std::string name;
  std::string constant;
};
const std::vector<ListName>& ListNames();

struct Invocation {
  const Verb* verb = nullptr;  // null when only --help or --version was asked
  std::vector<std::string> operands;
  std::map<std::string, std::string> options;  // the verb's options given, "" for a flag
  bool help = false;
  bool version = false;
  bool json = false;
  std::optional<std::string> home;
  std::optional<std::string> plugin;
  bool noHostVersion = false;
  double hostVersion = 2020.02;
};

Invocation Parse(const std::vector<std::string>& args);

// The tool's help, and a verb's.
std::string ToolHelp();
std::string VerbHelp(const Verb& verb);

// Operand readers, each throwing a UsageError that names the verb.
const ListName& ListOperand(const Verb& verb, const std::string& text);
// A position in a list of `count` entries, counted from 0.
size_t PositionOperand(const Verb& verb, const std::string& text, size_t count);
bool BooleanOperand(const Verb& verb, const std::string& what, const std::string& text);
int64_t IntegerOperand(const Verb& verb, const std::string& what, const std::string& text);

// "write: kvt-host SYNOPSIS", the second half of every usage message about a verb.
std::string HowToWrite(const Verb& verb);

}  // namespace kvttool

#endif
