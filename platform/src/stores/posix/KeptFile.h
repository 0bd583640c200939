// The memory every store keeps of a file it read or wrote: what its bytes were (their size and
// digest, not the bytes: what was parsed of them is all that is used of them), the file they are
// of, and what the store parsed of them. A read that finds the same bytes uses what was parsed
// instead of parsing them again; one that finds the same file, unchanged since a moment at which
// it was known to hold those bytes, does not even read them: a stat says so. A change takes the
// parsed file to make itself in, and keeps what it wrote, so that nothing the store wrote is read
// back and parsed again.
#ifndef KVT_PLATFORM_KEPT_FILE_H
#define KVT_PLATFORM_KEPT_FILE_H

#include <sys/stat.h>
#include <time.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "stores/Digest.h"
#include "stores/StoreFiles.h"

namespace kvtplatform {

// What a stat says of a file that tells whether it changed, its change time included (which no
// program can set), and when it was taken: equal for two moments, the file is the same, unwritten
// in between, unless it was written within one tick of the clock its times are stamped from.
struct StatMark {
  bool valid = false;   // false: stat could not say
  bool exists = false;  // a regular file is there; false: nothing is
  struct stat info {};
  struct timespec taken {};
};

// Takes a mark of the file at the path (its links followed), before it is read.
StatMark MarkOf(const std::string& path);
// Whether the mark, taken before a read that found `read`, can vouch for the bytes that read
// found: it is of that file (or of none, for none), taken more than a tick of the file's clock
// after its last write, so that any later write changes what a stat says.
bool MarkVouches(const StatMark& mark, const FileState& read);
// Whether a file is now as it was at a mark that vouches for its bytes: then they are still its
// bytes.
bool UnchangedSince(const StatMark& vouching, const StatMark& now);

template <typename Parsed>
class KeptFile {
 public:
  // What the bytes of a file are, parsed; null, with the reason, when they cannot be. The bytes
  // of a missing file are empty.
  using Parse = std::function<std::shared_ptr<Parsed>(const std::string& bytes, std::string* why)>;

  // What stands for the bytes a parsed file is of: made from them (not explicit, so that a
  // change hands back what it wrote as the bytes themselves).
  // A small file (an autostart entry) is kept as its bytes too, so that a change may take a copy
  // of a parse a reader holds without reading the file again.
  static constexpr size_t kBytesKept = 4096;
  struct Bytes {
    Bytes() = default;
    Bytes(const std::string& bytes) : digest(Digest::Of(bytes)) {
      if (bytes.size() <= kBytesKept) small = bytes;
    }
    // The same for what a change wrote, handed back where it has no more use.
    Bytes(std::string&& bytes) : digest(Digest::Of(bytes)) {
      if (bytes.size() <= kBytesKept) small = std::move(bytes);
    }
    bool Small() const { return digest.size <= kBytesKept; }
    DigestValue digest;
    std::string small;  // the bytes themselves, where Small
  };

  // What a change takes: the parsed file, which the change may alter, what stands for the bytes
  // it is of, and the file they were read from.
  struct Taken {
    std::shared_ptr<Parsed> parsed;
    Bytes bytes;
    FileState state;
  };

  KeptFile() = default;
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;

  // The file at the path as it is now, parsed (see ReadWholeFile for what fails); `state` is the
  // file it is of.
  ReadResult Read(const std::string& path, const Parse& parse, std::shared_ptr<const Parsed>* out,
                  FileState* state, std::string* why) const {
    Taken now;
    ReadResult result = Fetch(path, parse, false, &now, why);
    *out = std::move(now.parsed);
    *state = now.state;
    return result;
  }

  // The same for a change to make itself in: what was kept is no longer kept (it is the change's
  // now) unless a reader still holds it, when the file is read and parsed again for a copy
  // instead. The change gives it back, or keeps what it wrote.
  ReadResult Take(const std::string& path, const Parse& parse, Taken* taken,
                  std::string* why) const {
    return Fetch(path, parse, true, taken, why);
  }

  // The same without a look at the file, for a change made while the store's watch vouches that
  // the file is as this process last read or wrote it: what was kept is taken as it is. Looks at
  // the file, as Take, when nothing parsed is kept, or a reader still holds it.
  ReadResult TakeKept(const std::string& path, const Parse& parse, Taken* taken,
                      std::string* why) const {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (parsed_ && Handable(true)) return Hand(true, taken, why, parse, nullptr);
    }
    return Take(path, parse, taken, why);
  }

  // What is kept parsed, with no look at the file: after a change, what it wrote. False when
  // nothing parsed is kept.
  bool Kept(std::shared_ptr<const Parsed>* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!parsed_) return false;
    *out = parsed_;
    return true;
  }

  // What a change took, unchanged, or what it wrote (`written`: which a stat cannot vouch for
  // until it is read once more, since another program may write it again within the tick).
  void Keep(Taken taken) const {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_ = std::move(taken.bytes);
    parsed_ = std::move(taken.parsed);
    unparsed_.clear();
    state_ = taken.state;
    mark_ = StatMark();
  }

 private:
  ReadResult Fetch(const std::string& path, const Parse& parse, bool take, Taken* out,
                   std::string* why) const {
    const StatMark mark = MarkOf(path);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (Held() && Handable(take) && UnchangedSince(mark_, mark))
        return Hand(take, out, why, parse, nullptr);
    }
    std::string bytes;
    FileState state;
    ReadResult result = ReadWholeFile(path, &bytes, why, &state);
    if (result == ReadResult::kFailed) return result;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (Held() && bytes.size() == bytes_.digest.size && Digest::Of(bytes) == bytes_.digest) {
        state_ = state;
        mark_ = MarkVouches(mark, state) ? mark : StatMark();
        return Hand(take, out, why, parse, &bytes) == ReadResult::kFailed ? ReadResult::kFailed
                                                                          : result;
      }
    }
    std::shared_ptr<Parsed> parsed = parse(bytes, why);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!parsed) {
      // Bytes that cannot be parsed are kept too, so that they are not parsed again to fail again.
      parsed_.reset();
      bytes_ = bytes;
      state_ = state;
      unparsed_ = why->empty() ? "it cannot be parsed" : *why;
      mark_ = MarkVouches(mark, state) ? mark : StatMark();
      return ReadResult::kFailed;
    }
    unparsed_.clear();
    if (take) {
      out->parsed = std::move(parsed);
      out->bytes = bytes;
      out->state = state;
      return result;
    }
    out->parsed = parsed;
    out->state = state;
    bytes_ = bytes;
    parsed_ = std::move(parsed);
    state_ = state;
    mark_ = MarkVouches(mark, state) ? mark : StatMark();
    return result;
  }

  // Whether anything is kept: parsed bytes, or bytes that cannot be parsed (the mutex held).
  bool Held() const { return parsed_ || !unparsed_.empty(); }

  // Whether what is kept can be handed without the file's bytes (the mutex held): a change takes
  // what no reader holds, or a copy parsed from the bytes kept of a small file; else a copy is
  // parsed from the bytes read.
  bool Handable(bool take) const {
    return !take || !parsed_ || parsed_.use_count() == 1 || bytes_.Small();
  }

  // What is kept, to a reader or to a change (the mutex held). `bytes`: those just read, which are
  // those kept, for a copy; null where Handable.
  ReadResult Hand(bool take, Taken* out, std::string* why, const Parse& parse,
                  const std::string* bytes) const {
    out->state = state_;
    if (!parsed_) {
      *why = unparsed_;
      return ReadResult::kFailed;
    }
    if (!take) {
      out->parsed = parsed_;
      return state_.exists ? ReadResult::kRead : ReadResult::kMissing;
    }
    out->bytes = bytes_;
    if (parsed_.use_count() == 1) {
      out->parsed = std::move(parsed_);
    } else {
      out->parsed = parse(bytes != nullptr ? *bytes : bytes_.small, why);
      if (!out->parsed) return ReadResult::kFailed;
    }
    mark_ = StatMark();
    return state_.exists ? ReadResult::kRead : ReadResult::kMissing;
  }

  mutable std::mutex mutex_;
  mutable Bytes bytes_;                     // guarded by mutex_; what the bytes kept were
  mutable std::shared_ptr<Parsed> parsed_;  // guarded by mutex_; null: nothing kept
  mutable std::string unparsed_;  // guarded by mutex_; why the bytes kept cannot be parsed
  mutable FileState state_;       // guarded by mutex_
  mutable StatMark mark_;         // guarded by mutex_; invalid: the bytes must be read
};

}  // namespace kvtplatform

#endif
