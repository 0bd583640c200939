// The plug-in's entry point and the values it fixes for the life of the process.
#ifndef KVT_PLUGIN_PLUGINMAIN_H
#define KVT_PLUGIN_PLUGINMAIN_H

#include <cstdint>

#include "plugin/HostTypes.h"

// Set once by REALPluginMain, before the host can call anything else of the plug-in, and only
// read afterwards.
extern REALResolver gResolver;
extern double rbversion;                   // the host's version; 0.0 when it reports none
extern int32_t CurrentREALControlVersion;  // class-record version the host is given (9 to 13)
extern const char* gpartname;              // no class is registered while this is null

extern "C" __attribute__((visibility("default"))) void REALPluginMain(REALResolver resolver);

// The class-record version for a host version.
int32_t ClassRecordVersionFor(double hostVersion);

// One warning line in the debug log for every space in the part name.
void WarnAboutSpaces(const char* partName);

#endif
