#pragma once
// The updater's HTTPS client: one blocking transfer at a time on the calling
// worker thread. HTTPS only, redirects never followed, peer and host always
// verified, nothing added to the request. The body reaches the caller chunk
// by chunk; the caller can stop the transfer at the response head or at any
// chunk with its own message.
//
// Thread: any (one transfer per client at a time).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/base/result.hpp"

namespace mln::update {

// Where the update service lives and how the client trusts it. The origins
// are build settings ("https://host[:port]"); tests pass their own, and a CA
// file of their own.
struct UpdateService {
  std::string update_origin;    // answers the feed request
  std::string download_origin;  // serves the builds
  std::string ca_file;          // "" trusts the system's store
  std::chrono::milliseconds connect_timeout{10'000};
  // No response data for this long aborts a transfer.
  std::chrono::milliseconds stall_timeout{45'000};
  // A download must average at least this rate, after a fixed allowance,
  // and never runs longer than the cap: a server that trickles a byte now
  // and then does not hold it open for good.
  std::uint64_t download_floor_rate = 32 * 1024;  // bytes per second
  std::chrono::milliseconds download_margin{120'000};
  std::chrono::milliseconds download_cap{3 * 3'600'000};
};

// How long a download of `size` bytes may take: size at the floor rate plus
// the margin, at most the cap.
std::chrono::milliseconds download_deadline(const UpdateService& service, std::uint64_t size) noexcept;

// A transfer that must end by `at`; past it the transfer fails with `text`.
struct TransferDeadline {
  std::chrono::steady_clock::time_point at;
  std::string text;
};

// The origins this build was configured with (empty unless set).
UpdateService default_update_service();

// Asks every running transfer to stop (at exit); they end with an error.
void stop_update_transfers() noexcept;
bool update_transfers_stopped() noexcept;
// Lets transfers run again (tests).
void allow_update_transfers() noexcept;

struct HttpResponseHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // a stated Content-Length
};

// nullopt goes on; a text stops the transfer, which then fails with it.
using HeadHandler = std::function<std::optional<std::string>(const HttpResponseHead&)>;
using ChunkHandler = std::function<std::optional<std::string>(std::span<const std::byte>)>;

class UpdateHttpClient {
 public:
  // The client, or the HTTP library's own error text.
  static Result<UpdateHttpClient, TextError> build(const UpdateService& service);

  UpdateHttpClient(UpdateHttpClient&&) noexcept;
  UpdateHttpClient& operator=(UpdateHttpClient&&) noexcept;
  ~UpdateHttpClient();

  // A GET of `url`. `request_timeout` bounds the whole exchange when set,
  // with the library's text; `deadline` does too, with its own text.
  // `on_head` runs once, before the first chunk (or at the end of an empty
  // body). Errors: the library's text, or the handler's own.
  Result<void, TextError> get(const std::string& url,
                              std::optional<std::chrono::milliseconds> request_timeout,
                              const HeadHandler& on_head, const ChunkHandler& on_chunk,
                              const std::optional<TransferDeadline>& deadline = std::nullopt);

 private:
  struct State;
  explicit UpdateHttpClient(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace mln::update
