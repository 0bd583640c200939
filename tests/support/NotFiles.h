// What may sit where a store's file should be, made by the tests and the stores' fuzz target: a
// socket nobody listens on, and a link to a device that reads zeros without end.
#ifndef KVT_TESTS_SUPPORT_NOTFILES_H
#define KVT_TESTS_SUPPORT_NOTFILES_H

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace kvttest {

// A socket file at the path; it stays after its descriptor is closed.
inline bool MakeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return made;
}

// A link at `path` to a device that reads zeros: to a node of its own at `ownNode` where the
// process may make one, so that a write wrongly following the link harms nothing outside the
// test's folder; to /dev/zero itself only where the process could not replace it anyway.
inline bool LinkToZeros(const std::string& path, const std::string& ownNode) {
  unlink(ownNode.c_str());
  const bool made = mknod(ownNode.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
  return symlink(made ? ownNode.c_str() : "/dev/zero", path.c_str()) == 0;
}

}  // namespace kvttest

#endif
