// Stand-in for CoreServices' LSSharedFileList.h.
#ifndef KVT_STANDIN_LSSHAREDFILELIST_H
#define KVT_STANDIN_LSSHAREDFILELIST_H

#include <CoreFoundation/CoreFoundation.h>

CF_EXTERN_C_BEGIN

CF_EXTERN_C_END

#endif
