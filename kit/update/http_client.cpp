/*
 * Performs blocking HTTPS GETs through one reusable libcurl easy handle per client. get() sets the
 * handle up afresh, keeps a Transfer on its stack and lets curl call write_body for data and
 * transfer_progress for the clock. Both record why they end a transfer in Transfer::stopped, which
 * get() prefers to curl's own error. transfer_progress also polls the process-wide g_stop, so
 * another thread can end running transfers; the flag stays set until allow_update_transfers, so
 * later ones are stopped too.
 */
#include "kit/update/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#ifndef MLN_UPDATE_ORIGIN
#define MLN_UPDATE_ORIGIN ""
#endif
#ifndef MLN_DOWNLOAD_ORIGIN
#define MLN_DOWNLOAD_ORIGIN ""
#endif

namespace mln::update {
namespace {

std::atomic<bool> g_stop{false};

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one get() call, shared with curl's callbacks. The pointers refer to get()'s arguments,
// which outlive the blocking perform call; the optional behind deadline may be empty.
struct Transfer {
  const HeadHandler* on_head = nullptr;
  const ChunkHandler* on_chunk = nullptr;
  CURL* easy = nullptr;
  bool head_seen = false;
  std::optional<std::string> stopped;  // the handler's text, or ours
  std::chrono::steady_clock::time_point last_data;
  curl_off_t last_now = 0;
  std::chrono::milliseconds stall_timeout{};
  const std::optional<TransferDeadline>* deadline = nullptr;

  bool deliver_head() {
    head_seen = true;
    HttpResponseHead head;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &head.status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
      head.content_length = static_cast<std::uint64_t>(length);
    }
    stopped = (*on_head)(head);
    return !stopped;
  }
};

size_t write_body(char* data, size_t, size_t size, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  // Data that keeps coming in small pieces must not outrun the deadline
  // between two progress calls.
  if (*t.deadline && std::chrono::steady_clock::now() >= (*t.deadline)->at) {
    t.stopped = (*t.deadline)->text;
    return 0;
  }
  if (!t.head_seen && !t.deliver_head()) return 0;
  t.last_data = std::chrono::steady_clock::now();
  // An engaged optional counts as true: the handler's text is kept and 0 returned, which for a
  // non-empty chunk makes curl abort.
  if ((t.stopped = (*t.on_chunk)(std::as_bytes(std::span(data, size))))) return 0;
  return size;
}

// curl calls this about once a second even when nothing arrives, so stop requests, the deadline
// and stalls are noticed on a silent connection. A non-zero return aborts the transfer.
int transfer_progress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (g_stop.load(std::memory_order_relaxed)) {
    t.stopped = "The update transfer was stopped.";
    return 1;
  }
  const auto clock = std::chrono::steady_clock::now();
  if (*t.deadline && clock >= (*t.deadline)->at) {
    t.stopped = (*t.deadline)->text;
    return 1;
  }
  // A changed byte count restarts the stall clock. It first starts in get(), so time spent
  // connecting counts too.
  if (now != t.last_now) {
    t.last_now = now;
    t.last_data = clock;
  } else if (clock - t.last_data >= t.stall_timeout) {
    t.stopped = fmt::format("{}: no data for {} ms", curl_easy_strerror(CURLE_OPERATION_TIMEDOUT),
                            t.stall_timeout.count());
    return 1;
  }
  return 0;
}

}  // namespace

std::chrono::milliseconds download_deadline(const UpdateService& service, std::uint64_t size) noexcept {
  // A rate of 0 counts as 1 to keep the division defined. With the defaults, 32 MiB takes 33554432
  // / 32768 = 1024 s, plus the 120 s margin, so 1144000 ms; from about 350 MB on the 3 h cap
  // applies.
  const double rate = static_cast<double>(std::max<std::uint64_t>(service.download_floor_rate, 1));
  const double wanted = static_cast<double>(size) / rate * 1000.0 + static_cast<double>(service.download_margin.count());
  const double cap = static_cast<double>(service.download_cap.count());
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::max(0.0, std::min(wanted, cap))));
}

UpdateService default_update_service() {
  UpdateService service;
  service.update_origin = MLN_UPDATE_ORIGIN;
  service.download_origin = MLN_DOWNLOAD_ORIGIN;
  return service;
}

void stop_update_transfers() noexcept { g_stop.store(true); }
bool update_transfers_stopped() noexcept { return g_stop.load(); }
void allow_update_transfers() noexcept { g_stop.store(false); }

struct UpdateHttpClient::State {
  UpdateService service;
  CURL* easy = nullptr;
  ~State() {
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

UpdateHttpClient::UpdateHttpClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
UpdateHttpClient::UpdateHttpClient(UpdateHttpClient&&) noexcept = default;
UpdateHttpClient& UpdateHttpClient::operator=(UpdateHttpClient&&) noexcept = default;
UpdateHttpClient::~UpdateHttpClient() = default;

Result<UpdateHttpClient, TextError> UpdateHttpClient::build(const UpdateService& service) {
  init_curl_once();
  auto state = std::make_unique<State>();
  state->service = service;
  state->easy = curl_easy_init();
  if (state->easy == nullptr) return text_error("could not create the HTTP client");
  return UpdateHttpClient(std::move(state));
}

Result<void, TextError> UpdateHttpClient::get(const std::string& url,
                                              std::optional<std::chrono::milliseconds> request_timeout,
                                              const HeadHandler& on_head,
                                              const ChunkHandler& on_chunk,
                                              const std::optional<TransferDeadline>& deadline) {
  CURL* easy = state_->easy;
  // Drops the previous call's options, among them pointers into its finished stack frame, but
  // keeps live connections for reuse.
  curl_easy_reset(easy);
  char error_text[CURL_ERROR_SIZE] = {};
  Transfer t;
  t.on_head = &on_head;
  t.on_chunk = &on_chunk;
  t.easy = easy;
  t.last_data = std::chrono::steady_clock::now();
  t.stall_timeout = state_->service.stall_timeout;
  t.deadline = &deadline;

  // curl_easy_setopt is variadic and converts nothing: numeric options need a long, hence 0L and
  // the casts below.
  const auto set = [&](auto option, auto value) { return curl_easy_setopt(easy, option, value); };
  CURLcode rc = CURLE_OK;
  const auto check = [&](CURLcode c) {
    if (rc == CURLE_OK) rc = c;
  };
  check(set(CURLOPT_URL, url.c_str()));
  check(set(CURLOPT_PROTOCOLS_STR, "https"));
  check(set(CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  // A 3xx answer therefore reaches on_head as an ordinary response, as 4xx and 5xx do; the handler
  // has to judge the status.
  check(set(CURLOPT_FOLLOWLOCATION, 0L));
  check(set(CURLOPT_SSL_VERIFYPEER, 1L));
  check(set(CURLOPT_SSL_VERIFYHOST, 2L));
  check(set(CURLOPT_NOSIGNAL, 1L));
  check(set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(state_->service.connect_timeout.count())));
  if (request_timeout) check(set(CURLOPT_TIMEOUT_MS, static_cast<long>(request_timeout->count())));
  if (!state_->service.ca_file.empty()) check(set(CURLOPT_CAINFO, state_->service.ca_file.c_str()));
  check(set(CURLOPT_ERRORBUFFER, error_text));
  check(set(CURLOPT_WRITEFUNCTION, &write_body));
  check(set(CURLOPT_WRITEDATA, &t));
  check(set(CURLOPT_NOPROGRESS, 0L));
  check(set(CURLOPT_XFERINFOFUNCTION, &transfer_progress));
  check(set(CURLOPT_XFERINFODATA, &t));
  if (rc != CURLE_OK) return text_error(curl_easy_strerror(rc));

  rc = curl_easy_perform(easy);
  // The handle outlives error_text, so it must not keep pointing at this stack buffer.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  // A callback's abort also sets rc, so the stored text is tested first; otherwise the caller
  // would get curl's generic abort message.
  if (t.stopped) return text_error(std::move(*t.stopped));
  if (rc != CURLE_OK) return text_error(error_text[0] != '\0' ? error_text : curl_easy_strerror(rc));
  // No chunk came, so write_body did not deliver the head; an empty body still gets its on_head
  // call here.
  if (!t.head_seen && !t.deliver_head()) return text_error(std::move(*t.stopped));
  return {};
}

}  // namespace mln::update
