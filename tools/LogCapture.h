// The log of a plug-in file that carries a platform of its own, which the tool cannot ask for its
// lines: what the file writes to standard error passes through a pipe the tool put there. Every
// byte goes on to where standard error went before, and the lines NSLog wrote from this process
// are kept. A marker the tool writes into the pipe itself tells when everything written before it
// has been read. The pipe, its reader and where the bytes go are the system's (StandInPlatform.cpp,
// windows/StandInPlatform.cpp).
#ifndef KVT_TOOLS_LOGCAPTURE_H
#define KVT_TOOLS_LOGCAPTURE_H

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kvttool {

class LogCapture {
 public:
  using Writer = void (*)(const char* data, size_t size);

  // `program` and `process` are how NSLog names this process ("kvt-host[4711:"); `passOn` writes
  // to where standard error went before, `intoPipe` to standard error as it is now.
  LogCapture(std::string program, long process, Writer passOn, Writer intoPipe);

  // On the reader's thread: bytes as they came out of the pipe.
  void Take(const char* data, size_t size);

  // Waits until every byte written to standard error so far has been taken and passed on.
  void ReadSoFar();

  std::vector<std::string> Lines();

 private:
  std::optional<std::string> LoggedText(const std::string& line) const;

  const std::string process_;  // " kvt-host[4711:", as a line from this process has it
  const Writer passOn_;
  const Writer intoPipe_;
  std::mutex mutex_;
  std::condition_variable seen_;
  std::vector<std::string> lines_;
  std::string partial_;
  unsigned long markersSent_ = 0;
  unsigned long markersSeen_ = 0;
};

}  // namespace kvttool

#endif
