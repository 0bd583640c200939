/*
 * Splits the bytes read from a pipe into lines, forwards them and keeps the text of those this
 * process logged. Take runs on the reader's thread; ReadSoFar, on another, writes a marker line
 * and sleeps until Take has counted it. One mutex guards the kept lines, the unfinished line and
 * both counters.
 */
#include "tools/LogCapture.h"

#include <utility>

namespace kvttool {
namespace {

const char kMarker[] = "\x01kvt-host: read so far\n";

}  // namespace

LogCapture::LogCapture(std::string program, long process, Writer passOn, Writer intoPipe)
    : process_(" " + std::move(program) + "[" + std::to_string(process) + ":"),
      passOn_(passOn),
      intoPipe_(intoPipe) {}

// The text of a line NSLog wrote from this process, behind its time stamp and
// "name[pid:tid] "; none for any other line.
std::optional<std::string> LogCapture::LoggedText(const std::string& line) const {
  // The stamp fills 23 characters, as YYYY-MM-DD hh:mm:ss.mmm does, and the size test must come
  // before the indexing.
  if (line.size() < 23 || line[4] != '-' || line[10] != ' ' || line[19] != '.') return std::nullopt;
  if (line.compare(23, process_.size(), process_) != 0) return std::nullopt;
  const size_t end = line.find("] ", 23 + process_.size());
  if (end == std::string::npos) return std::nullopt;
  return line.substr(end + 2);
}

void LogCapture::Take(const char* data, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  partial_.append(data, size);
  size_t start = 0;
  for (size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = partial_.substr(start, end + 1 - start);
    if (line == kMarker) {
      ++markersSeen_;
      seen_.notify_all();
      continue;
    }
    passOn_(line.data(), line.size());
    if (std::optional<std::string> text = LoggedText(line)) lines_.push_back(*text);
  }
  // What follows the last newline stays for the next call to complete.
  partial_.erase(0, start);
}

void LogCapture::ReadSoFar() {
  std::unique_lock<std::mutex> lock(mutex_);
  const unsigned long marker = ++markersSent_;
  // The write happens unlocked: if the pipe is full, it ends only once the reader drains it, and
  // Take needs this mutex.
  lock.unlock();
  intoPipe_(kMarker, sizeof kMarker - 1);
  lock.lock();
  seen_.wait(lock, [&] { return markersSeen_ >= marker; });
}

std::vector<std::string> LogCapture::Lines() {
  ReadSoFar();
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

}  // namespace kvttool
