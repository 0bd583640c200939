// Stand-in for the CoreFoundation umbrella header.
#ifndef KVT_STANDIN_COREFOUNDATION_H
#define KVT_STANDIN_COREFOUNDATION_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFString.h>

#endif
