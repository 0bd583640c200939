#include "registration/ClassRecords.h"

#include "plugin/PluginMain.h"

uintptr_t EventIdentifier(const REALeventDefinition& event) {
  // Hosts of class-record version 9 keep the identifier in a record of their own.
  if (CurrentREALControlVersion == 9) {
    if (event.hostData == 0) return 0;
    return reinterpret_cast<const uintptr_t*>(event.hostData)[1];
  }
  return event.hostData;
}
