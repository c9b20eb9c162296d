// Basic Pitch sessions and runs.
//
//   frame times and sizes
//   loading
//   appending one window's output
//   the run

#include "core/pitch/basic_pitch.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "core/base/cpu_count.hpp"
#include "core/base/int128.hpp"
#include "core/base/numeric.hpp"
#include "core/base/saturating_sub.hpp"
#include "core/onnx/runtime_near_model.hpp"
#include "core/pitch/detail/model_session.hpp"
#include "core/pitch/detail/mono_audio.hpp"

namespace mln::pitch {

namespace {

constexpr std::string_view kInputName = "serving_default_input_2:0";
constexpr std::string_view kNoteOutput = "StatefulPartitionedCall:1";
constexpr std::string_view kOnsetOutput = "StatefulPartitionedCall:2";
constexpr std::uint64_t kFramesPerWindow = 172;
// The 172 frames of a window less the 15 edge frames dropped at each side. It has to change
// together with kBasicPitchEdgeFrames.
constexpr std::uint64_t kKeptFramesPerWindow = 142;
constexpr int kThreadCap = 6;

std::unexpected<PitchError> failed(std::string text) {
  return std::unexpected(PitchError::analysis_failed(std::move(text)));
}

}  // namespace

// ---- frame times and sizes --------------------------------------------------

float basic_pitch_frame_time(std::uint64_t frame) noexcept {
  const float nominal = static_cast<float>(frame) * 256.0f / 22050.0f;
  // Integer division makes the correction a step taken once per 172 frames. Frame 171 lies at
  // about 1.98531 s and frame 172 at about 1.98659 s, a far smaller step than the usual 256 /
  // 22050 = 0.01161 s.
  const float blocks = static_cast<float>(frame / kFramesPerWindow);
  return nominal - blocks * 0.010326076f;
}

std::uint64_t basic_pitch_expected_frames(std::uint64_t samples) noexcept {
  // Multiplies before dividing to keep precision, in 128 bits because the product can pass 64. One
  // second, 22050 samples, gives 3131100 / 36164 = 86 frames; fewer than 255 samples give 0.
  return static_cast<std::uint64_t>(static_cast<uint128_t>(samples) * kKeptFramesPerWindow / kBasicPitchHop);
}

Result<BasicPitchActivations, PitchError> make_basic_pitch_activations(std::vector<float> note,
                                                                       std::vector<float> onset) {
  // Comes first so that the single divisibility check below covers both planes.
  if (note.size() != onset.size()) {
    return failed(
        fmt::format("Basic Pitch note/onset activation lengths differ: {} != {}", note.size(), onset.size()));
  }
  if (note.size() % kBasicPitchBins != 0) {
    return failed(fmt::format("Basic Pitch activations contain {} values, which is not divisible by {} pitch bins",
                              note.size(), kBasicPitchBins));
  }
  return BasicPitchActivations{.note = std::move(note), .onset = std::move(onset)};
}

// ---- loading ----------------------------------------------------------------

namespace {

Result<BasicPitchSession, PitchError> build_basic_pitch_session(const std::filesystem::path& model_path) {
  // Both loaders bind a runtime library before they get here, and a failed bind returns without
  // opening a session.
  auto session = detail::build_model_session(model_path, detail::intra_op_threads(affinity_cpu_count(), kThreadCap));
  if (!session) return std::unexpected(std::move(session.error()));
  return BasicPitchSession(std::move(*session));
}

}  // namespace

Result<void, PitchError> discover_runtime_near_model(const std::filesystem::path& model_path) {
  auto bound = onnx::bind_runtime_near_model(model_path);
  if (!bound) return std::unexpected(PitchError::backend_unavailable(bound.error().message()));
  return {};
}

Result<BasicPitchSession, PitchError> load_basic_pitch(const std::filesystem::path& model_path) {
  if (auto bound = discover_runtime_near_model(model_path); !bound) return std::unexpected(bound.error());
  return build_basic_pitch_session(model_path);
}

Result<BasicPitchSession, PitchError> load_basic_pitch_with_runtime(const std::filesystem::path& model_path,
                                                                    const onnx::ExactRuntimeLibrary& runtime) {
  if (auto bound = detail::bind_runtime(runtime); !bound) return std::unexpected(bound.error());
  return build_basic_pitch_session(model_path);
}

// ---- appending one window's output -------------------------------------------

namespace {

// Checks one output tensor and appends the middle rows of each batch entry to the accumulator. The
// accumulator is touched only after the checks have passed, so a refused tensor adds nothing to
// it.
Result<void, PitchError> append_basic_pitch_output(const onnx::RunOutputs& outputs, std::string_view name,
                                                   std::vector<float>& accumulator) {
  const onnx::Value* value = outputs.find(name);
  if (value == nullptr) return failed(fmt::format("Basic Pitch output {} missing", name));
  auto tensor = value->float_tensor();
  if (!tensor) return failed(tensor.error().text);
  const std::vector<std::int64_t>& shape = tensor->shape;
  // Must precede the casts below, which would turn -1 into a huge unsigned size.
  if (std::any_of(shape.begin(), shape.end(), [](std::int64_t d) { return d < 0; })) {
    return failed(fmt::format("Basic Pitch output {} has negative dimension", name));
  }
  std::uint64_t batch = 1;
  std::uint64_t frames = 0;
  std::uint64_t bins = 0;
  // Three dimensions are batch, frames and bins. Two are taken as a single entry, with batch left
  // at 1.
  if (shape.size() == 3) {
    batch = static_cast<std::uint64_t>(shape[0]);
    if (batch == 0) return failed(fmt::format("Basic Pitch output {} has zero batch dimension", name));
    frames = static_cast<std::uint64_t>(shape[1]);
    bins = static_cast<std::uint64_t>(shape[2]);
  } else if (shape.size() == 2) {
    frames = static_cast<std::uint64_t>(shape[0]);
    bins = static_cast<std::uint64_t>(shape[1]);
  } else {
    return failed(fmt::format("Basic Pitch output {} has invalid shape {}", name, detail::shape_text(shape)));
  }
  // With 30 frames or fewer, cutting 15 from each side would leave no rows, and the end offset
  // below would not lie past the start.
  if (frames <= 2 * kBasicPitchEdgeFrames || bins != kBasicPitchBins) {
    return failed(fmt::format("Basic Pitch output {} shape is not a note matrix", name));
  }
  const uint128_t rows = static_cast<uint128_t>(batch) * frames;
  const uint128_t values = rows * kBasicPitchBins;
  if (values > UINT64_MAX) return failed(fmt::format("Basic Pitch output {} shape overflows buffer size", name));
  // The offsets below come from the shape alone, so the data must hold exactly that many values or
  // they could point outside it.
  if (tensor->data.size() != values) {
    return failed(fmt::format("Basic Pitch output {} contains {} values, expected {}", name, tensor->data.size(),
                              static_cast<std::uint64_t>(values)));
  }
  const std::span<const float> data = tensor->data;
  for (std::uint64_t entry = 0; entry < batch; ++entry) {
    // For 172 frames, entry 0 keeps rows 15 to 156, values 1320 up to 13816, which is 142 * 88 =
    // 12496 values. Entry 1 starts at row 172 + 15 = 187.
    const std::uint64_t first = (entry * frames + kBasicPitchEdgeFrames) * kBasicPitchBins;
    const std::uint64_t last = (entry * frames + frames - kBasicPitchEdgeFrames) * kBasicPitchBins;
    accumulator.insert(accumulator.end(), data.begin() + static_cast<std::ptrdiff_t>(first),
                       data.begin() + static_cast<std::ptrdiff_t>(last));
  }
  return {};
}

// Window w is 43844 samples of the lead-in zeros followed by the audio,
// starting at w x 36164, zero past the end.
void fill_window(std::span<const float> samples, std::uint64_t position, std::vector<float>& window) {
  // The same window is reused for each position, so without this the previous samples would remain
  // in the lead-in or past the end of the audio.
  std::fill(window.begin(), window.end(), 0.0f);
  // At position 0 the audio starts at window index 3840, and up to 40004 samples fit. At position
  // 36164 the lead-in has passed, so first is 0 and source is 32324. The 3840 zeros equal 15
  // frames of 256 samples, which matches the edge frames dropped from the first window.
  const std::uint64_t first = position >= kBasicPitchLeadIn ? 0 : kBasicPitchLeadIn - position;
  const std::uint64_t source = saturating_sub(position, kBasicPitchLeadIn);
  if (first >= window.size() || source >= samples.size()) return;
  const std::uint64_t count = std::min<std::uint64_t>(window.size() - first, samples.size() - source);
  std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(source), count,
              window.begin() + static_cast<std::ptrdiff_t>(first));
}

}  // namespace

// ---- the run ------------------------------------------------------------------

Result<BasicPitchActivations, PitchError> run_basic_pitch(BasicPitchSession& session, const pcm::AudioBuffer& audio,
                                                          const cancel::CancellationToken& cancellation,
                                                          const ProgressCallback& progress) {
  const auto report = [&](float fraction) {
    if (progress) progress(fraction);
  };
  if (cancellation.is_cancelled()) return std::unexpected(PitchError::cancelled());
  auto prepared = detail::prepare_mono_audio(audio, kBasicPitchSampleRate);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  const std::vector<float>& samples = *prepared;
  if (samples.empty()) return BasicPitchActivations{};

  const std::uint64_t expected = basic_pitch_expected_frames(samples.size());
  const uint128_t padded_length = static_cast<uint128_t>(samples.size()) + kBasicPitchLeadIn;
  std::vector<float> note;
  std::vector<float> onset;
  // The last window may bring up to one window's worth more than is kept.
  note.reserve(static_cast<std::size_t>((expected + kKeptFramesPerWindow) * kBasicPitchBins));
  onset.reserve(note.capacity());

  auto run = detail::TerminableRun::start(cancellation);
  if (!run) return std::unexpected(std::move(run.error()));
  if (cancellation.is_cancelled()) return std::unexpected(PitchError::cancelled());

  std::vector<float> window(kBasicPitchWindow, 0.0f);
  const std::array<std::int64_t, 3> shape{1, static_cast<std::int64_t>(kBasicPitchWindow), 1};
  // Neighbouring windows overlap by 43844 - 36164 = 7680 samples, or 30 frames of 256, so the rows
  // cut from the end of one window and the start of the next are made up by the other.
  for (std::uint64_t position = 0; position < padded_length;) {
    if (cancellation.is_cancelled()) return std::unexpected(PitchError::cancelled());
    fill_window(samples, position, window);
    auto input = onnx::Value::borrow_floats(window, shape);
    if (!input) return failed(input.error().text);
    const std::array<onnx::NamedInput, 1> inputs{onnx::NamedInput{kInputName, &*input}};
    auto outputs = session.session().run(run->options(), inputs);
    if (!outputs) {
      // A cancellation can end the model call early, which shows up here as a failed run. Asking
      // the token first reports it as Cancelled and not as a failed analysis.
      if (cancellation.is_cancelled()) return std::unexpected(PitchError::cancelled());
      return failed(outputs.error().text);
    }
    if (cancellation.is_cancelled()) return std::unexpected(PitchError::cancelled());
    if (auto r = append_basic_pitch_output(*outputs, kNoteOutput, note); !r) return std::unexpected(r.error());
    // Note and onset must grow by the same amount per window, since progress and the stop
    // condition count frames from the note plane alone.
    if (auto r = append_basic_pitch_output(*outputs, kOnsetOutput, onset); !r) return std::unexpected(r.error());

    const std::uint64_t frames = note.size() / kBasicPitchBins;
    // Fewer than 255 samples expect 0 frames, and the division below would be by zero. Such audio
    // still makes one model call, then leaves the loop and ends with empty planes.
    if (expected > 0) {
      report(std::min(1.0f, static_cast<float>(frames) / static_cast<float>(expected)));
    }
    // Enough rows can arrive before position reaches the end of the padded audio. One second needs
    // 86 frames and the first window already brings 142, so no second call is made.
    if (frames >= expected) break;
    position = checked_add(position, kBasicPitchHop).value_or(UINT64_MAX);
  }
  // Catches a cancellation made during the last progress call, which would otherwise still return
  // planes.
  if (cancellation.is_cancelled()) return std::unexpected(PitchError::cancelled());
  report(1.0f);

  // Trims the surplus of the last window: for 86 expected frames, 7568 values stay of the 12496
  // appended. Lengths that still differ afterwards are refused by make_basic_pitch_activations.
  const std::size_t keep = static_cast<std::size_t>(expected * kBasicPitchBins);
  if (note.size() > keep) note.resize(keep);
  if (onset.size() > keep) onset.resize(keep);
  return make_basic_pitch_activations(std::move(note), std::move(onset));
}

}  // namespace mln::pitch
