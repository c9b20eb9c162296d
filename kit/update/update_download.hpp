#pragma once
// The download of a validated release into the user's update cache, its
// verification by length and SHA-256, and the removal of an installed
// build's file.
//
// Cache: <cache dir>/tolvane-software/<product>/updates, with "download.lock"
// (never written or deleted; an exclusive lock on it marks a download) and
// the verified files under their record's file names.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "kit/update/desktop_open.hpp"
#include "kit/update/http_client.hpp"
#include "kit/update/platform.hpp"
#include "kit/update/release_feed.hpp"
#include "kit/update/semantic_version.hpp"

namespace mln::update {

inline constexpr std::string_view no_cache_dir_text = "No user cache directory";
inline constexpr std::string_view download_locked_text = "Another instance is downloading this update.";
inline constexpr std::string_view unexpected_response_text =
    "The download server returned an unexpected response.";
inline constexpr std::string_view larger_than_record_text = "The update is larger than its release record.";
inline constexpr std::string_view digest_mismatch_text = "The update does not match the published SHA-256.";
inline constexpr std::string_view download_too_slow_text =
    "The update download was too slow and was stopped. Try again later.";

// Progress reports between chunks are at least this far apart.
inline constexpr std::chrono::milliseconds progress_interval{120};

Result<std::filesystem::path, TextError> update_cache_dir(std::string_view product_id);

// Called with (received, total) from the downloading thread.
using DownloadProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// Blocking; runs on the download worker. `last_report` is when progress was
// last reported (the worker's start at first) and moves with each report.
// The path of the verified file, or the failure's text.
Result<std::filesystem::path, TextError> download_update(
    const UpdateService& service, std::string_view product_id, const Download& record,
    const DownloadProgress& progress, std::chrono::steady_clock::time_point& last_report);

// True when the file (links followed) is a regular file of the record's
// size whose digest is the record's, written in lower case.
bool verify_update_file(const std::filesystem::path& path, const Download& record);
// The same for an open file, read from its start without moving its offset.
bool verify_update_fd(int fd, const Download& record);

// Start-up: removes the partial files of downloads that were killed; a
// running download holds its own.
void remove_download_leftovers(std::string_view product_id);

// Deletes "<product>-<version>-<suffix>" from the cache; every error ignored.

void remove_cached_update(std::string_view product_id, const SemanticVersion& version,
                          const PlatformRow& platform);

// Why a downloaded file could not be handed to the desktop.
struct RevealError {
  enum class Kind : unsigned char { NotExaminable, NotRegularFile, Unresolvable, NotStarted };
  Kind kind = Kind::NotExaminable;
  std::string path;    // as given; canonical for NotStarted
  std::string detail;  // the system's error text
  DesktopMode mode = DesktopMode::Reveal;

  std::string message() const;
  friend bool operator==(const RevealError&, const RevealError&) = default;
};

// Checks the file and hands it to open_or_reveal_path.
Result<void, RevealError> reveal_update_file(DesktopMode mode, const std::filesystem::path& path);

}  // namespace mln::update
