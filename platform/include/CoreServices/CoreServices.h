// Stand-in for the CoreServices umbrella header.
#ifndef KVT_STANDIN_CORESERVICES_H
#define KVT_STANDIN_CORESERVICES_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/Files.h>
#include <CoreServices/IconsCore.h>
#include <CoreServices/LSSharedFileList.h>
#include <CoreServices/MacErrors.h>
#include <CoreServices/TextCommon.h>

#endif
