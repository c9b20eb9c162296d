/*
 * Stores the update preferences as a three-field JSON record and decides when an update check is
 * due. The setters, claim_update_check and the clearing in load_update_prefs each pass a small
 * lambda to locked_change, which reads the record under the lock, applies the lambda, publishes
 * the result and returns it as written. Plain reads take no lock, so a decision based on one is
 * made again inside the lambda.
 */
#include "kit/update/update_prefs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>

#include "core/base/file_descriptor.hpp"
#include "core/base/publish.hpp"
#include "core/json/parse.hpp"
#include "core/json/record.hpp"
#include "core/json/record_table.hpp"
#include "core/json/writer.hpp"
#include "kit/update/file_lock.hpp"
#include "kit/update/staged_file.hpp"
#include "kit/update/user_dirs.hpp"

namespace mln::update {
namespace {

using json::member;
using json::Missing;

// Serves both directions: prefs_json writes by it and read_update_prefs reads by its spec, so a
// new field of Prefs needs a row here to be stored. A file without "automatic" or "last_check" is
// refused, while one without "pending" loads with none.
constexpr json::RecordTable<Prefs, 3> prefs_table{
    "Prefs",
    {{
        {"automatic", Missing::Refused, member<&Prefs::automatic, json::read_boolean>},
        {"last_check", Missing::Refused, member<&Prefs::last_check, json::read_u64>},
        {"pending", Missing::Default, member<&Prefs::pending, json::read_optional_of<json::read_text>>},
    }},
    true};

Result<std::filesystem::path, TextError> resolve(const std::optional<std::filesystem::path>& explicit_path,
                                                 std::string_view product_id) {
  if (explicit_path) return *explicit_path;
  return update_prefs_path(product_id);
}

// `missing` tells an absent file from an empty one, as both give an empty string.
// read_update_prefs turns the first into defaults and hands the second to the parser.
Result<std::string, TextError> read_whole(const std::filesystem::path& path, bool& missing) {
  missing = false;
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // Only ENOENT counts as absent. If a permission error did too, locked_change would go on to
    // replace an existing record with defaults.
    if (errno == ENOENT) {
      missing = true;
      return std::string();
    }
    return text_error(std::error_code(errno, std::generic_category()).message());
  }
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return text_error(std::error_code(errno, std::generic_category()).message());
    }
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// Reads, changes and writes back the record under the lock. `change` may
// leave the record as it is; it is written back all the same.
Result<Prefs, TextError> locked_change(const std::filesystem::path& path,
                                       const std::function<void(Prefs&)>& change) {
  const std::filesystem::path dir = path.parent_path();
  // A bare file name such as "prefs.json" has an empty parent path and is refused, as the lock and
  // the directory are derived from that parent.
  if (dir.empty()) return text_error(std::string(invalid_prefs_dir_text));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return text_error(system_text(ec));
  auto lock = open_lock_file(dir / "updates.lock");
  if (!lock) return text_error(system_text(lock.error()));
  // Blocks until any other holder is done, unlike the download lock, which gives up at once.
  if (const std::error_code e = lock_open_file(lock->get(), LockWait::Yes)) return text_error(system_text(e));

  // Read only once the lock is held. With a copy read earlier, a change to `automatic` could write
  // back an old last_check over one just stored by another instance. A file that cannot be read or
  // parsed ends the change here and stays as it is.
  auto prefs = read_update_prefs(path);
  if (!prefs) return prefs;
  change(*prefs);
  // The temporary file takes its name from prefs_temporary, the pattern load_update_prefs clears
  // at start-up; the two must stay the same for leftovers to be found.
  const auto published = publish_file(path, prefs_json(*prefs),
                                      PublishOptions{.temp_prefix = prefs_temporary.prefix,
                                                     .temp_suffix = prefs_temporary.suffix});
  if (!published) {
    const PublishError& e = published.error();
    if (e.step == PublishStep::Rename) return text_error(persist_failure_text(e.code));
    return text_error(e.detail.empty() ? system_text(e.code) : e.detail);
  }
  return prefs;
}

}  // namespace

std::uint64_t unix_now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A negative count converted to unsigned would become enormous: -1 would turn into
  // 18446744073709551615 and be stored as last_check.
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

Result<std::filesystem::path, TextError> update_prefs_path(std::string_view product_id) {
  const auto config = user_config_dir();
  if (!config) return text_error(std::string(no_config_dir_text));
  return *config / publisher_dir / std::string(product_id) / "updates.json";
}

std::string prefs_json(const Prefs& prefs) {
  json::Writer w(json::Layout::Compact);
  json::write_fields(w, prefs, prefs_table);
  return w.take();
}

Result<Prefs, TextError> read_update_prefs(const std::filesystem::path& path) {
  bool missing = false;
  auto text = read_whole(path, missing);
  if (!text) return std::unexpected(text.error());
  // On a first run last_check is therefore 0 and `automatic` on, so with a normally set clock the
  // first automatic claim is due at once.
  if (missing) return Prefs{};
  auto value = json::parse(*text, {.key_order = json::KeyOrder::Written});
  if (!value) return text_error(value.error().message());
  auto prefs = json::read_record(std::move(*value), prefs_table.spec);
  if (!prefs) return text_error(prefs.error().message_with_position());
  return *prefs;
}

Result<LoadedPrefs, TextError> load_update_prefs(std::string_view product_id,
                                                 std::string_view current_version) {
  const auto path = update_prefs_path(product_id);
  if (!path) return std::unexpected(path.error());
  // Start-up: a change killed mid-write left its temporary file here.
  (void)remove_leftovers(path->parent_path(), prefs_temporary);
  auto prefs = read_update_prefs(*path);
  if (!prefs) return std::unexpected(prefs.error());
  if (!prefs->pending) return LoadedPrefs{*prefs, std::nullopt};
  const auto pending = parse_semantic_version(*prefs->pending);
  const auto current = parse_semantic_version(current_version);
  // A version that does not parse leaves the record alone. With 1.4.0 pending, a running 1.3.9
  // returns here, while 1.4.0 or 1.5.0 goes on to clear it.
  if (!pending || !current || *current < *pending) return LoadedPrefs{*prefs, std::nullopt};

  const std::string seen = *prefs->pending;
  bool cleared = false;
  auto written = locked_change(*path, [&](Prefs& p) {
    // The earlier read held no lock, so another instance may have cleared or replaced the value
    // since. Only the run that clears it here reports just_installed; of two instances starting
    // together, the second finds nothing and reports none.
    if (p.pending == seen) {
      p.pending.reset();
      cleared = true;
    }
  });
  if (!written) return std::unexpected(written.error());
  return LoadedPrefs{*written, cleared ? pending : std::nullopt};
}

// The decision and the new last_check are one locked change, so two instances cannot both claim
// the same automatic check. The time is stored before the caller checks, so a check that then
// fails still uses up the interval. A manual request ignores both `automatic` and the interval,
// and restarts the interval.
Result<CheckClaim, TextError> claim_update_check(const std::optional<std::filesystem::path>& explicit_path,
                                                 std::string_view product_id, bool automatic_trigger,
                                                 std::uint64_t now) {
  const auto path = resolve(explicit_path, product_id);
  if (!path) return std::unexpected(path.error());
  bool check_now = false;
  auto written = locked_change(*path, [&](Prefs& p) {
    // Due from exactly 86400 seconds on: with last_check 1000, 87399 is too early and 87400 is
    // due. A last_check later than now, as after the clock was set back, is due as well and gets
    // replaced by now.
    if (!automatic_trigger || (p.automatic && (now < p.last_check || now - p.last_check > check_interval_seconds - 1))) {
      check_now = true;
      p.last_check = now;
    }
  });
  if (!written) return std::unexpected(written.error());
  return CheckClaim{*written, check_now};
}

Result<Prefs, TextError> set_update_automatic(const std::optional<std::filesystem::path>& explicit_path,
                                              std::string_view product_id, bool value) {
  const auto path = resolve(explicit_path, product_id);
  if (!path) return std::unexpected(path.error());
  // last_check stays, so switching checks back on resumes the old interval and does not start a
  // new one.
  return locked_change(*path, [&](Prefs& p) { p.automatic = value; });
}

// An empty value clears whatever is pending. The text is not parsed here; one that is no version
// stays until it is replaced or cleared, since load_update_prefs cannot compare it.
Result<Prefs, TextError> set_update_pending(const std::optional<std::filesystem::path>& explicit_path,
                                            std::string_view product_id, std::optional<std::string> value) {
  const auto path = resolve(explicit_path, product_id);
  if (!path) return std::unexpected(path.error());
  return locked_change(*path, [&](Prefs& p) { p.pending = value; });
}

Result<Prefs, TextError> clear_update_pending(const std::optional<std::filesystem::path>& explicit_path,
                                              std::string_view product_id, std::string_view version) {
  const auto path = resolve(explicit_path, product_id);
  if (!path) return std::unexpected(path.error());
  return locked_change(*path, [&](Prefs& p) {
    // Compared as text, and an empty optional equals no string. A different version stored
    // meanwhile by another instance survives.
    if (p.pending == version) p.pending.reset();
  });
}

}  // namespace mln::update
