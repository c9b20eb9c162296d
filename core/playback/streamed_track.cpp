#include "core/playback/streamed_track.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/numeric.hpp"
#include "core/base/saturating_sub.hpp"
#include "core/base/thread_name.hpp"
#include "core/resample/playback_frames.hpp"
#include "core/resample/sinc_resampler.hpp"
#include "core/sync/invariant.hpp"

namespace mln::playback {

namespace {

using resample::kPlaybackChunkFrames;

// The resampler's output frame k stands for input frame k / ratio from the
// frame it started on, so a pass starts on a source frame that is a whole
// number of steps in: step_in source frames give exactly step_out output
// frames, and the pass's frames fall on the whole conversion's.
struct Conversion {
  pcm::SharedAudio source;
  std::uint64_t source_frames = 0;
  std::uint64_t step_in = 1;
  std::uint64_t step_out = 1;
  // Source frames a pass reads before its first block, so that block sees
  // the history it has in a whole conversion.
  std::uint64_t priming = 0;
  // Blocks playback may run ahead of a pass before the pass moves there.
  std::uint64_t lead_blocks = 1;
};

class Filler {
 public:
  Filler(Conversion conversion, std::shared_ptr<StreamedFrames> frames, resample::SincResampler resampler)
      : c_(std::move(conversion)), frames_(std::move(frames)), resampler_(std::move(resampler)) {
    in_left_.resize(kPlaybackChunkFrames);
    in_right_.resize(kPlaybackChunkFrames);
    out_left_.resize(resampler_.output_frames_max());
    out_right_.resize(resampler_.output_frames_max());
  }

  void run() {
    while (!stopped()) {
      const std::optional<std::uint64_t> next = next_block();
      if (!next) return;
      run_pass(*next);
    }
  }

 private:
  StreamedFrames& f() { return *frames_; }
  bool stopped() const { return frames_->stop.load(std::memory_order_relaxed); }

  // The first block not done from the wanted one on, else from the start.
  std::optional<std::uint64_t> next_block() const {
    const StreamedFrames& f = *frames_;
    if (f.block_count == 0) return std::nullopt;
    const std::uint64_t wanted = std::min(f.wanted_block.load(std::memory_order_relaxed), f.block_count - 1);
    for (std::uint64_t b = wanted; b < f.block_count; ++b) {
      if (!streamed_block_done(f, b)) return b;
    }
    for (std::uint64_t b = 0; b < wanted; ++b) {
      if (!streamed_block_done(f, b)) return b;
    }
    return std::nullopt;
  }

  // Playback wants a block this pass is not about to reach.
  bool wanted_elsewhere(std::uint64_t block) const {
    const StreamedFrames& f = *frames_;
    const std::uint64_t wanted = f.wanted_block.load(std::memory_order_relaxed);
    if (wanted >= f.block_count || streamed_block_done(f, wanted)) return false;
    return wanted < block || wanted > block + c_.lead_blocks;
  }

  void read_chunk(std::uint64_t first) {
    const pcm::AudioBuffer& source = c_.source.buffer();
    for (std::size_t i = 0; i < kPlaybackChunkFrames; ++i) {
      const std::uint64_t n = first + i;
      const resample::StereoFrame v = n < c_.source_frames ? resample::read_stereo_frame(source, n)
                                                           : resample::StereoFrame{};
      in_left_[i] = v.left;
      in_right_[i] = v.right;
    }
  }

  std::size_t process_chunk() {
    const std::span<const float> in[] = {in_left_, in_right_};
    const std::span<float> out[] = {out_left_, out_right_};
    auto produced = resampler_.process(in, out);
    // The chunk and the room are sized for this resampler.
    if (!produced) sync::invariant_failure("the track filler's resampler refused its chunk");
    return *produced;
  }

  // Converts from block `first` on, until the track's end, a block an
  // earlier pass did, or playback wanting another block.
  void run_pass(std::uint64_t first) {
    StreamedFrames& frames = f();
    const std::uint64_t first_frame = first * frames.block_frames;
    const auto first_in = static_cast<std::uint64_t>(wide_mul(first_frame, c_.step_in) / c_.step_out);
    const std::uint64_t steps = saturating_sub(first_in, c_.priming) / c_.step_in;
    std::uint64_t in_pos = steps * c_.step_in;
    std::uint64_t out_pos = steps * c_.step_out;
    resampler_.reset();

    std::uint64_t block = first;
    std::uint64_t chunks_past_end = 0;
    while (!stopped()) {
      read_chunk(in_pos);
      const std::size_t produced = process_chunk();
      for (std::size_t n = 0; n < produced; ++n) {
        const std::uint64_t k = out_pos + n;
        if (k < first_frame) continue;
        const std::uint64_t b = k / frames.block_frames;
        if (b != block) {
          mark_streamed_block(frames, block);
          block = b;
          if (streamed_block_done(frames, block)) return;
        }
        frames.left[k] = out_left_[n];
        frames.right[k] = out_right_[n];
        if (k + 1 == frames.frame_count) {
          mark_streamed_block(frames, block);
          return;
        }
      }
      out_pos += produced;
      in_pos += kPlaybackChunkFrames;
      // Two chunks of silence bring out every frame the resampler holds back.
      if (in_pos > c_.source_frames && ++chunks_past_end > 4) return finish_silent(std::max(out_pos, first_frame));
      if (wanted_elsewhere(block)) return;
    }
  }

  // Never reached with this resampler; silence keeps playback from waiting
  // on frames that will not come.
  void finish_silent(std::uint64_t from) {
    StreamedFrames& frames = f();
    for (std::uint64_t b = from / frames.block_frames; b < frames.block_count; ++b) {
      if (streamed_block_done(frames, b)) continue;
      const std::uint64_t end = std::min(frames.frame_count, (b + 1) * frames.block_frames);
      for (std::uint64_t k = std::max(from, b * frames.block_frames); k < end; ++k) {
        frames.left[k] = frames.right[k] = 0.0f;
      }
      mark_streamed_block(frames, b);
    }
  }

  Conversion c_;
  std::shared_ptr<StreamedFrames> frames_;
  resample::SincResampler resampler_;
  std::vector<float> in_left_, in_right_, out_left_, out_right_;
};

std::uint64_t priming_frames(double ratio) {
  // Four kernel lengths, wider when the conversion goes down.
  const double widen = std::max(1.0, 1.0 / ratio);
  return static_cast<std::uint64_t>(std::ceil(4.0 * static_cast<double>(resample::SincSettings::sinc_len) * widen));
}

}  // namespace

StreamFiller::~StreamFiller() {
  frames_->stop.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

void StreamFiller::adopt(std::thread thread) noexcept { thread_ = std::move(thread); }

std::expected<PlayerTrack, PlaybackError> stream_player_track(const pcm::SharedAudio& audio, std::uint32_t output_rate,
                                                              std::uint64_t start_frame) {
  const pcm::AudioBuffer& buffer = audio.buffer();
  if (auto ok = check_player_source(buffer); !ok) return std::unexpected(ok.error());
  output_rate = std::max<std::uint32_t>(output_rate, 1);
  const std::uint64_t source_frames = buffer.samples.size() / buffer.layout.channel_count();
  const uint128_t wide = (wide_mul(source_frames, output_rate) + buffer.sample_rate - 1) / buffer.sample_rate;
  if (wide > std::numeric_limits<std::uint64_t>::max() / 8) {
    return std::unexpected(PlaybackError::allocation_failed("streamed playback frames", UINT64_MAX));
  }
  const auto frame_count = static_cast<std::uint64_t>(wide);

  const double ratio = static_cast<double>(output_rate) / static_cast<double>(buffer.sample_rate);
  auto resampler = resample::SincResampler::create({.ratio = ratio, .chunk_frames = kPlaybackChunkFrames, .channels = 2});
  if (!resampler) return std::unexpected(PlaybackError::resample(resampler.error().message()));

  std::shared_ptr<StreamedFrames> frames = make_streamed_frames(frame_count, kStreamedBlockFrames);
  if (!frames) return std::unexpected(PlaybackError::allocation_failed("streamed playback frames", frame_count * 8));
  frames->wanted_block.store(std::min(start_frame, frame_count) / kStreamedBlockFrames, std::memory_order_relaxed);
  frames->source = audio;
  frames->source_reader = direct_reader_for(buffer);
  frames->source_step = 1.0 / ratio;

  const std::uint32_t common = std::gcd(buffer.sample_rate, output_rate);
  Conversion conversion{
      .source = audio,
      .source_frames = source_frames,
      .step_in = buffer.sample_rate / common,
      .step_out = output_rate / common,
      .priming = priming_frames(ratio),
      .lead_blocks = output_rate / kStreamedBlockFrames + 1,
  };
  auto owner = std::make_shared<StreamFiller>(frames);
  try {
    owner->adopt(std::thread([filler = Filler(std::move(conversion), frames, std::move(*resampler))]() mutable {
      (void)set_current_thread_name("playback track filler");  // naming is best effort
      filler.run();
    }));
  } catch (const std::system_error& e) {
    return std::unexpected(PlaybackError::stream(fmt::format("could not start the track filler: {}", e.what())));
  }
  return PlayerTrack(StreamedSource{std::move(frames), std::move(owner)});
}

void wait_until_streamed(const StreamedFrames& frames) {
  for (std::uint64_t b = 0; b < frames.block_count;) {
    if (streamed_block_done(frames, b)) {
      ++b;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

}  // namespace mln::playback
