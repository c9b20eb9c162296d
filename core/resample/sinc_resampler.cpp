#include "core/resample/sinc_resampler.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/resample/detail/sinc_table.hpp"

namespace mln::resample {

namespace {

constexpr std::size_t kTaps = SincSettings::sinc_len;
constexpr std::size_t kPhases = SincSettings::oversampling;
// Frames kept from earlier calls. A call starts at a read position no lower
// than end - chunk (see process()), so its reads begin at most sinc_len + 2
// frames before the chunk's start.
constexpr std::size_t kHistory = 2 * kTaps;
// Frames of the current chunk copied behind the history: a read that starts
// before the chunk ends at most sinc_len frames into it.
constexpr std::size_t kHeadChunk = kTaps + 1;
constexpr std::size_t kHeadStride = kHistory + kHeadChunk;

// Partial sums per dot product. Each lane accumulates the taps i with
// i % kLanes == lane in ascending order and the lanes are summed in a fixed
// tree, so the plain and the AVX2 build give bit-identical results.
constexpr std::size_t kLanes = 8;
static_assert(kTaps % kLanes == 0);

inline float lane_sum(const float* a) noexcept {
  return ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7]));
}

std::size_t saturating_frames(double v) noexcept {
  if (!(v >= 0.0)) return 0;
  if (v >= 18446744073709551615.0) return static_cast<std::size_t>(-1);
  return static_cast<std::size_t>(v);
}

}  // namespace

namespace detail {

// Everything one call's output loop needs; kept in one struct so the loop can
// be compiled once per instruction set.
struct EmitJob {
  const SincTable* table;
  double index;     // read position relative to the chunk's first frame
  double step;      // input frames per output frame
  double end;       // emit while index < end
  std::size_t channels;
  std::size_t capacity;  // output frames each channel has room for
  const std::span<const float>* input;
  const std::span<float>* output;
  const float* heads;
};

// Returns the frames written; job.index ends past `end`.
__attribute__((target_clones("avx2", "default")))
std::size_t emit_frames(EmitJob& job) noexcept {
  std::size_t n = 0;
  double idx = job.index;
  const double scale = static_cast<double>(kPhases);
  while (idx < job.end && n < job.capacity) {
    idx += job.step;
    const double scaled = idx * scale;
    const double floored = std::floor(scaled);
    const float frac = static_cast<float>(scaled - floored);
    const auto position = static_cast<std::int64_t>(floored);
    // Floor division: the position may lie before the chunk.
    std::int64_t start = position / static_cast<std::int64_t>(kPhases);
    std::int64_t phase = position - start * static_cast<std::int64_t>(kPhases);
    if (phase < 0) {
      phase += static_cast<std::int64_t>(kPhases);
      start -= 1;
    }
    // The second point is the next sub-position, which for the last phase is
    // phase 0 of the next input frame.
    const float* k0 = job.table->row(static_cast<std::size_t>(phase));
    const bool wraps = static_cast<std::size_t>(phase) + 1 == kPhases;
    const float* k1 = job.table->row(wraps ? 0 : static_cast<std::size_t>(phase) + 1);
    const std::int64_t shift = wraps ? 1 : 0;

    auto source = [&](std::size_t ch) -> const float* {
      if (start < 0) {
        return job.heads + ch * kHeadStride + static_cast<std::ptrdiff_t>(kHistory) + start;
      }
      return job.input[ch].data() + start;
    };

    std::size_t ch = 0;
    for (; ch + 2 <= job.channels; ch += 2) {
      const float* l = source(ch);
      const float* r = source(ch + 1);
      float l0[kLanes] = {}, l1[kLanes] = {}, r0[kLanes] = {}, r1[kLanes] = {};
      for (std::size_t i = 0; i < kTaps; i += kLanes) {
        for (std::size_t j = 0; j < kLanes; ++j) {
          l0[j] += k0[i + j] * l[i + j];
          l1[j] += k1[i + j] * l[i + j + shift];
          r0[j] += k0[i + j] * r[i + j];
          r1[j] += k1[i + j] * r[i + j + shift];
        }
      }
      const float pl0 = lane_sum(l0), pl1 = lane_sum(l1);
      const float pr0 = lane_sum(r0), pr1 = lane_sum(r1);
      job.output[ch][n] = pl0 + frac * (pl1 - pl0);
      job.output[ch + 1][n] = pr0 + frac * (pr1 - pr0);
    }
    for (; ch < job.channels; ++ch) {
      const float* x = source(ch);
      float a0[kLanes] = {}, a1[kLanes] = {};
      for (std::size_t i = 0; i < kTaps; i += kLanes) {
        for (std::size_t j = 0; j < kLanes; ++j) {
          a0[j] += k0[i + j] * x[i + j];
          a1[j] += k1[i + j] * x[i + j + shift];
        }
      }
      const float p0 = lane_sum(a0), p1 = lane_sum(a1);
      job.output[ch][n] = p0 + frac * (p1 - p0);
    }
    ++n;
  }
  job.index = idx;
  return n;
}

}  // namespace detail

SincResampler::SincResampler(double ratio, std::size_t chunk, std::size_t channels)
    : ratio_(ratio),
      chunk_(chunk),
      channels_(channels),
      last_index_(-static_cast<double>(kTaps / 2)),
      table_(std::make_unique<const detail::SincTable>(
          kTaps, kPhases,
          ratio < 1.0 ? static_cast<double>(static_cast<float>(ratio) * SincSettings::cutoff)
                      : static_cast<double>(SincSettings::cutoff))),
      heads_(channels * kHeadStride, 0.0f) {}

SincResampler::SincResampler(SincResampler&&) noexcept = default;
SincResampler& SincResampler::operator=(SincResampler&&) noexcept = default;
SincResampler::~SincResampler() = default;

Result<SincResampler, TextError> SincResampler::create(const SincResamplerSpec& spec) {
  if (!std::isfinite(spec.ratio) || !(spec.ratio > 0.0) || !std::isfinite(1.0 / spec.ratio)) {
    return text_error(fmt::format("sinc resampler ratio {} is not finite and positive", spec.ratio));
  }
  if (spec.chunk_frames == 0) return text_error("sinc resampler chunk must hold at least one frame");
  if (spec.channels == 0) return text_error("sinc resampler needs at least one channel");
  return SincResampler(spec.ratio, spec.chunk_frames, spec.channels);
}

std::size_t SincResampler::output_frames_next() const noexcept {
  return saturating_frames(static_cast<double>(chunk_) * ratio_ + 10.0);
}

std::size_t SincResampler::output_frames_max() const noexcept {
  return saturating_frames(static_cast<double>(chunk_) * ratio_ * SincSettings::max_relative_ratio +
                           10.0);
}

void SincResampler::reset() noexcept {
  last_index_ = -static_cast<double>(kTaps / 2);
  std::fill(heads_.begin(), heads_.end(), 0.0f);
}

Result<std::size_t, TextError> SincResampler::process(std::span<const std::span<const float>> input,
                                                      std::span<const std::span<float>> output) {
  if (input.size() != channels_ || output.size() != channels_) {
    return text_error(fmt::format("sinc resampler has {} channels, got {} input and {} output",
                                  channels_, input.size(), output.size()));
  }
  const std::size_t needed_out = output_frames_next();
  for (std::size_t ch = 0; ch < channels_; ++ch) {
    if (input[ch].size() < chunk_) {
      return text_error(fmt::format("sinc resampler channel {} holds {} input frames, {} needed", ch,
                                    input[ch].size(), chunk_));
    }
    if (output[ch].size() < needed_out) {
      return text_error(fmt::format("sinc resampler channel {} has room for {} output frames, {} needed",
                                    ch, output[ch].size(), needed_out));
    }
  }

  const double step = 1.0 / ratio_;
  // Frames the filter still needs after the last emitted position: one full
  // sinc plus the next interpolation point plus one step.
  const double end = static_cast<double>(chunk_) - static_cast<double>(kTaps + 1) - std::ceil(step);

  // The start of the chunk goes behind the history for reads straddling it.
  const std::size_t head_frames = std::min(chunk_, kHeadChunk);
  for (std::size_t ch = 0; ch < channels_; ++ch) {
    float* head = heads_.data() + ch * kHeadStride + kHistory;
    std::copy_n(input[ch].data(), head_frames, head);
  }

  detail::EmitJob job{
      .table = table_.get(),
      .index = last_index_,
      .step = step,
      .end = end,
      .channels = channels_,
      .capacity = needed_out,
      .input = input.data(),
      .output = output.data(),
      .heads = heads_.data(),
  };
  const std::size_t produced = detail::emit_frames(job);
  if (job.index < end) {
    // The room check above bounds every call's output; stopping short would
    // leave the read position behind the history.
    return text_error(fmt::format("sinc resampler output exceeded {} frames", needed_out));
  }
  last_index_ = job.index - static_cast<double>(chunk_);

  // Keep the last kHistory frames of history + chunk.
  for (std::size_t ch = 0; ch < channels_; ++ch) {
    float* history = heads_.data() + ch * kHeadStride;
    const float* in = input[ch].data();
    if (chunk_ >= kHistory) {
      std::copy_n(in + chunk_ - kHistory, kHistory, history);
    } else {
      std::memmove(history, history + chunk_, (kHistory - chunk_) * sizeof(float));
      std::copy_n(in, chunk_, history + kHistory - chunk_);
    }
  }
  return produced;
}

}  // namespace mln::resample
