#pragma once
// The audio targets' limits. The program's restrict nothing; here the
// decoded length is held to 30 s and 2^23 samples, so that the 1 s CPU and
// 512 MB limits of a run flag work and memory the output does not explain:
// a 2 KiB tracker module renders minutes of music, a megabyte of FLAC
// silence hours, and both are decoded as they should be.

#include "core/codec/decode_limits.hpp"

namespace mln::fuzz {

inline codec::DecodeLimits fuzz_decode_limits() {
  codec::DecodeLimits limits = codec::unlimited_decode_limits();
  limits.max_duration_seconds = 30;
  limits.max_samples = std::uint64_t{1} << 23;
  return limits;
}

}  // namespace mln::fuzz
