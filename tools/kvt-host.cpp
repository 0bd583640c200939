// Loads the plug-in file through the stand-in host, as Xojo loads a plug-in, and prints what the
// plug-in asked for, announced and registered.
//
//   kvt-host [plug-in file] [--host-version V | --no-host-version]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/Classes.h"
#include "host/Host.h"

int main(int argc, char** argv) {
  std::string file = KVT_PLUGIN_FILE;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--host-version") == 0 && i + 1 < argc) {
      kvthost::SetVersion(std::strtod(argv[++i], nullptr));
    } else if (std::strcmp(argv[i], "--no-host-version") == 0) {
      kvthost::SetVersion(std::nullopt);
    } else {
      file = argv[i];
    }
  }

  std::string error;
  if (!kvthost::Load(file, &error)) {
    std::fprintf(stderr, "kvt-host: cannot load %s: %s\n", file.c_str(), error.c_str());
    return 1;
  }
  std::printf("loaded %s\n", file.c_str());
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
  std::printf("host log:\n");
  for (const std::string& line : kvthost::Log()) std::printf("  %s\n", line.c_str());
  return 0;
}
