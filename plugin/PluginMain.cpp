#include "plugin/PluginMain.h"

#include "diagnostics/LogMessageX.h"
#include "plugin/HostEntries.h"
#include "registration/Registration.h"
#include "sharedfilelist/LSSharedFileList.h"
#include "sharedfilelist/LSSharedFileListItem.h"

REALResolver gResolver = nullptr;
double rbversion = 0.0;
int32_t CurrentREALControlVersion = 15;  // what the static class records are written as
const char* gpartname = nullptr;

int32_t ClassRecordVersionFor(double hostVersion) {
  if (hostVersion >= 2013.04) return 13;
  if (hostVersion >= 2013.03) return 12;
  if (hostVersion >= 2013.0) return 11;
  if (hostVersion >= 2012.0) return 10;
  return 9;
}

void WarnAboutSpaces(const char* partName) {
  for (const char* c = partName; *c != '\0'; ++c) {
    if (*c == ' ') {
      LogMessageX("%s%s %s", "KVT Debug: ", "Warning: plugin name containts space character",
                  partName);
    }
  }
}

extern "C" void REALPluginMain(REALResolver resolver) {
  gResolver = resolver;

  // Both entry-time calls go to the resolver directly: they are made once and need no cache.
  if (resolver != nullptr) {
    if (void* entry = resolver(hostentry::REALGetRBVersion::kName)) {
      rbversion = reinterpret_cast<hostentry::REALGetRBVersion::Function>(entry)();
    }
  }
  CurrentREALControlVersion = ClassRecordVersionFor(rbversion);
  if (resolver == nullptr) return;

  if (void* entry = resolver(hostentry::RegisterPluginVersion::kName)) {
    reinterpret_cast<hostentry::RegisterPluginVersion::Function>(entry)(CurrentREALControlVersion);
  }

  gpartname = "LSSharedFileList";
  WarnAboutSpaces(gpartname);

  // The item class goes first: the list class's declarations name it.
  MyREALRegisterClass(&LSSharedFileListItemClass);
  MyREALRegisterClass(&LSSharedFileListClass);
}
