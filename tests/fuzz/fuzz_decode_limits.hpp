#pragma once
// The audio targets' limits. The program's follow the machine's memory
// (engine/infra/decode_audio.hpp); here the decoded length is held to 5 s
// and 2^21 samples, so that the 1 s CPU and 512 MB limits of a run flag
// work and memory the output does not explain: a 2 KiB tracker module
// renders minutes of music (one of 20 s took 1.3 s of CPU under ASan, in
// the module renderer), a megabyte of FLAC silence hours, and both are
// decoded as they should be. A header that claims more than the limits is
// counted against them first, keeping no samples.

#include "core/codec/decode_limits.hpp"

namespace mln::fuzz {

inline codec::DecodeLimits fuzz_decode_limits() {
  codec::DecodeLimits limits = codec::unlimited_decode_limits();
  limits.max_duration_seconds = 5;
  limits.max_samples = std::uint64_t{1} << 21;
  return limits;
}

}  // namespace mln::fuzz
