/*
 * Turns a project file into a checked document, and the audio packed with it into sample buffers.
 * The first bytes choose between the zip path and the bare JSON path; both end in the same JSON
 * reader. The zip path goes from the outside in: entry list, manifest, names and sizes, project
 * digest, document, asset digests, and it stops at the first failure. Decoding is a separate call
 * that takes the path and manifest which opening returned, so the file must still be at that path.
 */
#include "engine/infra/bundle_open.hpp"

#include <array>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/fallible_reserve.hpp"
#include "core/base/sha256.hpp"
#include "core/base/utf8_text.hpp"
#include "core/json/parse.hpp"
#include "engine/infra/bundle_entries.hpp"
#include "engine/infra/decode_audio.hpp"
#include "engine/infra/stem_fit.hpp"
#include "engine/infra/detail/input_file.hpp"
#include "engine/infra/zip_archive.hpp"

namespace mln::infra {
namespace {

using std::filesystem::path;

std::string_view as_text(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Reads the whole file into memory and hands it to parse_project_json. The size is tested twice,
// here from the length at open and in the loop from the bytes that really came, since a file can
// grow in between.
Result<OpenedBundle, TextError> open_legacy(detail::InputFile file) {
  if (file.size() > kLegacyProjectSizeLimit) {
    return text_error("The legacy Marrowline project JSON is too large.");
  }
  // Reads at most the limit plus one byte, whatever the file does meanwhile.
  auto too_large = [] { return text_error("The legacy Marrowline project JSON is too large."); };
  std::vector<std::byte> bytes;
  // The extra byte leaves room for the one that proves the file too large, so a file that keeps
  // its length is read without a second allocation.
  if (!try_reserve(bytes, file.size() + 1)) return too_large();
  std::vector<std::byte> block(64 * 1024);
  for (;;) {
    // After 16777216 bytes, the full limit, want is 1: a read of 0 then ends the loop normally,
    // and a read of 1 goes past the limit and is refused.
    const std::size_t want =
        std::min<std::size_t>(block.size(), kLegacyProjectSizeLimit + 1 - bytes.size());
    auto n = file.read(std::span(block.data(), want));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*n));
    if (bytes.size() > kLegacyProjectSizeLimit) return too_large();
  }
  auto document = parse_project_json(as_text(bytes));
  if (!document) return std::unexpected(document.error());
  // parse_project_json also takes version 2, which is accepted only inside a bundle.
  if (document->schema_version != 1) {
    return text_error(
        fmt::format("Standalone JSON projects are only supported for legacy schema v{}.", 1));
  }
  return OpenedBundle{std::move(*document), std::nullopt};
}

Result<OpenedBundle, TextError> open_bundle(const path& bundle_path) {
  auto archive = open_bundle_archive(bundle_path);
  if (!archive) return std::unexpected(archive.error());
  auto entries = scan_bundle_archive(*archive);
  if (!entries) return std::unexpected(entries.error());

  auto manifest_bytes = read_bundle_entry(*archive, kManifestEntry, kBundleProjectSizeLimit);
  if (!manifest_bytes) return std::unexpected(manifest_bytes.error());
  auto manifest = parse_bundle_manifest(as_text(*manifest_bytes));
  if (!manifest) {
    return text_error(fmt::format("Invalid project bundle manifest: {}", manifest.error().text));
  }
  if (auto r = validate_bundle_manifest(*manifest); !r) return std::unexpected(r.error());

  std::set<std::string> referenced{std::string(kManifestEntry), std::string(kProjectEntry)};
  // These pointers lead into the manifest, so it must not be moved or changed before the last loop
  // over them is done.
  std::vector<const BundleAsset*> assets;
  if (manifest->source) assets.push_back(&*manifest->source);
  for (const auto& [name, asset] : manifest->stems) assets.push_back(&asset);
  for (const BundleAsset* asset : assets) {
    referenced.insert(asset->entry);
    const auto found = entries->find(asset->entry);
    if (found == entries->end()) {
      return text_error(fmt::format("Bundle asset '{}' is missing.", quote_safe_text(asset->entry)));
    }
    if (found->second != asset->size_bytes) {
      return text_error(fmt::format("Bundle asset '{}' size mismatch.", quote_safe_text(asset->entry)));
    }
  }
  // Each asset entry was found above, so equal counts plus membership of each archive entry make
  // the two sets equal. With a source and one stem, referenced holds 4 names: a fifth entry fails
  // on the count, a stray file in place of project.json fails on membership.
  const bool same_names =
      entries->size() == referenced.size() &&
      std::all_of(entries->begin(), entries->end(),
                  [&](const auto& e) { return referenced.contains(e.first); });
  if (!same_names) return text_error("Project bundle contains unreferenced entries.");

  // at cannot throw here, because project.json is in referenced and the two sets were just found
  // equal.
  if (entries->at(std::string(kProjectEntry)) != manifest->project_size_bytes) {
    return text_error("Embedded project size does not match manifest.");
  }
  auto project_bytes = read_bundle_entry(*archive, kProjectEntry, kBundleProjectSizeLimit);
  if (!project_bytes) return std::unexpected(project_bytes.error());
  // Checked on the raw bytes before they are parsed, so the JSON reader never gets a project other
  // than the one the manifest describes.
  if (!digests_equal(sha256_hex(*project_bytes), manifest->project_sha256)) {
    return text_error("Embedded project failed SHA-256 verification.");
  }
  auto document = parse_project_json(as_text(*project_bytes));
  if (!document) return std::unexpected(document.error());
  if (document->schema_version != manifest->project_schema_version) {
    return text_error("Project schema version does not match bundle manifest.");
  }
  for (const BundleAsset* asset : assets) {
    if (auto r = verify_bundle_asset(*archive, *asset); !r) return std::unexpected(r.error());
  }
  return OpenedBundle{std::move(*document), BundleFile{bundle_path, std::move(*manifest)}};
}

}  // namespace

Result<domain::MarrowlineProjectDocument, TextError> parse_project_json(std::string_view bytes) {
  auto tree = json::parse(bytes);
  if (!tree) return text_error(fmt::format("Invalid project JSON: {}", tree.error().message()));
  // A root that is not an object gets the same message as a missing product. The return below also
  // keeps the later as_object call from meeting another kind of value.
  const json::Value* product = tree->is_object() ? tree->as_object().find("product") : nullptr;
  if (product == nullptr || !product->is_string()) {
    return text_error("Missing project product identifier.");
  }
  if (product->as_string() != "marrowline") {
    return text_error(
        fmt::format("This project belongs to '{}', not Marrowline.", quote_safe_text(product->as_string())));
  }
  const json::Value* schema = tree->as_object().find("schemaVersion");
  if (schema == nullptr || schema->kind() != json::Kind::Unsigned) {
    return text_error("Missing project schema version.");
  }
  if (schema->as_unsigned() != 1 && schema->as_unsigned() != 2) {
    return text_error(fmt::format("Unsupported project schema version {}.", schema->as_unsigned()));
  }
  // product and schema point into the tree, so neither may be used once it is moved here.
  auto document = domain::project_document_from_json(std::move(*tree));
  if (!document) {
    return text_error(fmt::format("Invalid project data: {}", document.error().message()));
  }
  if (auto r = domain::check_project_document(*document); !r) return std::unexpected(r.error());
  return std::move(*document);
}

Result<OpenedBundle, TextError> open_project_bundle(const path& p) {
  auto file = detail::open_input_file(p);
  if (!file) return std::unexpected(file.error());
  std::array<std::byte, 4> head{};
  auto n = file->read(head);
  if (!n) return std::unexpected(n.error());
  // A JSON text cannot begin with P, so two letters are enough to tell the formats apart. A file
  // of 0 or 1 bytes goes to the legacy reader, which refuses it.
  const bool zip = *n >= 2 && head[0] == std::byte{'P'} && head[1] == std::byte{'K'};
  if (zip) {
    file = detail::InputFile();  // the archive reader opens its own handle
    return open_bundle(p);
  }
  // The legacy reader reads from the start again.
  auto reopened = detail::open_input_file(p);
  if (!reopened) return std::unexpected(reopened.error());
  return open_legacy(std::move(*reopened));
}

Result<pcm::AudioBuffer, TextError> decode_bundle_stem(const path& bundle_path,
                                                       std::string_view stem_name,
                                                       const BundleAsset& asset) {
  auto bytes = read_verified_bundle_asset(bundle_path, asset);
  if (!bytes) return std::unexpected(bytes.error());
  auto audio = decode_embedded_audio(*bytes);
  if (!audio) {
    return text_error(
        fmt::format("Embedded {} stem decode failed: {}", stem_name, audio.error().text));
  }
  return std::move(*audio);
}

Result<std::optional<BundleAudio>, DecodeFailure> decode_bundle_audio(
    const BundleFile& bundle, std::optional<std::uint64_t> stored_frames) {
  const BundleManifest& m = bundle.manifest;
  // Stems are not looked at without a source, since their length is measured against it.
  if (!m.source) return std::optional<BundleAudio>();
  BundleAudio out;
  {
    // The inner block frees the packed source before the stems are read, so their packed bytes are
    // not in memory together.
    auto bytes = read_verified_bundle_asset(bundle.path, *m.source);
    if (!bytes) return std::unexpected(bytes.error());
    auto audio = decode_project_embedded_audio(*bytes, stored_frames);
    if (!audio) return std::unexpected(audio.error());
    out.source = std::move(*audio);
  }
  // Each slot points into out, and the loop fills the two optional buffers through it. A stem
  // absent from the manifest leaves its slot empty and is no error.
  for (const auto& [name, slot] : {std::pair{"bass", &out.bass},
                                   std::pair{"accompaniment", &out.accompaniment}}) {
    const auto found = m.stems.find(name);
    if (found == m.stems.end()) continue;
    auto audio = decode_bundle_stem(bundle.path, name, found->second);
    if (!audio) return std::unexpected(audio.error());
    // What opens must save again: a stem of other length than the recording
    // is no stem of it and is refused; one of more channels than the WAV
    // staging writes is downmixed to stereo, as separation makes them.
    if (!stem_fits_recording(*audio, out.source)) {
      return text_error(fmt::format("Embedded {} stem lasts {:.1f} s, but the recording lasts {:.1f} s.", name,
                                    stem_duration_s(*audio), stem_duration_s(out.source)));
    }
    *slot = stem_in_writable_layout(std::move(*audio));
  }
  out.source_name = m.source->original_name;
  out.source_size = m.source->size_bytes;
  return std::optional<BundleAudio>(std::move(out));
}

}  // namespace mln::infra
