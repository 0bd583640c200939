// The classes a plug-in hands the host.
#ifndef KVT_HOST_CLASSES_H
#define KVT_HOST_CLASSES_H

#include <vector>

#include "host/Host.h"

namespace kvthost {

// Every class record "PluginRegisterClass" was handed, in order.
KVT_HOST_API std::vector<const void*> RegisteredClassRecords();

}  // namespace kvthost

#endif
