#pragma once
// The update feed: one HTTPS request for the latest release of a product on
// this platform, a bounded read of the answer and its strict validation
// against what the program knows of itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "kit/update/http_client.hpp"
#include "kit/update/platform.hpp"

namespace mln::update {

// The release record: the file offered for this platform.
struct Download {
  std::string version;
  std::string file_name;
  std::uint64_t size = 0;
  std::string sha256;
  std::string url;
  std::string platform;
  std::string arch;
  std::string kind;
  friend bool operator==(const Download&, const Download&) = default;
};

struct NoUpdate {
  friend bool operator==(const NoUpdate&, const NoUpdate&) = default;
};
struct CheckFailure {
  std::string message;
  friend bool operator==(const CheckFailure&, const CheckFailure&) = default;
};

// No update, an update (its record), or a failure with its user-facing text.
using CheckOutcome = std::variant<NoUpdate, Download, CheckFailure>;

inline constexpr std::size_t feed_body_limit = 131072;
inline constexpr std::uint64_t max_update_size = std::uint64_t{1} << 32;

inline constexpr std::string_view inconsistent_release_text =
    "The update service returned inconsistent release information.";
inline constexpr std::string_view feed_too_large_text = "Update information exceeds the size limit.";
inline constexpr std::string_view updates_unavailable_text =
    "Software updates are not available in this build.";

// Pure: the outcome for a complete feed body. `download_origin` is the
// service's download host, from which the expected addresses are formed.
CheckOutcome validate_release(std::string_view download_origin, std::string_view product_id,
                              std::string_view current_version, const PlatformRow& platform,
                              std::string_view body);

// The feed address with its query ("currentVersion", "platform", "arch",
// "channel", form-URL-encoded).
std::string feed_url(std::string_view update_origin, std::string_view product_id,
                     std::string_view current_version, const PlatformRow& platform);

// One check. Blocking; runs on the check worker. Every fault is a failure.
CheckOutcome fetch_latest_release(const UpdateService& service, std::string_view product_id,
                                  std::string_view current_version, const PlatformRow& platform);

// "HTTP status {}"
std::string http_status_text(long status);

}  // namespace mln::update
