#include "engine/infra/decode_audio.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/fallible_reserve.hpp"
#include "core/base/int128.hpp"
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
constexpr std::uint64_t kShortestLimitSeconds = 10 * 60;
constexpr std::uint64_t kLongestLimitSeconds = 3 * 3600;

codec::DecodeLimits recording_limits(std::uint64_t limit_seconds) {
  codec::DecodeLimits limits = codec::unlimited_decode_limits();
  limits.max_duration_seconds = limit_seconds;
  return limits;
}

// The refusal of a recording past the length bound; none for other errors.
// The decoder's frame limit is the rate times the bound's seconds, so the
// recording's seconds are its frames times the bound over that limit.
std::optional<std::string> length_refusal(const codec::CodecError& error,
                                          std::uint64_t limit_seconds) {
  const auto* over = error.get_if<codec::LimitExceeded>();
  if (over == nullptr || over->what != "decoded duration frame count" || over->limit == 0) {
    return std::nullopt;
  }
  const uint128_t seconds = over->actual * limit_seconds / over->limit;
  const std::string limit = recording_length_text(limit_seconds);
  // A length counted while decoding stops just past the bound, and a length
  // within the bound's minute reads as the bound itself.
  if (seconds / 60 <= limit_seconds / 60) {
    return fmt::format(
        "This recording is longer than {}; Marrowline opens recordings of up to {} on this "
        "machine.",
        limit, limit);
  }
  const auto shown = static_cast<std::uint64_t>(
      std::min<uint128_t>(seconds, std::numeric_limits<std::uint64_t>::max()));
  return fmt::format(
      "This recording is {} long; Marrowline opens recordings of up to {} on this machine.",
      recording_length_text(shown), limit);
}

template <class Decode>
std::expected<pcm::AudioBuffer, TextError> decode_bounded(Decode&& decode,
                                                          std::string_view failure_prefix) {
  const std::uint64_t limit_seconds = recording_length_limit_seconds();
  auto decoded = decode(recording_limits(limit_seconds));
  if (decoded) return std::move(*decoded);
  if (auto refusal = length_refusal(decoded.error(), limit_seconds)) {
    return text_error(std::move(*refusal));
  }
  return text_error(fmt::format("{}: {}", failure_prefix, decoded.error().message()));
}

std::string file_failure_prefix(const std::filesystem::path& path) {
  return fmt::format("Failed to decode '{}'", path_text(path));
}

constexpr std::string_view kEmbeddedFailurePrefix = "Failed to decode embedded audio";

// The trimmed decode, or the kept one when only that matches the stored count.
template <class Decode>
std::expected<pcm::AudioBuffer, TextError> decode_as_stored(
    Decode&& decode, std::optional<std::uint64_t> stored_frames) {
  auto trimmed = decode(codec::EncoderGaps::Trimmed);
  if (!trimmed || !stored_frames || trimmed->frame_count() == *stored_frames) return trimmed;
  auto kept = decode(codec::EncoderGaps::Kept);
  if (kept && kept->frame_count() == *stored_frames) return kept;
  return trimmed;
}

}  // namespace

std::uint64_t recording_length_limit_seconds() noexcept {
  const std::uint64_t physical = physical_memory_bytes();
  if (physical == 0) return kLongestLimitSeconds;
  const std::uint64_t affordable = physical / 2;
  const std::uint64_t minutes =
      affordable > kAnalysisFixedBytes ? (affordable - kAnalysisFixedBytes) / kAnalysisBytesPerMinute : 0;
  return std::clamp(minutes * 60, kShortestLimitSeconds, kLongestLimitSeconds);
}

std::string recording_length_text(std::uint64_t seconds) {
  const std::uint64_t minutes = seconds / 60;
  if (minutes < 60) return fmt::format("{} min", minutes);
  return fmt::format("{} h {} min", minutes / 60, minutes % 60);
}

std::expected<pcm::AudioBuffer, TextError> decode_audio_file(const std::filesystem::path& path,
                                                             codec::EncoderGaps gaps) {
  return decode_bounded(
      [&](const codec::DecodeLimits& limits) { return codec::decode_file(path, limits, gaps); },
      file_failure_prefix(path));
}

std::expected<pcm::AudioBuffer, TextError> decode_embedded_audio(std::span<const std::byte> bytes,
                                                                 codec::EncoderGaps gaps) {
  return decode_bounded(
      [&](const codec::DecodeLimits& limits) { return codec::decode_bytes(bytes, limits, gaps); },
      kEmbeddedFailurePrefix);
}

std::expected<pcm::AudioBuffer, TextError> decode_project_audio_file(
    const std::filesystem::path& path, std::optional<std::uint64_t> stored_frames) {
  return decode_as_stored([&](codec::EncoderGaps gaps) { return decode_audio_file(path, gaps); },
                          stored_frames);
}

std::expected<pcm::AudioBuffer, TextError> decode_project_embedded_audio(
    std::span<const std::byte> bytes, std::optional<std::uint64_t> stored_frames) {
  return decode_as_stored(
      [&](codec::EncoderGaps gaps) { return decode_embedded_audio(bytes, gaps); }, stored_frames);
}

}  // namespace mln::infra
