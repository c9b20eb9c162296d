#include "core/resample/sinc_resampler.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/base/int128.hpp"
#include "core/base/saturating_sub.hpp"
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

// Every dot product runs in 16 partial sums: lane j accumulates the taps i
// with i % 16 == j in ascending order, and the lanes are summed in a fixed
// tree, so the plain and the AVX2 build give bit-identical results.
static_assert(kTaps % 16 == 0);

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
  double index;         // read position relative to the chunk's first frame
  double step;          // input frames per output frame
  double end;           // emit while index < end
  std::int64_t limit;   // and while every read stays below this chunk frame
  std::size_t channels;
  std::size_t capacity;       // output frames each channel has room for
  const float* const* input;  // per channel, chunk frame `origin`
  std::int64_t origin;
  const float* heads;  // when set, reads before chunk frame 0 come from here
  float* const* output;  // per channel, where output frame 0 goes
  std::size_t output_stride;
  std::size_t produced;  // output frames written so far
};

namespace {

// Eight lanes as one value: one AVX register, or two SSE registers in the
// plain build. Either way each lane sees the same operations in the same
// order, so both builds give bit-identical results.
typedef float Lanes8 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void load8(Lanes8& v, const float* p) noexcept { std::memcpy(&v, p, sizeof v); }

// Lanes j and j + 8 of a 16-lane partial sum, then a fixed tree.
[[gnu::always_inline]] inline float finish(const Lanes8& lo, const Lanes8& hi) noexcept {
  const Lanes8 h = lo + hi;
  return ((h[0] + h[1]) + (h[2] + h[3])) + ((h[4] + h[5]) + (h[6] + h[7]));
}

// Dot products of one kernel row with one or two channels' input, in 16
// partial sums each. With `Blend`, the row is the linear blend
// k0 + frac x (k1 - k0) of two neighbouring phases, formed tap by tap
// (blending the kernel and blending the two dot products agree up to float
// rounding; this way every input tap is loaded once). The accumulators are
// named, not arrays, so they stay in registers.
template <bool Blend, bool Stereo>
[[gnu::always_inline]] inline void dot_rows(const float* k0, const float* k1, float frac, const float* x0,
                                            const float* x1, float* out) noexcept {
  Lanes8 l0 = {}, l1 = {}, r0 = {}, r1 = {};
  const Lanes8 f = {frac, frac, frac, frac, frac, frac, frac, frac};
  for (std::size_t i = 0; i < kTaps; i += 16) {
    Lanes8 ka, kb, v;
    load8(ka, k0 + i);
    load8(kb, k0 + i + 8);
    if constexpr (Blend) {
      load8(v, k1 + i);
      ka = ka + f * (v - ka);
      load8(v, k1 + i + 8);
      kb = kb + f * (v - kb);
    }
    load8(v, x0 + i);
    l0 += ka * v;
    load8(v, x0 + i + 8);
    l1 += kb * v;
    if constexpr (Stereo) {
      load8(v, x1 + i);
      r0 += ka * v;
      load8(v, x1 + i + 8);
      r1 += kb * v;
    }
  }
  out[0] = finish(l0, l1);
  if constexpr (Stereo) out[1] = finish(r0, r1);
}

// One frame of one or two channels at one read position. The last phase
// blends with phase 0 of the next input frame, a row one frame further on:
// that rare case blends the two dot products instead.
template <bool Stereo>
[[gnu::always_inline]] inline void interpolate(const SincTable& table, std::size_t phase, float frac,
                                               const float* x0, const float* x1, float* out) noexcept {
  const float* k0 = table.row(phase);
  if (frac == 0.0f) {
    dot_rows<false, Stereo>(k0, k0, frac, x0, x1, out);
  } else if (phase + 1 < kPhases) {
    dot_rows<true, Stereo>(k0, table.row(phase + 1), frac, x0, x1, out);
  } else {
    float p1[2];
    dot_rows<false, Stereo>(k0, k0, frac, x0, x1, out);
    dot_rows<false, Stereo>(table.row(0), table.row(0), frac, x0 + 1, Stereo ? x1 + 1 : x1, p1);
    out[0] = out[0] + frac * (p1[0] - out[0]);
    if constexpr (Stereo) out[1] = out[1] + frac * (p1[1] - out[1]);
  }
}

}  // namespace

// The ifunc resolver of a multiversioned function runs before a sanitizer's
// runtime is up, and an instrumented resolver crashes there: sanitizer
// builds keep the one default version.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MLN_EMIT_FRAMES_VERSIONS
#else
#define MLN_EMIT_FRAMES_VERSIONS __attribute__((target_clones("avx2", "default")))
#endif

// Emits frames until the read position reaches `end`, a read would pass
// `limit`, or the output is full; job.index and job.produced follow.
MLN_EMIT_FRAMES_VERSIONS
void emit_frames(EmitJob& job) noexcept {
  std::size_t n = job.produced;
  double idx = job.index;
  const double scale = static_cast<double>(kPhases);
  const std::size_t stride = job.output_stride;
  while (idx < job.end && n < job.capacity) {
    const double next = idx + job.step;
    const double scaled = next * scale;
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
    // Reads cover start ..= start + sinc_len (the last phase blends with the
    // next frame).
    if (start + static_cast<std::int64_t>(kTaps) + 1 > job.limit) break;
    idx = next;
    auto source = [&](std::size_t ch) -> const float* {
      if (job.heads != nullptr && start < 0) {
        return job.heads + ch * kHeadStride + static_cast<std::ptrdiff_t>(kHistory) + start;
      }
      return job.input[ch] + (start - job.origin);
    };
    const auto row = static_cast<std::size_t>(phase);

    // Channels in pairs share the kernel loads.
    std::size_t ch = 0;
    for (; ch + 2 <= job.channels; ch += 2) {
      float v[2];
      interpolate<true>(*job.table, row, frac, source(ch), source(ch + 1), v);
      job.output[ch][n * stride] = v[0];
      job.output[ch + 1][n * stride] = v[1];
    }
    for (; ch < job.channels; ++ch) {
      float v[1];
      interpolate<false>(*job.table, row, frac, source(ch), nullptr, v);
      job.output[ch][n * stride] = v[0];
    }
    ++n;
  }
  job.index = idx;
  job.produced = n;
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
      heads_(channels * kHeadStride, 0.0f),
      in_ptrs_(channels),
      out_ptrs_(channels) {}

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

  for (std::size_t ch = 0; ch < channels_; ++ch) {
    in_ptrs_[ch] = input[ch].data();
    out_ptrs_[ch] = output[ch].data();
  }
  detail::EmitJob job{
      .table = table_.get(),
      .index = last_index_,
      .step = step,
      .end = end,
      .limit = std::numeric_limits<std::int64_t>::max(),
      .channels = channels_,
      .capacity = needed_out,
      .input = in_ptrs_.data(),
      .origin = 0,
      .heads = heads_.data(),
      .output = out_ptrs_.data(),
      .output_stride = 1,
      .produced = 0,
  };
  detail::emit_frames(job);
  const std::size_t produced = job.produced;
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

namespace mln::resample {

Result<std::size_t, TextError> SincResampler::process_strided(const StridedInput& input,
                                                              std::span<float> interleaved) {
  if (input.frames > chunk_) {
    return text_error(fmt::format("sinc resampler got {} input frames for a chunk of {}", input.frames, chunk_));
  }
  if (input.frames > 0) {
    const uint128_t last = static_cast<uint128_t>(channels_ - 1) * input.channel_step +
                           static_cast<uint128_t>(input.frames - 1) * input.frame_step;
    if (last >= input.samples.size()) {
      return text_error(fmt::format("sinc resampler input of {} samples is shorter than its {} frames",
                                    input.samples.size(), input.frames));
    }
  }
  const std::size_t needed_out = output_frames_next();
  if (static_cast<uint128_t>(needed_out) * channels_ > interleaved.size()) {
    return text_error(fmt::format("sinc resampler has room for {} output samples, {} frames of {} channels needed",
                                  interleaved.size(), needed_out, channels_));
  }

  const double step = 1.0 / ratio_;
  const double end = static_cast<double>(chunk_) - static_cast<double>(kTaps + 1) - std::ceil(step);

  // Window w covers chunk frames [w x kWindow - kHistory, (w + 1) x kWindow):
  // the first starts with the history, each later one with the last
  // kHistory frames of the one before, which the next reads may still need.
  constexpr std::size_t kWindow = 16384;
  constexpr std::size_t kStride = kHistory + kWindow;
  std::vector<float> window(channels_ * kStride);
  auto sample = [&](std::size_t ch, std::size_t f) {
    return f < input.frames ? input.samples[ch * input.channel_step + f * input.frame_step] : 0.0f;
  };
  std::size_t window_start = 0;
  auto fill = [&]() {
    for (std::size_t ch = 0; ch < channels_; ++ch) {
      float* w = window.data() + ch * kStride;
      if (window_start == 0) {
        std::copy_n(heads_.data() + ch * kHeadStride, kHistory, w);
      } else {
        std::copy_n(w + kWindow, kHistory, w);
      }
      const std::size_t real = std::min(kWindow, saturating_sub(input.frames, window_start));
      const float* src = input.samples.data() + ch * input.channel_step + window_start * input.frame_step;
      for (std::size_t i = 0; i < real; ++i) w[kHistory + i] = src[i * input.frame_step];
      std::fill(w + kHistory + real, w + kStride, 0.0f);
    }
  };

  for (std::size_t ch = 0; ch < channels_; ++ch) {
    in_ptrs_[ch] = window.data() + ch * kStride;
    out_ptrs_[ch] = interleaved.data() + ch;
  }
  detail::EmitJob job{
      .table = table_.get(),
      .index = last_index_,
      .step = step,
      .end = end,
      .limit = 0,
      .channels = channels_,
      .capacity = needed_out,
      .input = in_ptrs_.data(),
      .origin = 0,
      .heads = nullptr,
      .output = out_ptrs_.data(),
      .output_stride = channels_,
      .produced = 0,
  };
  // Reads never pass the chunk's end (see process()), so the windows end there.
  while (true) {
    fill();
    job.origin = static_cast<std::int64_t>(window_start) - static_cast<std::int64_t>(kHistory);
    job.limit = static_cast<std::int64_t>(window_start + kWindow);
    detail::emit_frames(job);
    if (!(job.index < end)) break;
    if (job.produced == needed_out || window_start >= chunk_) {
      return text_error(fmt::format("sinc resampler output exceeded {} frames", needed_out));
    }
    window_start += kWindow;
  }
  last_index_ = job.index - static_cast<double>(chunk_);

  // Keep the last kHistory frames of history + chunk.
  for (std::size_t ch = 0; ch < channels_; ++ch) {
    float* history = heads_.data() + ch * kHeadStride;
    float kept[kHistory];
    for (std::size_t k = 0; k < kHistory; ++k) {
      const auto g = static_cast<std::int64_t>(chunk_) - static_cast<std::int64_t>(kHistory) +
                     static_cast<std::int64_t>(k);
      kept[k] = g >= 0 ? sample(ch, static_cast<std::size_t>(g)) : history[kHistory + g];
    }
    std::copy_n(kept, kHistory, history);
  }
  return job.produced;
}

}  // namespace mln::resample
