/*
 * Turns a signal into windowed magnitude spectra, frame by frame. new_stft_plan pairs a Hann
 * window with a real FFT of the same length, and the other steps rely on those lengths matching.
 * for_each_stft_frame cuts each frame, passes it through transform_frame and hands the result to a
 * visitor, reusing its buffers; stft_magnitudes is that walk with a visitor that collects copies.
 * Errors from the FFT are returned as StftError, while a cancellation exception from the forward
 * transform passes straight through.
 */
#include "core/fft/stft_spectrum.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace mln::fft {

std::string StftError::message() const {
  switch (kind_) {
    case Kind::ZeroFrameSize:
      return "STFT frame size must be nonzero";
    case Kind::InputLimitExceedsPlan:
      return fmt::format("STFT input limit {} exceeds planned frame size {}", requested_, planned_);
    case Kind::Transform:
      return fmt::format("FFT failed: {}", text_);
  }
  // Reached only if kind_ holds a value outside the cases above.
  return {};
}

std::string stft_error_display(const StftError& error) { return error.message(); }

std::vector<float> hann_window(std::uint64_t n) {
  if (n == 0) return {};
  // A single point is handled apart because n - 1 would make the denominator 0.
  if (n == 1) return {1.0f};
  // Single precision throughout, with 2 pi rounded to float.
  constexpr float two_pi = 6.2831855f;
  // Dividing by n - 1 gives the symmetric window, with both ends at about 0: n = 5 yields roughly
  // 0, 0.5, 1, 0.5, 0.
  const float denominator = static_cast<float>(n - 1);
  std::vector<float> w(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    w[i] = 0.5f * (1.0f - std::cos(two_pi * static_cast<float>(i) / denominator));
  }
  return w;
}

std::vector<float> apply_window(std::span<const float> samples, std::span<const float> window) {
  // The shorter span sets the output length; surplus samples or window values are dropped.
  const std::size_t m = std::min(samples.size(), window.size());
  std::vector<float> out(m);
  for (std::size_t i = 0; i < m; ++i) out[i] = samples[i] * window[i];
  return out;
}

Result<StftPlan, StftError> new_stft_plan(std::uint64_t frame_size) {
  if (frame_size == 0) return std::unexpected(StftError::zero_frame_size());
  auto fft = RealFft::plan(frame_size);
  if (!fft) return std::unexpected(StftError::transform(fft.error().message()));
  // Copying the FFT handle shares the cached plan rather than planning again.
  return StftPlan{.frame_size = frame_size, .window = hann_window(frame_size), .fft = *fft};
}

namespace {

// Squares of floats are exact in double and their sum cannot overflow there.
inline float magnitude(std::complex<float> c) noexcept {
  const double re = c.real();
  const double im = c.imag();
  return static_cast<float>(std::sqrt(re * re + im * im));
}

// out must have room for at least bins.size() values; nothing here checks it.
void magnitudes_into(std::span<const std::complex<float>> bins, std::span<float> out) noexcept {
  for (std::size_t k = 0; k < bins.size(); ++k) out[k] = magnitude(bins[k]);
}

// Reused buffers of one walk over a signal.
struct Workspace {
  // Sizes come from the plan, so the span checks inside RealFft::forward are met by construction.
  explicit Workspace(const StftPlan& plan)
      : input(plan.frame_size, 0.0f),
        bins(plan.fft.bin_count()),
        magnitudes(plan.fft.bin_count()) {}

  std::vector<float> input;
  std::vector<std::complex<float>> bins;
  std::vector<float> magnitudes;
};

// Windows the first m samples of `frame` into the zero-extended input and
// transforms it. m never exceeds the plan's length.
Result<void, StftError> transform_frame(const StftPlan& plan, std::span<const float> frame,
                                        Workspace& ws) {
  const std::size_t m = frame.size();
  // The window is read from its start and not rescaled to a shorter frame: 4 samples under a plan
  // of 8 get only the window's rising half.
  for (std::size_t i = 0; i < m; ++i) ws.input[i] = frame[i] * plan.window[i];
  // Zeroing the tail pads a short frame to the planned length and clears whatever the reused
  // buffer held.
  std::fill(ws.input.begin() + static_cast<std::ptrdiff_t>(m), ws.input.end(), 0.0f);
  if (auto ok = plan.fft.forward(ws.input, ws.bins); !ok) {
    return std::unexpected(StftError::transform(ok.error().message()));
  }
  magnitudes_into(ws.bins, ws.magnitudes);
  return {};
}

}  // namespace

std::vector<float> magnitude_spectrum(std::span<const std::complex<float>> bins) {
  std::vector<float> out(bins.size());
  magnitudes_into(bins, out);
  return out;
}

Result<std::vector<float>, StftError> frame_magnitudes(const StftPlan& plan,
                                                       std::span<const float> frame,
                                                       std::uint64_t requested) {
  // The limit itself is tested, so an oversized request fails even when the frame is short enough
  // to fit.
  if (requested > plan.frame_size) {
    return std::unexpected(StftError::input_limit_exceeds_plan(requested, plan.frame_size));
  }
  const std::uint64_t m = std::min<std::uint64_t>(frame.size(), requested);
  Workspace ws(plan);
  if (auto ok = transform_frame(plan, frame.first(m), ws); !ok) return std::unexpected(ok.error());
  // The workspace belongs to this call, so its magnitudes can be moved out instead of copied.
  return std::move(ws.magnitudes);
}

Result<void, StftError> for_each_stft_frame(const StftPlan& plan, std::span<const float> samples,
                                            const FrameConfig& config,
                                            const std::function<void(const StftFrame&)>& visit) {
  // This comes before the empty check, so an oversized frame is an error even for an empty signal.
  if (config.frame_size > plan.frame_size) {
    return std::unexpected(StftError::input_limit_exceeds_plan(config.frame_size, plan.frame_size));
  }
  const std::uint64_t length = samples.size();
  // An empty signal, a zero frame size or a zero hop succeeds without a visit. Returning here also
  // keeps a zero hop from looping forever below.
  if (frame_count(length, config) == 0) return {};

  Workspace ws(plan);
  // This buffer and the workspace are refilled for each frame, so a visitor that wants to keep the
  // values should copy them, as stft_magnitudes does.
  std::vector<float> frame(config.frame_size, 0.0f);
  std::uint64_t index = 0;
  for (std::uint64_t start = 0; start < length; start = next_frame_start(start, config.hop)) {
    // The frame as slice_frames cuts it: a copy, zero-extended at the end.
    const std::uint64_t take = std::min(config.frame_size, length - start);
    const auto first = samples.begin() + static_cast<std::ptrdiff_t>(start);
    std::copy(first, first + static_cast<std::ptrdiff_t>(take), frame.begin());
    std::fill(frame.begin() + static_cast<std::ptrdiff_t>(take), frame.end(), 0.0f);

    // The first failure ends the walk, but frames already visited are not undone.
    if (auto ok = transform_frame(plan, frame, ws); !ok) return ok;
    visit(StftFrame{.index = index,
                    .start_sample = start,
                    .time_s = frame_time_s(start, config.sample_rate),
                    .samples = frame,
                    .magnitudes = ws.magnitudes});
    ++index;
  }
  return {};
}

Result<std::vector<std::vector<float>>, StftError> stft_magnitudes(const StftPlan& plan,
                                                                   std::span<const float> samples,
                                                                   const FrameConfig& config) {
  std::vector<std::vector<float>> spectra;
  // No space is reserved for a frame size the walk is going to refuse.
  if (config.frame_size <= plan.frame_size) spectra.reserve(frame_count(samples.size(), config));
  auto ok = for_each_stft_frame(plan, samples, config, [&](const StftFrame& frame) {
    // Each spectrum has the plan's bin count whatever the configured frame size: 513 values for a
    // plan of 1024, even with frames of 400 samples.
    spectra.emplace_back(frame.magnitudes.begin(), frame.magnitudes.end());
  });
  // A failure part-way discards the spectra gathered so far.
  if (!ok) return std::unexpected(ok.error());
  return spectra;
}

}  // namespace mln::fft
