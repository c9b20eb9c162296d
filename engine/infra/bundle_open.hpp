#pragma once
// Opening a project file: a zip bundle (first bytes "PK"), trusted only after
// its central directory, manifest, references, sizes and digests have been
// checked, or a legacy standalone project JSON (schema version 1 only).
// The bundle's audio is decoded in a second step that reads and checks each
// asset again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/pcm/audio_buffer.hpp"
#include "engine/domain/project_document.hpp"
#include "engine/infra/bundle_manifest.hpp"
#include "engine/infra/bundle_save.hpp"
#include "engine/infra/decode_audio.hpp"

namespace mln::infra {

inline constexpr std::uint64_t kLegacyProjectSizeLimit = 16777216;

struct OpenedBundle {
  domain::MarrowlineProjectDocument document;
  std::optional<BundleFile> bundle;  // absent for a legacy standalone JSON
};

struct BundleAudio {
  pcm::AudioBuffer source;
  std::optional<pcm::AudioBuffer> bass;
  std::optional<pcm::AudioBuffer> accompaniment;
  std::string source_name;
  std::uint64_t source_size = 0;
};

Result<OpenedBundle, TextError> open_project_bundle(const std::filesystem::path& path);

// Nothing when the manifest has no source; any failure ends the whole call,
// a refusal of the source for the recording bound as its value.
// `stored_frames` is the source's frame count the project stored, so that a
// project saved before lossy sources were trimmed decodes its source as it
// did then (decode_project_embedded_audio). A stem that does not last as
// long as the source fails the call; one of more than two channels comes
// back downmixed to stereo, so that a save can stage it again.
Result<std::optional<BundleAudio>, DecodeFailure> decode_bundle_audio(
    const BundleFile& bundle, std::optional<std::uint64_t> stored_frames = std::nullopt);

Result<pcm::AudioBuffer, TextError> decode_bundle_stem(const std::filesystem::path& bundle_path,
                                                       std::string_view stem_name,
                                                       const BundleAsset& asset);

// Text to document: JSON, then product and schema version with the opening's
// own messages, then the document readers and checks.
Result<domain::MarrowlineProjectDocument, TextError> parse_project_json(std::string_view bytes);

}  // namespace mln::infra
