/*
 * Turns the command line into an Invocation and holds the table of verbs that parsing, error
 * messages and help texts share. Parse sorts the arguments into words and options in one pass,
 * looks the first word up in the table, then checks the options and the number of operands against
 * that verb's entry. What an operand means is settled later by the ListOperand, PositionOperand,
 * BooleanOperand and IntegerOperand readers, once the caller has a verb. Mistakes leave as a
 * UsageError, mostly ending in the verb's synopsis, so nothing here prints or exits.
 */
#include "tools/CommandLine.h"

#include <strings.h>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kvttool {
namespace {

const char* const kGlobalValueOptions[] = {"--home", "--host-version", "--plugin"};
const char* const kGlobalFlags[] = {"--json", "--help", "--version", "--no-host-version"};
// Parse must know whether an option takes the next argument before it knows the verb, so the value
// options of all verbs stand here together. An option named only in a verb's table entry would be
// refused as unknown.
const char* const kVerbValueOptions[] = {"--name", "--after", "--count"};

bool OneOf(const std::string& word, const char* const* begin, const char* const* end) {
  for (const char* const* candidate = begin; candidate != end; ++candidate) {
    if (word == *candidate) return true;
  }
  return false;
}

// Takes the length from the array's type, so a word added to one of the tables above needs no
// count changed elsewhere.
template <size_t N>
bool OneOf(const std::string& word, const char* const (&words)[N]) {
  return OneOf(word, words, words + N);
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  return text;
}

std::string VerbNames() {
  std::vector<std::string> names;
  for (const Verb& verb : Verbs()) names.push_back(verb.name);
  return Joined(names);
}

std::string ListNamesText() {
  std::vector<std::string> names;
  for (const ListName& list : ListNames()) names.push_back(list.name);
  return Joined(names);
}

// The pointer stays good for the whole run, because it points into the static table behind
// Verbs(); Invocation::verb relies on that. The match is exact, case included.
const Verb* FindVerb(const std::string& name) {
  for (const Verb& verb : Verbs()) {
    if (verb.name == name) return &verb;
  }
  return nullptr;
}

// The operand names of a verb as the synopsis writes them: "LIST URL-OR-PATH".
void CheckOperands(const Verb& verb, const std::vector<std::string>& operands) {
  // The number of operands given is also the index of the first missing one: "add
  // recent-documents" gives 1 of 2, so operands[1], URL-OR-PATH, is named. This holds only while a
  // verb's required count is no larger than its list of operand names.
  if (operands.size() < verb.required) {
    throw UsageError(verb.name + " needs " + verb.operands[operands.size()] + "; " +
                     HowToWrite(verb));
  }
  // Between the required count and the full list lie the optional operands: get requires 1 and
  // names 2, so PROPERTY may be left out. The message quotes the first operand too many.
  if (operands.size() > verb.operands.size()) {
    throw UsageError(verb.name + " does not take " + Quoted(operands[verb.operands.size()]) + "; " +
                     HowToWrite(verb));
  }
}

// What an option given without its value, or with one it takes none of, is told.
UsageError NeedsValue(const std::string& name) {
  // The last case stands for --name and for whatever has no case of its own, so a new value option
  // with another kind of value needs a line here.
  const char* placeholder = name == "--home"           ? "DIR"
                            : name == "--plugin"       ? "FILE"
                            : name == "--host-version" ? "2020.02"
                            : name == "--count"        ? "N"
                            : name == "--after"        ? "POSITION"
                                                       : "NAME";
  return UsageError(name + " needs a value; write: " + name + " " + placeholder);
}

UsageError TakesNoValue(const std::string& name) {
  return UsageError(name + " takes no value; write it alone: " + name);
}

// The examples and the options' texts that name paths, as this system writes them.
#ifdef _WIN32
const char* const kAddExample =
    "add recent-documents C:\\Users\\Public\\Documents\\Report.txt --name Report";
const char* const kHomeHelp =
    "  --home DIR          the lists of a home folder DIR (the known folders and the registry key\n"
    "                      the lists use, under it), to try the tool without touching your own\n"
    "                      lists\n";
#else
const char* const kAddExample = "add recent-documents /tmp/report.txt --name Report";
const char* const kHomeHelp =
    "  --home DIR          the lists of a home folder DIR (HOME and every XDG folder under it),\n"
    "                      to try the tool without touching your own lists; on a Mac the\n"
    "                      system keeps the lists where it keeps yours, whatever DIR\n";
#endif

}  // namespace

const std::vector<Verb>& Verbs() {
  // Built on the first call and never changed, so references and pointers into it stay valid. Each
  // entry follows the field order of Verb: name, operand names, how many are required, own
  // options, synopsis, summary, example. The summary starts in lower case and has no full stop,
  // because VerbHelp adds both.
  static const std::vector<Verb> verbs = {
      {"list",
       {"LIST"},
       1,
       {},
       "list LIST",
       "the entries with the list's seed: position, ID, name, URL and the two hidden flags",
       "list recent-documents"},
      {"add",
       {"LIST", "URL-OR-PATH"},
       2,
       {"--name", "--after"},
       "add LIST URL-OR-PATH [--name NAME] [--after POSITION|first|last]",
       "adds an existing file or folder (InsertFile) or a URL (InsertURL), after the last "
       "entry unless --after says where; first puts it before every entry",
       kAddExample},
      {"remove",
       {"LIST", "POSITION"},
       2,
       {},
       "remove LIST POSITION|URL|PATH",
       "removes the entry at that position, or the first entry with that URL or file (a text with "
       "\":\" or \"/\" in it)",
       "remove recent-documents 0"},
      {"move",
       {"LIST", "POSITION"},
       2,
       {"--after"},
       "move LIST POSITION --after POSITION|first|last",
       "moves the entry after the one at the other position; first puts it before every entry, "
       "last after every entry",
       "move favorite-items 2 --after first"},
      {"clear",
       {"LIST"},
       1,
       {},
       "clear LIST",
       "removes every entry (RemoveAllItems)",
       "clear recent-servers"},
      {"get",
       {"LIST", "PROPERTY"},
       1,
       {},
       "get LIST [PROPERTY]",
       "the list's properties, or the one named: VolumesNetworkVisible, VolumesIDiskVisible, "
       "VolumesComputerVisible, RecentItemsMaxAmount",
       "get recent-documents RecentItemsMaxAmount"},
      {"set",
       {"LIST", "PROPERTY", "VALUE"},
       3,
       {},
       "set LIST PROPERTY VALUE",
       "sets a property: on or off for the three Volumes properties, an integer for "
       "RecentItemsMaxAmount",
       "set favorite-volumes VolumesNetworkVisible off"},
      {"hide",
       {"LIST", "POSITION", "on|off"},
       3,
       {"--login"},
       "hide LIST POSITION [--login] on|off",
       "sets the entry's ItemHidden flag, or with --login its LoginItemHidden flag",
       "hide session-login-items 0 --login on"},
      {"watch",
       {"LIST"},
       1,
       {"--count"},
       "watch LIST [--count N]",
       "a line for every Changed event of the list, until interrupted or N events",
       "watch recent-documents --count 1"},
      {"classes",
       {},
       0,
       {},
       "classes",
       "the two classes as a Xojo language reference shows them, and the lines their "
       "registration wrote to the log",
       "classes"},
  };
  return verbs;
}

const std::vector<ListName>& ListNames() {
  static const std::vector<ListName> lists = {
      {"favorite-volumes", "kFavoriteVolumes"},
      {"favorite-items", "kFavoriteItems"},
      {"recent-applications", "kRecentApplicationItems"},
      {"recent-documents", "kRecentDocumentItems"},
      {"recent-servers", "kRecentServerItems"},
      {"session-login-items", "kSessionLoginItems"},
      {"global-login-items", "kGlobalLoginItems"},
  };
  return lists;
}

std::string HowToWrite(const Verb& verb) {
  return "write: kvt-host " + verb.synopsis;
}

// Options may stand before, between or after the words, even ahead of the verb, so the verb's own
// options are only collected in the loop and judged once the verb is known. Global options take
// effect at once, and the last of a repeated one wins.
Invocation Parse(const std::vector<std::string>& args) {
  Invocation invocation;
  std::vector<std::string> words;  // the verb and its operands
  std::vector<std::pair<std::string, std::string>> verbOptions;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An option starts with two dashes or is exactly "-h". An empty argument, a lone "-" and any
    // other text with a single dash count as words, as does everything after "--", which lets an
    // operand begin with dashes.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-' || (arg[1] != '-' && arg != "-h")) {
      words.push_back(arg);  // "-1" is a number, not an option
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg == "-h" ? "--help" : arg;
    std::optional<std::string> value;
    const size_t equals = name.find('=');
    // Only the first "=" splits, so "--name=a=b" gives the value "a=b". "--name=" gives an empty
    // value, which still counts as given and keeps the next argument from being taken.
    if (equals != std::string::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const bool takesValue = OneOf(name, kGlobalValueOptions) || OneOf(name, kVerbValueOptions);
    if (!takesValue && !OneOf(name, kGlobalFlags) && name != "--login") {
      throw UsageError("unknown option " + Quoted(name) + "; kvt-host --help lists the options");
    }
    if (takesValue && !value) {
      if (i + 1 >= args.size()) {
        throw NeedsValue(name);
      }
      // The next argument is taken whatever it looks like: in "--name --json" the name is
      // "--json". Advancing i keeps the loop from reading it a second time.
      value = args[++i];
    }
    if (!takesValue && value) {
      throw TakesNoValue(name);
    }
    if (name == "--home") {
      if (value->empty()) throw UsageError("--home needs a folder; write: --home DIR");
      invocation.home = *value;
    } else if (name == "--plugin") {
      invocation.plugin = *value;
    } else if (name == "--host-version") {
      // strtod reports overflow only through errno and never clears it, so an earlier error must
      // be wiped first.
      errno = 0;
      char* end = nullptr;
      const double version = std::strtod(value->c_str(), &end);
      // An empty text needs its own test, since strtod then stops at the terminating zero as if
      // all had been read. "2020.02x" stops at the x, and "inf" and "nan" parse completely but are
      // not finite.
      if (value->empty() || *end != '\0' || errno != 0 || !std::isfinite(version) || version < 0) {
        throw UsageError("--host-version takes a Xojo version such as 2020.02, not " +
                         Quoted(*value));
      }
      invocation.hostVersion = version;
      // Whichever of --host-version and --no-host-version comes last decides.
      invocation.noHostVersion = false;
    } else if (name == "--no-host-version") {
      invocation.noHostVersion = true;
    } else if (name == "--json") {
      invocation.json = true;
    } else if (name == "--help") {
      invocation.help = true;
    } else if (name == "--version") {
      invocation.version = true;
    } else {
      // --login has no value and is stored with an empty one, so its presence in the map is what
      // counts, not the text.
      verbOptions.emplace_back(name, value.value_or(""));
    }
  }

  if (!words.empty() && words[0] == "help") {  // "kvt-host help add" is "kvt-host add --help"
    invocation.help = true;
    words.erase(words.begin());
    if (words.size() > 1) {
      throw UsageError("help takes one verb at most; write: kvt-host help [VERB]");
    }
  }
  // Reached by a bare "help" as well, whose only word was just removed; the help flag then makes
  // it a request for the general text.
  if (words.empty()) {
    if (invocation.help || invocation.version) return invocation;
    throw UsageError("no verb given; write: kvt-host VERB ..., VERB one of " + VerbNames() +
                     " (kvt-host --help tells more)");
  }
  invocation.verb = FindVerb(words[0]);
  if (invocation.verb == nullptr) {
    throw UsageError("unknown verb " + Quoted(words[0]) + "; the verbs are " + VerbNames() +
                     " (kvt-host --help tells more)");
  }
  const Verb& verb = *invocation.verb;
  // Returns before the options and operands are checked, so "kvt-host add --help" works without a
  // LIST.
  if (invocation.help) return invocation;

  for (const auto& option : verbOptions) {
    bool allowed = false;
    for (const std::string& own : verb.options) allowed = allowed || own == option.first;
    if (!allowed) {
      throw UsageError(verb.name + " takes no " + option.first + " option; " + HowToWrite(verb));
    }
    // Unlike the global options, a verb's own option is refused when repeated: "--count 1 --count
    // 2" is an error rather than 2.
    if (invocation.options.count(option.first) != 0) {
      throw UsageError(option.first + " is given twice; give it once");
    }
    invocation.options[option.first] = option.second;
  }
  invocation.operands.assign(words.begin() + 1, words.end());
  CheckOperands(verb, invocation.operands);
  // The table's required count covers operands only, so the one option that a verb cannot do
  // without is checked by hand.
  if (verb.name == "move" && invocation.options.count("--after") == 0) {
    throw UsageError("move needs --after POSITION|first|last; " + HowToWrite(verb));
  }
  return invocation;
}

std::string ToolHelp() {
  std::string text =
      "kvt-host: the seven shared file lists through the plug-in's classes LSSharedFileListKVT\n"
      "and LSSharedFileListItemKVT, called as a Xojo program calls them; one verb per run.\n"
      "\n"
      "usage: kvt-host [OPTIONS] VERB [ARGUMENTS]\n"
      "\n"
      "verbs:\n";
  // Verbs come straight from the table, in its order, so a new entry shows up here by itself.
  for (const Verb& verb : Verbs()) {
    text += "  " + verb.synopsis + "\n      " + verb.summary + "\n";
  }
  text +=
      "\n"
      "LIST is one of " +
      ListNamesText() +
      ".\n"
      "A POSITION counts from 0, as list shows it.\n"
      "\n"
      "options:\n" +
      std::string(kHomeHelp) +
      "  --json              machine-readable output: one JSON document per run, one per event\n"
      "                      for watch\n"
      "  --host-version V    run the plug-in as a Xojo host of version V would (default 2020.02)\n"
      "  --no-host-version   run it as a host that reports no version\n"
      "  --plugin FILE       load this plug-in file instead of the one built with the tool\n"
      "  --help              this text; after a verb (or as help VERB), the verb's\n"
      "  --version           the tool's version\n"
      "\n"
      "exit status: 0 done; 1 the plug-in reported a failure, or a store cannot be read;\n"
      "2 the command line is wrong, and nothing was changed.\n";
  return text;
}

std::string VerbHelp(const Verb& verb) {
  std::string summary = verb.summary;
  // toupper is defined only for unsigned char values and EOF, hence the inner cast.
  summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
  std::string text = "usage: kvt-host " + verb.synopsis + "\n\n" + summary + ".\n";
  if (!verb.operands.empty() && verb.operands[0] == "LIST") {
    text += "LIST is one of " + ListNamesText() + ".\n";
  }
  text += "\nexample: kvt-host " + verb.example + "\n";
  return text;
}

// The reference points into the static table and outlives the call. Names match exactly, case
// included.
const ListName& ListOperand(const Verb& verb, const std::string& text) {
  for (const ListName& list : ListNames()) {
    if (list.name == text) return list;
  }
  throw UsageError(verb.name + ": unknown list " + Quoted(text) + "; LIST is one of " +
                   ListNamesText());
}

size_t PositionOperand(const Verb& verb, const std::string& text, size_t count) {
  // Eighteen digits stay below 10^18, which fits in 64 bits, so the conversion below cannot
  // overflow. Checking each character first also refuses "-1", "+1" and " 1", which strtoull would
  // accept.
  bool digits = !text.empty() && text.size() <= 18;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (!digits) {
    throw UsageError(verb.name + ": a position is a number counted from 0, not " + Quoted(text) +
                     "; " + HowToWrite(verb));
  }
  const size_t position = std::strtoull(text.c_str(), nullptr, 10);
  // With a count of 3, positions 0 to 2 pass. An empty list refuses every position, and the
  // message computes count - 1 only when there are at least two entries, so it never wraps below
  // zero.
  if (position >= count) {
    throw UsageError(verb.name + ": no entry at position " + text + ": " +
                     (count == 0 ? std::string("the list is empty")
                                 : "the list has " + std::to_string(count) +
                                       (count == 1 ? " entry, at position 0"
                                                   : " entries, at positions 0 to " +
                                                         std::to_string(count - 1))));
  }
  return position;
}

// Letter case does not matter, so "ON" and "Yes" are accepted. Any other text is an error instead
// of counting as false.
bool BooleanOperand(const Verb& verb, const std::string& what, const std::string& text) {
  for (const char* yes : {"on", "true", "yes", "1"}) {
    if (strcasecmp(text.c_str(), yes) == 0) return true;
  }
  for (const char* no : {"off", "false", "no", "0"}) {
    if (strcasecmp(text.c_str(), no) == 0) return false;
  }
  throw UsageError(verb.name + ": " + what + " is on or off, not " + Quoted(text) + "; " +
                   HowToWrite(verb));
}

// A sign is allowed here, unlike in a position, so "-5" is read as a negative number. A value
// beyond the range of long long is refused through errno instead of being cut to the limit.
int64_t IntegerOperand(const Verb& verb, const std::string& what, const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 ||
      std::isspace(static_cast<unsigned char>(text[0]))) {
    throw UsageError(verb.name + ": " + what + " is an integer, not " + Quoted(text) + "; " +
                     HowToWrite(verb));
  }
  return value;
}

}  // namespace kvttool
