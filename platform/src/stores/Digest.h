// What stands for a file's bytes where only "are they the same bytes?" is asked of them: their
// size and a 128-bit digest, which costs a few dozen bytes to keep where the bytes would cost their
// size. Four 64-bit multiply-rotate lanes over 32-byte stripes, each word of a stripe into its own
// lane, folded with the tail into two 64-bit values in two different ways, so that bytes that
// differ by chance (another program's write) give the same digest with odds far below those of a
// disk's own undetected error; a few GB a second, so that digesting what a read found costs a
// small part of parsing it. Not for secrets: anyone can make two texts of one digest on purpose,
// which a program able to write the file gains nothing by.
//
// Fed in pieces, as a text is appended to: the digest of a text is the same however it is cut, so
// that a file grown by appended lines has the digest of the file read whole.
#ifndef KVT_PLATFORM_DIGEST_H
#define KVT_PLATFORM_DIGEST_H

#include <cstdint>
#include <cstring>
#include <string_view>

namespace kvtplatform {

struct DigestValue {
  std::uint64_t size = 0;
  std::uint64_t first = 0;
  std::uint64_t second = 0;

  bool operator==(const DigestValue& other) const {
    return size == other.size && first == other.first && second == other.second;
  }
  bool operator!=(const DigestValue& other) const { return !(*this == other); }
};

class Digest {
 public:
  Digest() { Reset(); }

  void Reset() {
    lane_[0] = kP1 + kP2;
    lane_[1] = kP2;
    lane_[2] = 0;
    lane_[3] = 0 - kP1;
    size_ = 0;
    held_ = 0;
  }

  void clear() { Reset(); }
  // The bytes fed since the last Reset.
  std::uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Digest& operator+=(std::string_view bytes) {
    Add(bytes);
    return *this;
  }

  void Add(std::string_view bytes) {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    size_ += left;
    if (held_ > 0) {
      const size_t take = left < kStripe - held_ ? left : kStripe - held_;
      std::memcpy(stripe_ + held_, at, take);
      held_ += take;
      at += take;
      left -= take;
      if (held_ < kStripe) return;
      Stripe(stripe_);
      held_ = 0;
    }
    for (; left >= kStripe; at += kStripe, left -= kStripe) Stripe(at);
    std::memcpy(stripe_, at, left);
    held_ = left;
  }

  DigestValue Value() const {
    static constexpr size_t kFirstOrder[4] = {0, 1, 2, 3};
    static constexpr size_t kSecondOrder[4] = {3, 1, 0, 2};
    return {size_, Finish(kFirstSeed, kFirstOrder), Finish(kSecondSeed, kSecondOrder)};
  }

  static DigestValue Of(std::string_view bytes) {
    Digest digest;
    digest.Add(bytes);
    return digest.Value();
  }

 private:
  static constexpr size_t kStripe = 32;
  static constexpr std::uint64_t kFirstSeed = 0;
  static constexpr std::uint64_t kSecondSeed = 0x9E3779B97F4A7C15ull;
  static constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull;
  static constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
  static constexpr std::uint64_t kP3 = 0x165667B19E3779F9ull;
  static constexpr std::uint64_t kP4 = 0x85EBCA77C2B2AE63ull;
  static constexpr std::uint64_t kP5 = 0x27D4EB2F165667C5ull;

  static std::uint64_t Rotate(std::uint64_t value, int by) {
    return (value << by) | (value >> (64 - by));
  }
  // Little-endian on any machine, so that a digest means the same everywhere.
  static std::uint64_t Word(const unsigned char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
  }
  static std::uint64_t Round(std::uint64_t lane, std::uint64_t word) {
    return Rotate(lane + word * kP2, 31) * kP1;
  }
  static std::uint64_t Merge(std::uint64_t hash, std::uint64_t lane) {
    return (hash ^ Round(0, lane)) * kP1 + kP4;
  }

  void Stripe(const unsigned char* at) {
    for (size_t i = 0; i < 4; ++i) lane_[i] = Round(lane_[i], Word(at + 8 * i));
  }

  // The lanes, in `order`, and the tail folded into one value.
  std::uint64_t Finish(std::uint64_t seed, const size_t (&order)[4]) const {
    std::uint64_t hash = seed + kP5;
    if (size_ >= kStripe) {
      hash = seed + Rotate(lane_[order[0]], 1) + Rotate(lane_[order[1]], 7) +
             Rotate(lane_[order[2]], 12) + Rotate(lane_[order[3]], 18);
      for (size_t index : order) hash = Merge(hash, lane_[index]);
    }
    hash += size_;
    size_t at = 0;
    for (; at + 8 <= held_; at += 8)
      hash = Rotate(hash ^ Round(seed, Word(stripe_ + at)), 27) * kP1 + kP4;
    for (; at < held_; ++at) hash = Rotate(hash ^ (stripe_[at] * kP5), 11) * kP1;
    hash ^= hash >> 33;
    hash *= kP2;
    hash ^= hash >> 29;
    hash *= kP3;
    return hash ^ (hash >> 32);
  }

  std::uint64_t lane_[4];
  std::uint64_t size_ = 0;
  unsigned char stripe_[kStripe];
  size_t held_ = 0;
};

}  // namespace kvtplatform

#endif
