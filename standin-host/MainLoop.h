// The main loop, as the Xojo runtime runs it between a program's own code: it serves what is due
// on the main run loop (a list's Changed among it) until the program is done.
#ifndef KVT_HOST_MAINLOOP_H
#define KVT_HOST_MAINLOOP_H

#include <functional>

#include "standin-host/Host.h"

namespace kvthost {

// Runs the main run loop on the calling thread, which must be the main thread, until `done`
// answers true (true is returned) or nothing is left for the loop to serve (false). `done` is
// asked before every wait, after every event, and at least a few times a second, so a flag a
// signal handler sets is seen soon.
KVT_HOST_API bool RunMainLoop(const std::function<bool()>& done);

}  // namespace kvthost

#endif
