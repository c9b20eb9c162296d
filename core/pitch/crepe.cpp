// CREPE sessions and runs.

#include "core/pitch/crepe.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "core/base/cpu_count.hpp"
#include "core/base/int128.hpp"
#include "core/base/saturating_sub.hpp"
#include "core/pitch/detail/model_session.hpp"
#include "core/pitch/detail/mono_audio.hpp"

namespace mln::pitch {

namespace {

constexpr std::string_view kInputName = "frames";
constexpr std::string_view kOutputName = "probabilities";
// Distance from a frame's centre to its first sample, used both for the loudness gate and for
// cutting the model's input.
constexpr std::uint64_t kHalfFrame = kCrepeFrameLength / 2;
constexpr int kThreadCap = 8;

std::unexpected<PitchError> failed(std::string text) {
  return std::unexpected(PitchError::analysis_failed(std::move(text)));
}

// A batch of zero would make run_crepe advance by nothing per round and loop forever. Both loaders
// check this before binding a runtime, so a bad argument has no effect on the process.
Result<void, PitchError> check_batch_size(std::uint64_t batch_size) {
  if (batch_size == 0) return failed("CREPE batch size must be greater than zero");
  return {};
}

Result<CrepeSession, PitchError> build_crepe_session(const std::filesystem::path& model_path,
                                                     std::uint64_t batch_size) {
  auto session = detail::build_model_session(model_path, detail::intra_op_threads(affinity_cpu_count(), kThreadCap));
  if (!session) return std::unexpected(std::move(session.error()));
  return CrepeSession(std::move(*session), batch_size);
}

// RMS of the samples within half a frame of the centre, inside the audio.
float window_rms(std::span<const float> samples, std::uint64_t centre) {
  // Stops at 0 instead of wrapping below it: centre 0 measures samples 0 to 511 at most.
  const std::uint64_t first = saturating_sub(centre, kHalfFrame);
  const std::uint64_t last = std::min<std::uint64_t>(centre + kHalfFrame, samples.size());
  // An empty range would otherwise divide by zero.
  if (first >= last) return 0.0f;
  double sum = 0.0;
  for (std::uint64_t i = first; i < last; ++i) {
    const double s = samples[static_cast<std::size_t>(i)];
    sum += s * s;
  }
  // Divides by the number of samples really inside the audio, so the zero padding around the start
  // and end doesn't lower the level there.
  return static_cast<float>(std::sqrt(sum / static_cast<double>(last - first)));
}

// Frame j of the batch: samples c-512 .. c+511 around c = position x 160,
// zero outside the audio.
void build_crepe_frames(std::span<const float> samples, std::span<const std::uint64_t> positions,
                        std::span<float> frames) {
  // The input buffer is reused between batches, so samples of an earlier batch must be cleared
  // where a frame reaches outside the audio.
  std::fill(frames.begin(), frames.end(), 0.0f);
  for (std::size_t j = 0; j < positions.size(); ++j) {
    const uint128_t centre = static_cast<uint128_t>(positions[j]) * kCrepeHop;
    float* out = frames.data() + j * kCrepeFrameLength;
    for (std::uint64_t i = 0; i < kCrepeFrameLength; ++i) {
      const uint128_t at = centre + i;  // sample index + 512
      // Comparing the shifted index avoids a negative sample number in unsigned arithmetic. With
      // its centre at 160, a frame skips i = 0 to 351 and puts sample 0 at out[352].
      if (at < kHalfFrame) continue;
      const uint128_t sample = at - kHalfFrame;
      // Sample numbers rise with i, so nothing later in this frame can lie inside the audio, and
      // the rest stays zero.
      if (sample >= samples.size()) break;
      out[i] = samples[static_cast<std::size_t>(sample)];
    }
  }
}

}  // namespace

Result<CrepeActivations, PitchError> make_crepe_activations(std::vector<float> probabilities) {
  if (probabilities.size() % kCrepeBins != 0) {
    return failed(fmt::format("CREPE output contains {} values, which is not divisible by {} pitch bins",
                              probabilities.size(), kCrepeBins));
  }
  return CrepeActivations{.probabilities = std::move(probabilities)};
}

Result<CrepeSession, PitchError> load_crepe(const std::filesystem::path& model_path, std::uint64_t batch_size) {
  if (auto ok = check_batch_size(batch_size); !ok) return std::unexpected(ok.error());
  if (auto bound = discover_runtime_near_model(model_path); !bound) return std::unexpected(bound.error());
  return build_crepe_session(model_path, batch_size);
}

Result<CrepeSession, PitchError> load_crepe_with_runtime(const std::filesystem::path& model_path,
                                                         std::uint64_t batch_size,
                                                         const onnx::ExactRuntimeLibrary& runtime) {
  if (auto ok = check_batch_size(batch_size); !ok) return std::unexpected(ok.error());
  if (auto bound = detail::bind_runtime(runtime); !bound) return std::unexpected(bound.error());
  return build_crepe_session(model_path, batch_size);
}

Result<CrepeActivations, PitchError> run_crepe(CrepeSession& session, const pcm::AudioBuffer& audio,
                                               std::optional<std::span<const std::uint8_t>> mask, float gate,
                                               const cancel::CancellationToken& cancellation,
                                               const ProgressCallback& progress) {
  const auto report = [&](float fraction) {
    if (progress) progress(fraction);
  };
  const auto stop = [] { return std::unexpected(PitchError::cancelled()); };
  if (cancellation.is_cancelled()) return stop();
  auto prepared = detail::prepare_mono_audio(audio, kCrepeSampleRate);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  const std::vector<float>& samples = *prepared;
  if (samples.empty()) return CrepeActivations{};

  // One frame per 160 samples plus the one centred on sample 0: 16000 samples give 101 frames, the
  // last centred on the very end.
  const std::uint64_t frames = samples.size() / kCrepeHop + 1;
  // A stride of 0 would keep the loops over p from advancing.
  const std::uint64_t stride = std::max<std::uint64_t>(session.frame_stride(), 1);
  // First frames of the stride groups that go to the model, in ascending order.
  std::vector<std::uint64_t> kept;
  for (std::uint64_t p = 0; p < frames; p += stride) {
    const std::uint64_t end = std::min(p + stride, frames);
    bool wanted = !mask.has_value();
    // One non-zero mask entry is enough to want the whole group, and frames past the end of the
    // mask count as unset. With stride 4, a mark on frame 10 alone selects group 8..11, which the
    // model sees only at frame 8.
    for (std::uint64_t f = p; !wanted && f < end && f < mask->size(); ++f) wanted = (*mask)[f] != 0;
    if (!wanted) continue;
    // Written as a negated >= so that a NaN level is skipped too; a plain < would let it through.
    // A gate of 0 or less turns the test off, and the level is measured only at the group's first
    // frame.
    if (gate > 0.0f && !(window_rms(samples, p * kCrepeHop) >= gate)) continue;
    kept.push_back(p);
  }

  // Covers the whole audio from the start, so frames skipped by mask or gate keep rows of zeros
  // and the row number remains the frame number.
  std::vector<float> result(static_cast<std::size_t>(frames * kCrepeBins), 0.0f);
  if (kept.empty()) {
    report(1.0f);
    return make_crepe_activations(std::move(result));
  }

  {
    // Lives only in this block, so it is gone before the final progress call.
    auto run = detail::TerminableRun::start(cancellation);
    if (!run) return std::unexpected(std::move(run.error()));
    const std::uint64_t batch = session.batch_size();
    // Sized for the largest batch that will really occur: 10 kept frames need room for 10 even
    // when the batch size is larger.
    std::vector<float> input(static_cast<std::size_t>(std::min<std::uint64_t>(batch, kept.size()) * kCrepeFrameLength));
    for (std::uint64_t first = 0; first < kept.size();) {
      if (cancellation.is_cancelled()) return stop();
      // The last batch may be shorter, and the tensor's shape follows k: 70 kept frames with a
      // batch size of 32 run as 32, 32 and 6.
      const std::uint64_t k = std::min<std::uint64_t>(batch, kept.size() - first);
      const std::span<const std::uint64_t> positions(kept.data() + first, k);
      const std::span<float> frames_in(input.data(), k * kCrepeFrameLength);
      build_crepe_frames(samples, positions, frames_in);
      const std::array<std::int64_t, 2> shape{static_cast<std::int64_t>(k), static_cast<std::int64_t>(kCrepeFrameLength)};
      auto tensor = onnx::Value::borrow_floats(frames_in, shape);
      if (!tensor) return failed(tensor.error().text);
      const std::array<onnx::NamedInput, 1> inputs{onnx::NamedInput{kInputName, &*tensor}};
      auto outputs = session.session().run(run->options(), inputs);
      if (!outputs) {
        // A run stopped by cancellation also arrives as an error, so the token decides which of
        // the two is reported.
        if (cancellation.is_cancelled()) return stop();
        return failed(outputs.error().text);
      }
      if (cancellation.is_cancelled()) return stop();

      const onnx::Value* value = outputs->find(kOutputName);
      if (value == nullptr) return failed(fmt::format("CREPE output {} is missing", kOutputName));
      auto out = value->float_tensor();
      if (!out) return failed(out.error().text);
      std::vector<std::int64_t> dims = out->shape;
      // Raises negative dimensions to 0 before the unsigned casts. As k is at least 1, they then
      // fail the comparison, and the message shows them as 0.
      for (std::int64_t& d : dims) d = std::max<std::int64_t>(d, 0);
      if (dims.size() != 2 || static_cast<std::uint64_t>(dims[0]) != k ||
          static_cast<std::uint64_t>(dims[1]) != kCrepeBins) {
        return failed(fmt::format("CREPE output {} has shape {}, expected [{}, {}]", kOutputName,
                                  detail::shape_text(dims), k, kCrepeBins));
      }
      // The row pointers below rely on this count, which is checked apart from the shape.
      if (out->data.size() != k * kCrepeBins) {
        return failed(fmt::format("CREPE output {} contains {} values, expected {}", kOutputName, out->data.size(),
                                  k * kCrepeBins));
      }
      for (std::uint64_t j = 0; j < k; ++j) {
        const float* row = out->data.data() + j * kCrepeBins;
        const std::uint64_t p = positions[j];
        // Repeats the one computed row over its whole group, cut off at the last frame. With 10
        // frames and stride 4, position 8 fills only frames 8 and 9.
        for (std::uint64_t f = p; f < std::min(p + stride, frames); ++f) {
          std::copy_n(row, kCrepeBins, result.begin() + static_cast<std::ptrdiff_t>(f * kCrepeBins));
        }
      }
      first += k;
      // Measured in kept frames, so audio skipped by mask or gate doesn't hold the fraction back.
      report(std::min(1.0f, static_cast<float>(first) / static_cast<float>(kept.size())));
    }
  }
  // The progress callback may itself have led to a cancellation after the last batch, and this
  // still turns it into Cancelled.
  if (cancellation.is_cancelled()) return stop();
  report(1.0f);
  return make_crepe_activations(std::move(result));
}

}  // namespace mln::pitch
