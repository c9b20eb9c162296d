#pragma once
// The update preferences: "updates.json" in <config dir>/tolvane-software/
// <product>, one compact JSON object {"automatic":…,"last_check":…,
// "pending":…}. Every change is a read-modify-write under an exclusive lock
// on "updates.lock" beside it and replaces the file in one rename, so
// threads and other instances never lose each other's changes and readers
// never see a part of a file.
//
// Thread: any. Every operation is synchronous and touches the disk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "kit/update/semantic_version.hpp"

namespace mln::update {

struct Prefs {
  bool automatic = true;
  std::uint64_t last_check = 0;        // seconds since 1970-01-01 00:00 UTC
  std::optional<std::string> pending;  // a version handed to the installer, not yet seen running
  friend bool operator==(const Prefs&, const Prefs&) = default;
};

inline constexpr std::uint64_t check_interval_seconds = 86400;

inline constexpr std::string_view no_config_dir_text = "No user configuration directory";
inline constexpr std::string_view invalid_prefs_dir_text = "Invalid update settings directory";

// Whole seconds since the epoch; 0 for a clock set before it.
std::uint64_t unix_now_seconds();

Result<std::filesystem::path, TextError> update_prefs_path(std::string_view product_id);

// The compact file form.
std::string prefs_json(const Prefs& prefs);

// No lock. A missing file gives the defaults.
Result<Prefs, TextError> read_update_prefs(const std::filesystem::path& path);

struct LoadedPrefs {
  Prefs prefs;
  std::optional<SemanticVersion> just_installed;  // pending reached by this run
};

// The start-up read: clears a pending version that the running one has reached.
Result<LoadedPrefs, TextError> load_update_prefs(std::string_view product_id,
                                                 std::string_view current_version);

struct CheckClaim {
  Prefs prefs;  // as written
  bool check_now = false;
};

// `explicit_path`, when set, replaces the product's own location.
Result<CheckClaim, TextError> claim_update_check(const std::optional<std::filesystem::path>& explicit_path,
                                                 std::string_view product_id, bool automatic_trigger,
                                                 std::uint64_t now = unix_now_seconds());
Result<Prefs, TextError> set_update_automatic(const std::optional<std::filesystem::path>& explicit_path,
                                              std::string_view product_id, bool value);
Result<Prefs, TextError> set_update_pending(const std::optional<std::filesystem::path>& explicit_path,
                                            std::string_view product_id,
                                            std::optional<std::string> value);
// Clears `pending` only when it is exactly `version`; writes back either way.
Result<Prefs, TextError> clear_update_pending(const std::optional<std::filesystem::path>& explicit_path,
                                              std::string_view product_id, std::string_view version);

}  // namespace mln::update
