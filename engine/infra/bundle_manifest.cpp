/*
 * Converts the bundle manifest to and from JSON, checks its values, and derives the archive path
 * and media type of a source file from its original name. One field table per record drives both
 * reading and writing, so the two directions share their key names. Parsing settles only the JSON
 * shape; sizes, paths, digests and stem names are judged by validate_bundle_manifest, which has to
 * be called separately on the parsed result. It goes through the project fields first, then the
 * source, then the stems, and returns the first error. A separate helper hashes a file on disk in
 * blocks.
 */
#include "engine/infra/bundle_manifest.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/ascii_alnum.hpp"
#include "core/base/ascii_lower.hpp"
#include "core/base/sha256.hpp"
#include "core/base/utf8_text.hpp"
#include "core/json/parse.hpp"
#include "core/json/record.hpp"
#include "core/json/record_table.hpp"
#include "core/json/writer.hpp"
#include "engine/infra/detail/input_file.hpp"

namespace mln::infra {
namespace {

// ---- field tables ----------------------------------------------------------

using json::member;
using json::read_optional_of;
using json::RecordTable;
using json::Written;

constexpr RecordTable<BundleAsset, 5> kAssetTable{
    "BundleAsset",
    {{
        {"entry", json::Missing::Refused, member<&BundleAsset::entry, json::read_text>},
        {"originalName", json::Missing::Refused, member<&BundleAsset::original_name, json::read_text>},
        {"mediaType", json::Missing::Refused, member<&BundleAsset::media_type, json::read_text>},
        {"sizeBytes", json::Missing::Refused, member<&BundleAsset::size_bytes, json::read_u64>},
        {"sha256", json::Missing::Refused, member<&BundleAsset::sha256, json::read_text>},
    }},
};

json::DataResult<BundleAsset> read_asset(json::Value&& v) {
  return json::read_record(std::move(v), kAssetTable.spec);
}

void write_asset(json::Writer& w, const BundleAsset& asset) {
  json::write_fields(w, asset, kAssetTable);
}

// Accepts whatever stem names the object holds; validate_bundle_manifest later limits them to the
// two known ones. One unreadable asset fails the whole map.
json::DataResult<std::map<std::string, BundleAsset>> read_stems(json::Value&& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, json::type_name::map));
  std::map<std::string, BundleAsset> stems;
  // Members come in written order; a repeated stem name replaces the earlier one.
  for (json::Member& stem : v.as_object().members) {
    auto asset = read_asset(std::move(stem.value));
    if (!asset) return std::unexpected(std::move(asset.error()));
    stems.insert_or_assign(std::move(stem.key), std::move(*asset));
  }
  return stems;
}

// The first six keys must be present. "source" and "stems" may be absent, which leaves the member
// at its default, and "source" is written only when it is set. The key strings are the file
// format, so renaming one makes existing bundles unreadable.
constexpr RecordTable<BundleManifest, 8> kManifestTable{
    "BundleManifest",
    {{
        {"bundleVersion", json::Missing::Refused, member<&BundleManifest::bundle_version, json::read_u32>},
        {"product", json::Missing::Refused, member<&BundleManifest::product, json::read_text>},
        {"projectSchemaVersion", json::Missing::Refused,
         member<&BundleManifest::project_schema_version, json::read_u32>},
        {"projectEntry", json::Missing::Refused, member<&BundleManifest::project_entry, json::read_text>},
        {"projectSizeBytes", json::Missing::Refused,
         member<&BundleManifest::project_size_bytes, json::read_u64>},
        {"projectSha256", json::Missing::Refused, member<&BundleManifest::project_sha256, json::read_text>},
        {"source", json::Missing::Default,
         member<&BundleManifest::source, read_optional_of<read_asset>, write_asset>, Written::WhenPresent},
        {"stems", json::Missing::Default, member<&BundleManifest::stems, read_stems, write_asset>},
    }},
};

// ---- text rules ------------------------------------------------------------

// Decodes the next UTF-8 code point at `i`, advancing it; -1 when malformed
// (overlong forms, surrogates and values past U+10FFFF included).
long next_code_point(std::string_view s, std::size_t& i) noexcept {
  // Plain char may be signed, and a byte of 0x80 or more would then compare as negative and pass
  // for ASCII. The caller must keep `i` below the size, because the first byte is read unchecked.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len = 0;
  long cp = 0;
  // The smallest code point that needs this sequence length; a smaller result means an overlong
  // form.
  long min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  // Refuses a sequence cut off by the end of the text before its missing bytes are read.
  if (i + len > s.size()) return -1;
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return -1;
    // Each continuation byte adds six bits: E2 82 AC starts at 2, becomes 130, then 8364, which is
    // U+20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // C0 AF decodes to 0x2F, below the minimum of 0x80, so a slash cannot slip past the name check
  // in overlong form.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += len;
  return cp;
}

}  // namespace

Result<std::string, TextError> render_manifest_json(const BundleManifest& manifest) {
  json::Writer w(json::Layout::Pretty);
  json::write_fields(w, manifest, kManifestTable);
  return w.take();
}

Result<BundleManifest, TextError> parse_bundle_manifest(std::string_view bytes) {
  // Written order has to be kept, because read_stems lets the last of several equal stem names
  // win.
  auto tree = json::parse(bytes, {.key_order = json::KeyOrder::Written});
  if (!tree) return text_error(tree.error().message());
  auto manifest = json::read_record(std::move(*tree), kManifestTable.spec);
  if (!manifest) return text_error(manifest.error().message_with_position());
  return std::move(*manifest);
}

// Takes exactly 64 hex digits, the 32 bytes of a SHA-256, in either letter case. It checks the
// form only; whether the digest fits the data is decided where the bytes are read.
Result<void, TextError> validate_digest_text(std::string_view text) {
  const bool hex = text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
                     return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                            (c >= 'A' && c <= 'F');
                   });
  if (!hex) return text_error("Project asset SHA-256 digest is malformed.");
  return {};
}

Result<std::string, TextError> validate_original_name(std::string_view name) {
  auto unsafe = [] { return text_error("A project asset has an unsafe original file name."); };
  // The limit of 255 counts bytes, not characters, so a name in a multi-byte script reaches it
  // sooner.
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return unsafe();
  // Names are stored in JSON, so they must be valid UTF-8 as well.
  for (std::size_t i = 0; i < name.size();) {
    const long cp = next_code_point(name, i);
    // A malformed sequence returns -1, which the first comparison catches together with the
    // control characters below 0x20. That exit matters for the loop too, as `i` does not advance
    // on malformed input. The other tests refuse DEL, the controls up to 0x9F and both path
    // separators, which keeps the name a single path component.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == '/' || cp == '\\') return unsafe();
  }
  return std::string(name);
}

Result<void, TextError> validate_bundle_asset(const BundleAsset& asset, bool is_source) {
  const std::string_view entry = asset.entry;
  if (entry.empty() || entry.find("..") != std::string_view::npos || entry.front() == '/' ||
      entry.find('\\') != std::string_view::npos) {
    return text_error("Unsafe entry path in project bundle.");
  }
  // The prefix agrees with what source_asset_entry builds; change the two together. Stems skip
  // this test because their paths are compared exactly before this call.
  if (is_source && !entry.starts_with("assets/source")) {
    return text_error("Source asset must reside under assets/source.");
  }
  if (auto r = validate_original_name(asset.original_name); !r) return std::unexpected(r.error());
  if (asset.size_bytes == 0 || asset.size_bytes > kBundleAssetSizeLimit) {
    return text_error(fmt::format("Project asset '{}' has invalid size.", quote_safe_text(asset.entry)));
  }
  return validate_digest_text(asset.sha256);
}

// The total counts the project document, the source and the stems as the manifest declares them;
// the archive itself is not consulted.
Result<void, TextError> validate_bundle_manifest(const BundleManifest& m) {
  if (m.bundle_version != 1) {
    return text_error(fmt::format("Unsupported project bundle version {}.", m.bundle_version));
  }
  if (m.product != "marrowline") {
    return text_error(fmt::format("This bundle belongs to '{}', not Marrowline.", quote_safe_text(m.product)));
  }
  if (m.project_schema_version != 1 && m.project_schema_version != 2) {
    return text_error(
        fmt::format("Unsupported project schema version {}.", m.project_schema_version));
  }
  if (m.project_entry != kProjectEntry) {
    return text_error("Invalid project entry path in bundle manifest.");
  }
  if (m.project_size_bytes == 0 || m.project_size_bytes > kBundleProjectSizeLimit) {
    return text_error("Project document size in bundle manifest is out of bounds.");
  }
  if (auto r = validate_digest_text(m.project_sha256); !r) return r;
  // Each size is checked against its bound before it is added, so the sum
  // of at most three bounded sizes cannot overflow.
  std::uint64_t total = m.project_size_bytes;
  if (m.source) {
    if (auto r = validate_bundle_asset(*m.source, true); !r) return r;
    total += m.source->size_bytes;
  }
  // Map keys are unique and only two names are accepted, so at most two stems are added to the
  // total.
  for (const auto& [name, asset] : m.stems) {
    std::string_view expected;
    if (name == "accompaniment") {
      expected = kAccompanimentStemEntry;
    } else if (name == "bass") {
      expected = kBassStemEntry;
    } else {
      return text_error(fmt::format("Unsupported stem '{}' in project bundle.", quote_safe_text(name)));
    }
    // A stem's path is fixed by its name: "bass" must point to kBassStemEntry, so it cannot name
    // the accompaniment's entry or the source's.
    if (asset.entry != expected) {
      return text_error(fmt::format("Unexpected stem entry '{}' in project bundle.", quote_safe_text(asset.entry)));
    }
    if (auto r = validate_bundle_asset(asset, false); !r) return r;
    total += asset.size_bytes;
  }
  if (total > kBundleTotalSizeLimit) {
    return text_error("Project bundle total size exceeds safe limit.");
  }
  return {};
}

std::optional<std::string> source_asset_extension(std::string_view original_name) {
  const std::size_t dot = original_name.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".wav" gives none, while "take.1.WAV"
  // gives "wav". A trailing dot leaves an empty extension and also gives none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view ext = original_name.substr(dot + 1);
  // Letters and digits only, since the result becomes part of an archive path in
  // source_asset_entry.
  if (ext.empty() || ext.size() > 12 || !std::all_of(ext.begin(), ext.end(), is_ascii_alnum)) {
    return std::nullopt;
  }
  return ascii_lower(ext);
}

std::string_view media_type_for_extension(const std::optional<std::string>& extension) {
  if (!extension) return "application/octet-stream";
  // Keys are lower case and compared exactly, so pass an extension from source_asset_extension,
  // which lowers it; "WAV" as such would fall through to the generic type.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
      {"wav", "audio/wav"},
      {"wave", "audio/wav"},
      {"flac", "audio/flac"},
      {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},
      {"mp4", "audio/mp4"},
      {"aac", "audio/mp4"},
      {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},
      {"opus", "audio/ogg"},
  }};
  for (const auto& [ext, type] : kTypes) {
    if (ext == *extension) return type;
  }
  return "application/octet-stream";
}

// "Take 1.WAV" becomes "assets/source.wav", and a name without a usable extension becomes
// "assets/source.bin". Nothing else of the original name enters the path.
std::string source_asset_entry(std::string_view original_name) {
  const auto ext = source_asset_extension(original_name);
  return fmt::format("assets/source.{}", ext ? *ext : "bin");
}

// Hashes at most `max_bytes` from the start of the file. A longer file gives the digest of that
// prefix and no error, and a limit of 0 gives the digest of empty input.
Result<std::string, TextError> bundle_file_sha256_hex(const std::filesystem::path& path,
                                                      std::uint64_t max_bytes) {
  auto file = detail::open_input_file(path);
  if (!file) return std::unexpected(file.error());
  Sha256 hash;
  std::vector<std::byte> block(64 * 1024);
  std::uint64_t left = max_bytes;
  while (left > 0) {
    // The last request shrinks to what is left: with a limit of 100 KiB and full reads, 64 KiB is
    // followed by 36 KiB.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    auto n = file->read(std::span(block.data(), want));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    hash.update(std::span(block.data(), *n));
    // Subtracts what was read, not what was asked for, so short reads do not use up the limit
    // early.
    left -= *n;
  }
  return hash.finish_hex();
}

}  // namespace mln::infra
