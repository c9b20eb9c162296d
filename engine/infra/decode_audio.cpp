/*
 * Decodes recordings from disk or from memory under a bound worked out from this machine's
 * physical memory, and sorts failures into structured refusals and plain error text. The file and
 * embedded entry points each wrap their codec call in a lambda and hand it to one shared routine,
 * which sets the limits, runs the decode, logs damaged stretches and classifies the error. The
 * project variants sit on top and may decode a second time to match a stored frame count. No state
 * is kept between calls.
 */
#include "engine/infra/decode_audio.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/base/fallible_reserve.hpp"
#include "core/base/int128.hpp"
#include "core/base/log.hpp"
#include "core/base/utf8_text.hpp"

namespace mln::infra {
namespace {

// Peak memory of a transcription (separation and both pitch models) of
// 44.1 kHz stereo audio, measured with transcribe-file: 2.21 GiB for one
// minute, 2.47 GiB for four, so about 2.13 GiB for the models and their
// runtime and 86 MiB per minute for the recording, its copies, the
// separation's spectrograms and stems and the models' activations; both
// with some room.
constexpr std::uint64_t kAnalysisFixedBytes = std::uint64_t{2304} << 20;
constexpr std::uint64_t kAnalysisBytesPerMinute = std::uint64_t{96} << 20;
// The floor holds even where the memory budget leaves nothing for audio. The ceiling is reached at
// 38.25 GiB of physical memory: 180 minutes need 180 * 96 + 2304 = 19584 MiB, which is half of
// that.
constexpr std::uint64_t kShortestLimitSeconds = 10 * 60;
constexpr std::uint64_t kLongestLimitSeconds = 3 * 3600;

// The sample bound stands for this rate in stereo over the whole length.
constexpr std::uint64_t kSampleBoundRate = 48000;
constexpr std::uint64_t kSampleBoundChannels = 2;
constexpr std::uint64_t kBytesPerSample = sizeof(float);

struct RecordingBound {
  std::uint64_t seconds = 0;
  std::uint64_t samples = 0;
};

// The sample bound follows from the length bound, so the two cannot disagree. A limit of 3660 s
// gives 3660 * 48000 * 2 = 351,360,000 samples; even three hours stay near 1.04 billion, far from
// overflowing 64 bits.
RecordingBound recording_bound() noexcept {
  const std::uint64_t seconds = recording_length_limit_seconds();
  return {seconds, seconds * kSampleBoundRate * kSampleBoundChannels};
}

// Starting from the unlimited set leaves duration and sample count as the two limits the engine
// sets itself.
codec::DecodeLimits recording_limits(const RecordingBound& bound) {
  codec::DecodeLimits limits = codec::unlimited_decode_limits();
  limits.max_duration_seconds = bound.seconds;
  limits.max_samples = bound.samples;
  return limits;
}

// Narrows a 128-bit product to 64 bits by capping it; a plain cast would wrap a huge count into a
// small, believable one.
std::uint64_t saturated(uint128_t v) {
  return static_cast<std::uint64_t>(std::min<uint128_t>(v, std::numeric_limits<std::uint64_t>::max()));
}

// The refusal of a recording past the bound; none for other errors. The
// decoder's frame limit is the rate times the bound's seconds, so the
// recording's seconds are its frames times the bound over that limit.
std::optional<RecordingTooLong> bound_refusal(const codec::CodecError& error, const RecordingBound& bound) {
  const auto* over = error.get_if<codec::LimitExceeded>();
  // A zero limit would be the divisor below, so such an error stays a plain decode failure.
  if (over == nullptr || over->limit == 0) return std::nullopt;
  if (over->what == "decoded duration frame count") {
    // Multiplying before dividing keeps the whole seconds. At 44100 Hz with a 600 s bound the
    // frame limit is 26,460,000, so 26,504,100 decoded frames give 601 s.
    return RecordingTooLong{.measure = RecordingTooLong::Measure::Length,
                            .seconds = saturated(over->actual * bound.seconds / over->limit),
                            .limit_seconds = bound.seconds};
  }
  // These names must equal the decoder's own wording. A name that matches neither branch falls
  // through to no refusal, and the user then gets the generic decode error.
  if (over->what == "decoded sample count" || over->what == "decoded sample capacity" ||
      over->what == "decoded packet sample capacity") {
    return RecordingTooLong{.measure = RecordingTooLong::Measure::Memory,
                            .limit_seconds = bound.seconds,
                            .bytes = saturated(over->actual * kBytesPerSample),
                            .limit_bytes = saturated(static_cast<uint128_t>(bound.samples) * kBytesPerSample)};
  }
  return std::nullopt;
}

// Runs one decode under the current bound. `source` is used in the log line and the error text,
// while a refusal carries no source.
template <class Decode>
std::expected<pcm::AudioBuffer, DecodeFailure> decode_bounded(Decode&& decode, std::string_view source,
                                                              codec::DecodeNotes* notes) {
  const RecordingBound bound = recording_bound();
  // The notes are gathered locally and copied out after success, so a failed decode leaves the
  // caller's `notes` untouched.
  codec::DecodeNotes read;
  auto decoded = decode(recording_limits(bound), read);
  if (decoded) {
    if (read.unreadable_stretches > 0) {
      log_warn("decode", [&] {
        return fmt::format("Decoded {} past {} damaged stretch(es); what they held is left out", source,
                           read.unreadable_stretches);
      });
    }
    if (notes != nullptr) *notes = read;
    return std::move(*decoded);
  }
  // The refusal is tried first, because the plain text below would lose the measured values that
  // callers need to word it themselves.
  if (auto refusal = bound_refusal(decoded.error(), bound)) {
    return std::unexpected(DecodeFailure(DecodeRefusal(std::move(*refusal))));
  }
  return text_error(fmt::format("Failed to decode {}: {}", source, decoded.error().message()));
}

// How the texts name what is decoded.
std::string file_source(const std::filesystem::path& path) { return fmt::format("'{}'", path_text(path)); }

constexpr std::string_view kEmbeddedSource = "embedded audio";

// The trimmed decode, or the kept one when only that matches the stored count.
template <class Decode>
std::expected<pcm::AudioBuffer, DecodeFailure> decode_as_stored(
    Decode&& decode, std::optional<std::uint64_t> stored_frames) {
  auto trimmed = decode(codec::EncoderGaps::Trimmed);
  // This ends with one decode in the usual case. A failed trimmed decode is also returned here,
  // without trying the kept one.
  if (!trimmed || !stored_frames || trimmed->frame_count() == *stored_frames) return trimmed;
  auto kept = decode(codec::EncoderGaps::Kept);
  // With 443,520 frames stored, a trimmed decode of 441,000 does not match and a kept decode of
  // 443,520 does, so the kept one is returned. If the second decode fails or also differs, the
  // trimmed result stands.
  if (kept && kept->frame_count() == *stored_frames) return kept;
  return trimmed;
}

}  // namespace

std::uint64_t recording_length_limit_seconds() noexcept {
  const std::uint64_t physical = physical_memory_bytes();
  // Zero is taken as an unknown memory size, which gives the longest limit and not the shortest.
  if (physical == 0) return kLongestLimitSeconds;
  const std::uint64_t affordable = physical / 2;
  // The comparison keeps the unsigned subtraction from wrapping on small machines. With 16 GiB,
  // (8192 - 2304) / 96 gives 61 whole minutes, or 3660 s; with 4 GiB the result is 0 and the clamp
  // raises it to 600 s.
  const std::uint64_t minutes =
      affordable > kAnalysisFixedBytes ? (affordable - kAnalysisFixedBytes) / kAnalysisBytesPerMinute : 0;
  return std::clamp(minutes * 60, kShortestLimitSeconds, kLongestLimitSeconds);
}

std::uint64_t recording_sample_limit() noexcept { return recording_bound().samples; }

// Leftover seconds are dropped: 3660 gives "1 h 1 min" and 659 gives "10 min".
std::string recording_length_text(std::uint64_t seconds) {
  const std::uint64_t minutes = seconds / 60;
  if (minutes < 60) return fmt::format("{} min", minutes);
  return fmt::format("{} h {} min", minutes / 60, minutes % 60);
}

std::string recording_size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMegabyte = 1'000'000;
  if (bytes < 1000 * kMegabyte) return fmt::format("{} MB", bytes / kMegabyte);
  // Tenths of a gigabyte, rounded down, so the text never overstates a size.
  const std::uint64_t tenths = bytes / (100 * kMegabyte);
  // 1,405,440,000 bytes are 14 tenths and read "1.4 GB". Integer arithmetic avoids the rounding up
  // that formatting a floating-point value could bring.
  return fmt::format("{}.{} GB", tenths / 10, tenths % 10);
}

std::string decode_refusal_text(const DecodeRefusal& refusal) {
  if (const auto* none = std::get_if<RecordingHoldsNoAudio>(&refusal)) {
    return fmt::format("The file '{}' holds no audio.", none->file_name);
  }
  // This `std::get` relies on the variant having two alternatives; a third one without its own
  // branch above would throw here.
  const auto& over = std::get<RecordingTooLong>(refusal);
  const std::string limit = recording_length_text(over.limit_seconds);
  if (over.measure == RecordingTooLong::Measure::Memory) {
    return fmt::format(
        "This recording's channels and sample rate decode to more than the {} of samples Marrowline "
        "opens on this machine (as much as {} of stereo at 48 kHz).",
        recording_size_text(over.limit_bytes), limit);
  }
  return fmt::format("This recording is longer than the {} Marrowline opens on this machine.", limit);
}

std::expected<pcm::AudioBuffer, DecodeFailure> decode_audio_file(const std::filesystem::path& path,
                                                                 codec::EncoderGaps gaps, codec::DecodeNotes* notes) {
  auto decoded = decode_bounded([&](const codec::DecodeLimits& limits,
                                    codec::DecodeNotes& read) { return codec::decode_file(path, limits, gaps, &read); },
                                file_source(path), notes);
  // The check comes after the bounded decode, so an error or a refusal for length passes through
  // unchanged. It belongs to files alone and is therefore not in the shared routine.
  if (decoded && decoded->frame_count() == 0) {
    return std::unexpected(DecodeFailure(DecodeRefusal(RecordingHoldsNoAudio{path_text(path.filename())})));
  }
  return decoded;
}

std::expected<pcm::AudioBuffer, DecodeFailure> decode_embedded_audio(std::span<const std::byte> bytes,
                                                                     codec::EncoderGaps gaps,
                                                                     codec::DecodeNotes* notes) {
  return decode_bounded([&](const codec::DecodeLimits& limits,
                            codec::DecodeNotes& read) { return codec::decode_bytes(bytes, limits, gaps, &read); },
                        kEmbeddedSource, notes);
}

std::expected<pcm::AudioBuffer, DecodeFailure> decode_project_audio_file(
    const std::filesystem::path& path, std::optional<std::uint64_t> stored_frames) {
  // The lambda goes through `decode_audio_file`, so both attempts keep the bound and the refusal
  // of files without frames.
  return decode_as_stored([&](codec::EncoderGaps gaps) { return decode_audio_file(path, gaps); },
                          stored_frames);
}

std::expected<pcm::AudioBuffer, DecodeFailure> decode_project_embedded_audio(
    std::span<const std::byte> bytes, std::optional<std::uint64_t> stored_frames) {
  return decode_as_stored(
      [&](codec::EncoderGaps gaps) { return decode_embedded_audio(bytes, gaps); }, stored_frames);
}

}  // namespace mln::infra
