/*
 * Turns a recording into a bass stem and, from the two, a backing without bass. Separation
 * converts the source only when its rate or layout differs, hands the model, token and wrapped
 * progress callback to the separator, and picks the bass out of the stems that come back. The
 * backing is made by a separate call that takes the finished stem, converts the source to that
 * stem's format and subtracts sample by sample. Failures come back as text, and no state is kept
 * between calls.
 */
#include "engine/service/bass_separation.hpp"

#include <malloc.h>

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/pcm/channel_conversion.hpp"
#include "core/resample/convert.hpp"

namespace mln::service {

namespace {

// Only rate and layout count here; a planar buffer that matches both also reaches the separator
// unconverted.
bool already_in(const pcm::AudioBuffer& audio, const pcm::ChannelLayout& layout, std::uint32_t rate) {
  return audio.sample_rate == rate && audio.layout == layout;
}

}  // namespace

// A null pointer and an empty function both give a null sink, since calling an empty std::function
// would throw. The sink shares ownership of the callback, so it stays callable as long as the sink
// lives.
demix::ProgressSink forward_separation_progress(SeparationProgressCallback callback) {
  if (!callback || !*callback) return nullptr;
  return std::make_shared<const std::function<void(const demix::ProgressEvent&)>>(
      [callback = std::move(callback)](const demix::ProgressEvent& event) {
        (*callback)({.completed = event.completed,
                     .total = event.total,
                     .fraction = std::clamp(event.fraction, 0.0f, 1.0f),
                     .loading = event.stage == demix::stage::verification || event.stage == demix::stage::session});
      });
}

Result<pcm::AudioBuffer, TextError> separate_bass_stem(const pcm::AudioBuffer& source,
                                                       const demix::SeparationModelFile& model,
                                                       const std::optional<onnx::ExactRuntimeLibrary>& runtime_library,
                                                       const cancel::CancellationToken& token,
                                                       SeparationProgressCallback progress,
                                                       std::function<void()> before_first_segment) {
  // Checked before the conversion, so a run cancelled early does not pay for it; from then on the
  // token travels in the separator's context.
  if (token.is_cancelled()) return text_error("operation cancelled");
  // A recording already at the model's rate and layout is read in place: its
  // conversion would be an identical copy.
  std::optional<pcm::AudioBuffer> converted;
  if (!already_in(source, pcm::ChannelLayout::stereo(), demix::kSeparationSampleRate)) {
    auto made = resample::convert_audio_copy(
        {.channels = pcm::ChannelLayout::stereo(), .sample_rate = demix::kSeparationSampleRate, .normalize_peak = false},
        source);
    if (!made) return text_error(fmt::format("bass separation preprocess failed: {}", made.error().message()));
    converted = std::move(*made);
  }
  // Refers into `converted` when a conversion was made, so it must not be read after the reset
  // below.
  const pcm::AudioBuffer& input = converted ? *converted : source;

  demix::SeparationConfig config = demix::set_separation_model({}, model);
  if (runtime_library) config = demix::set_separation_runtime_library(std::move(config), *runtime_library);
  const demix::SeparationContext context{.sink = forward_separation_progress(std::move(progress)),
                                         .token = token,
                                         .before_first_segment = std::move(before_first_segment)};

  auto output = demix::separate_stems(config, input, context);
  // Freed before the trim so that its pages can go back too, and before the error check so that a
  // failed run also releases them.
  converted.reset();
  // The model's many freed tensors would otherwise stay mapped in the
  // allocator's heaps under everything that follows.
  ::malloc_trim(0);
  if (!output) return text_error(output.error().message());
  std::optional<demix::SeparatedStem> bass = find_bass_stem(std::move(output->stems));
  if (!bass) return text_error("bass stem missing from separation result");
  return std::move(bass->audio);
}

Result<pcm::AudioBuffer, TextError> bass_muted_accompaniment(const pcm::AudioBuffer& source,
                                                             const pcm::AudioBuffer& bass) {
  // Taking the stem's own layout and rate makes index i mean the same channel and frame in both
  // buffers once they are interleaved.
  auto converted = resample::convert_audio_copy(
      {.channels = bass.layout, .sample_rate = bass.sample_rate, .normalize_peak = false}, source);
  if (!converted) {
    return text_error(fmt::format("bass-muted playback preprocess failed: {}", converted.error().message()));
  }
  // Interleaving copies only what is planar; the converted copy becomes the
  // result in place.
  pcm::AudioBuffer mix = converted->planar ? pcm::to_interleaved(*converted) : std::move(*converted);
  *converted = {};
  std::optional<pcm::AudioBuffer> interleaved_stem;
  if (bass.planar) interleaved_stem = pcm::to_interleaved(bass);
  const std::vector<float>& stem = interleaved_stem ? interleaved_stem->samples : bass.samples;
  const std::size_t overlap = std::min(mix.samples.size(), stem.size());
  for (std::size_t i = 0; i < mix.samples.size(); ++i) {
    // With 10 mix samples and 8 stem samples, the last two subtract 0. A mix of 0.9 less a stem of
    // -0.4 gives 1.3, which is held to 1.
    const float b = i < overlap ? stem[i] : 0.0f;
    mix.samples[i] = std::clamp(mix.samples[i] - b, -1.0f, 1.0f);
  }
  return mix;
}

std::optional<demix::SeparatedStem> find_bass_stem(std::vector<demix::SeparatedStem> stems) {
  for (demix::SeparatedStem& stem : stems) {
    if (stem.kind.kind == demix::StemKind::Kind::Bass) return std::move(stem);
  }
  return std::nullopt;
}

}  // namespace mln::service
