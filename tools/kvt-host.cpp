// The command-line host: loads the plug-in file through the stand-in host, as Xojo loads a plug-in,
// prints what it announced and registered, then runs the commands given, in order, on the
// LSSharedFileListKVT and LSSharedFileListItemKVT classes as a Xojo program would call them.
//
//   kvt-host [--plugin FILE] [--host-version V | --no-host-version] [command ...]
//
//   open TYPE         New LSSharedFileListKVT(TYPE), 1 to 7, with a Changed handler that prints
//   add URL [NAME]    InsertURL after the last entry
//   list              Snapshot(seed), each entry with its ID, DisplayName and ResolveURL
//   remove INDEX      Remove the entry at that index of a fresh snapshot
//   clear             RemoveAllItems
//   run               let the main run loop deliver what changed
//
// The stand-in keeps the lists in memory, so a run starts with empty lists.
#include <CoreFoundation/CoreFoundation.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/Arrays.h"
#include "host/Calls.h"
#include "host/Classes.h"
#include "host/Events.h"
#include "host/Host.h"
#include "host/Objects.h"
#include "host/Strings.h"

namespace {

constexpr const char* kListClass = "LSSharedFileListKVT";
constexpr uint32_t kUTF8 = 0x08000100;

void PrintRegistration() {
  if (auto version = kvthost::AnnouncedVersion()) {
    std::printf("class-record version announced: %d\n", static_cast<int>(*version));
  } else {
    std::printf("class-record version announced: none\n");
  }
  std::printf("classes registered: %zu\n", kvthost::RegisteredClassRecords().size());
  for (const std::string& name : kvthost::RegisteredClassNames()) {
    const kvthost::RegisteredClass* registered = kvthost::FindRegisteredClass(name);
    std::printf("  class %s: record version %d, %lld bytes of instance data at %lld\n",
                name.c_str(), static_cast<int>(registered->version),
                static_cast<long long>(registered->dataSize),
                static_cast<long long>(registered->dataOffset));
    for (const auto& property : registered->properties)
      std::printf("    property %s as %s\n", property.name.c_str(), property.type.c_str());
    for (const auto& method : registered->methods)
      std::printf("    method %s\n", method.declaration.c_str());
    for (const auto& method : registered->sharedMethods)
      std::printf("    shared method %s\n", method.declaration.c_str());
    for (const auto& event : registered->events)
      std::printf("    event %s\n", event.declaration.c_str());
    for (const auto& constant : registered->constants)
      std::printf("    constant %s\n", constant.c_str());
  }
}

void OnChanged(REALobjectStruct* list) {
  std::printf("  Changed fired on list %p\n", static_cast<void*>(list));
}

std::string TextOf(REALstringStruct* string) {
  kvthost::StringRef held(string);
  return held ? held.bytes() : std::string("(nil)");
}

int64_t Lasterror(REALobjectStruct* object) {
  return kvthost::Get<int64_t>(object, "Lasterror");
}

kvthost::ObjectRef Snapshot(REALobjectStruct* list, uint32_t* seed) {
  return kvthost::ObjectRef(kvthost::Call<REALobjectStruct*>(list, "Snapshot", seed));
}

bool IsCommand(const std::string& word) {
  for (const char* command : {"open", "add", "list", "remove", "clear", "run"}) {
    if (word == command) return true;
  }
  return false;
}

// Runs one command with its arguments; false when the command or its arguments are not known.
bool Run(kvthost::ObjectRef& list, const std::vector<std::string>& args, size_t& i) {
  const std::string& command = args[i];
  auto needList = [&] {
    if (!list) std::fprintf(stderr, "kvt-host: %s needs a list: open one first\n", command.c_str());
    return static_cast<bool>(list);
  };
  if (command == "open" && i + 1 < args.size()) {
    const int64_t type = std::strtoll(args[++i].c_str(), nullptr, 10);
    list = kvthost::ObjectRef(kvthost::NewObject(kListClass));
    kvthost::AttachHandler(list.get(), "Changed", &OnChanged);
    kvthost::Call<void>(list.get(), "Constructor", type);
    std::printf("open %lld: Handle %s, Lasterror %lld\n", static_cast<long long>(type),
                kvthost::Get<int64_t>(list.get(), "Handle") != 0 ? "set" : "0",
                static_cast<long long>(Lasterror(list.get())));
  } else if (command == "add" && i + 1 < args.size()) {
    if (!needList()) return false;
    kvthost::StringRef url(args[++i], kUTF8);
    kvthost::StringRef name;
    if (i + 1 < args.size() && !IsCommand(args[i + 1])) {
      name = kvthost::StringRef(args[++i], kUTF8);
    }
    kvthost::ObjectRef last(
        kvthost::CallShared<REALobjectStruct*>(kListClass, "kLSSharedFileListItemLast"));
    kvthost::ObjectRef item(kvthost::Call<REALobjectStruct*>(list.get(), "InsertURL", last.get(),
                                                             name.get(), nullptr, url.get()));
    std::printf("add %s: %s, Lasterror %lld\n", url.bytes().c_str(), item ? "inserted" : "nil",
                static_cast<long long>(Lasterror(list.get())));
  } else if (command == "list") {
    if (!needList()) return false;
    uint32_t seed = 0;
    kvthost::ObjectRef entries = Snapshot(list.get(), &seed);
    std::vector<REALobjectStruct*> items = kvthost::ArrayElements(entries.get());
    std::printf("list: %zu entries, seed %u\n", items.size(), seed);
    for (size_t k = 0; k < items.size(); ++k) {
      const uint32_t id = kvthost::Call<uint32_t>(items[k], "ID");
      std::string name = TextOf(kvthost::Call<REALstringStruct*>(items[k], "DisplayName"));
      std::string url = TextOf(kvthost::Call<REALstringStruct*>(items[k], "ResolveURL", 1u));
      std::printf("  %zu: ID %u, %s, %s\n", k, id, name.c_str(), url.c_str());
    }
  } else if (command == "remove" && i + 1 < args.size()) {
    if (!needList()) return false;
    const size_t index = std::strtoul(args[++i].c_str(), nullptr, 10);
    uint32_t seed = 0;
    kvthost::ObjectRef entries = Snapshot(list.get(), &seed);
    std::vector<REALobjectStruct*> items = kvthost::ArrayElements(entries.get());
    kvthost::Call<void>(list.get(), "Remove", index < items.size() ? items[index] : nullptr);
    std::printf("remove %zu: Lasterror %lld\n", index,
                static_cast<long long>(Lasterror(list.get())));
  } else if (command == "clear") {
    if (!needList()) return false;
    kvthost::Call<void>(list.get(), "RemoveAllItems");
    std::printf("clear: Lasterror %lld\n", static_cast<long long>(Lasterror(list.get())));
  } else if (command == "run") {
    std::printf("run:\n");
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
  } else {
    std::fprintf(stderr, "kvt-host: unknown command or missing argument: %s\n", command.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string file = KVT_PLUGIN_FILE;
  std::vector<std::string> commands;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--host-version") == 0 && i + 1 < argc) {
      kvthost::SetVersion(std::strtod(argv[++i], nullptr));
    } else if (std::strcmp(argv[i], "--no-host-version") == 0) {
      kvthost::SetVersion(std::nullopt);
    } else if (std::strcmp(argv[i], "--plugin") == 0 && i + 1 < argc) {
      file = argv[++i];
    } else {
      commands.emplace_back(argv[i]);
    }
  }

  std::string error;
  if (!kvthost::Load(file, &error)) {
    std::fprintf(stderr, "kvt-host: cannot load %s: %s\n", file.c_str(), error.c_str());
    return 1;
  }
  std::printf("loaded %s\n", file.c_str());
  PrintRegistration();

  kvthost::ObjectRef list;
  for (size_t i = 0; i < commands.size(); ++i) {
    if (!Run(list, commands, i)) return 2;
  }
  return 0;
}
