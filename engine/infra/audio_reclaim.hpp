#pragma once
// Freeing a track of several hundred MB takes tens of ms, too long for a
// frame. The UI thread hands a replaced handle here instead; one background
// thread drops it. A handle others still share just loses one reference.
//
// Thread: any. Realtime-safe: no.

#include <cstdint>

#include "core/pcm/shared_audio.hpp"

namespace mln::infra {

// Drops `audio` on the reclaim thread. Small buffers, and every buffer when
// that thread cannot start, are dropped here at once.
void reclaim_off_thread(pcm::SharedAudio audio);

// Blocks until every handle handed over so far has been dropped (for tests).
void wait_for_reclaim();

// Buffers at least this large in samples go to the reclaim thread (4 MB).
inline constexpr std::uint64_t kReclaimOffThreadSamples = 1u << 20;

}  // namespace mln::infra
