// Stand-in for CoreServices' MacErrors.h: the status codes the stand-in answers.
#ifndef KVT_STANDIN_MACERRORS_H
#define KVT_STANDIN_MACERRORS_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

enum {
  nsvErr = -35,    // no such volume: a file system reference the system does not know
  bdNamErr = -37,  // a bad file name or path
  fnfErr = -43,    // file not found; also an entry that is not (or no longer) in the list
  paramErr = -50   // an argument the call cannot use
};

CF_EXTERN_C_END

#endif
