#pragma once
// A track whose source has another rate than the output, converted while it
// plays. Converting a long recording whole before the first sound takes
// seconds (half a minute of resampling for a 30-minute track at 48 kHz);
// here a filler thread converts it block by block, from the block playback
// wants first, so sound starts at once and a seek waits only for its own
// blocks. Where the frames under the playhead are not converted yet (a
// filler starved on a busy machine), the source plays as it is, read with
// linear interpolation, and the renderer counts those frames.
//
// A pass that starts at the source's first frame gives exactly the frames
// of prepare_player_track; a pass that starts later primes the resampler on
// the frames before its first block, so its frames match the whole
// conversion to rounding.
//
// Thread: the filler runs on its own thread "playback track filler".

#include <cstdint>
#include <expected>
#include <memory>
#include <thread>
#include <utility>

#include "core/pcm/shared_audio.hpp"
#include "core/playback/playback_error.hpp"
#include "core/playback/player_track.hpp"

namespace mln::playback {

// Output frames per block of a streamed track.
inline constexpr std::uint64_t kStreamedBlockFrames = 4096;

// Owns the filler thread: the last owner stops and joins it, which takes at
// most one resampler chunk.
class StreamFiller {
 public:
  explicit StreamFiller(std::shared_ptr<StreamedFrames> frames) noexcept : frames_(std::move(frames)) {}
  StreamFiller(const StreamFiller&) = delete;
  StreamFiller& operator=(const StreamFiller&) = delete;
  ~StreamFiller();

  void adopt(std::thread thread) noexcept;

 private:
  std::shared_ptr<StreamedFrames> frames_;
  std::thread thread_;
};

// A track over `audio` at `output_rate` (which differs from the source's
// rate) whose frames a new filler thread converts, starting at the block
// under `start_frame` (an output frame). Returns at once; fails on a source
// check, a short memory or a thread that cannot start.
// Thread: worker. Realtime-safe: no.
std::expected<PlayerTrack, PlaybackError> stream_player_track(const pcm::SharedAudio& audio, std::uint32_t output_rate,
                                                              std::uint64_t start_frame = 0);

// Waits until every block is converted; for tests and tools.
// Thread: any but the audio thread. Realtime-safe: no.
void wait_until_streamed(const StreamedFrames& frames);

}  // namespace mln::playback
