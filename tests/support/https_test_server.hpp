#pragma once
// A loopback HTTPS server for tests of HTTPS clients: it listens on
// 127.0.0.1 on a port of the system's choice, answers each connection with a
// scripted reply (status, headers, body chunks with pauses, an early close),
// counts connections and keeps the requests it saw. It serves one
// connection at a time and stops itself after its lifetime.
//
// TestCertificates makes a fresh CA and a leaf certificate signed by it at
// test time, as PEM files in a temporary folder.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace mln::test {

class TestCertificates {
 public:
  // The leaf names either the IP address 127.0.0.1 (and "localhost") or
  // only the host name `leaf_dns`.
  explicit TestCertificates(std::string leaf_dns = "");
  const std::filesystem::path& ca_file() const noexcept { return ca_; }
  const std::filesystem::path& leaf_file() const noexcept { return leaf_; }
  const std::filesystem::path& key_file() const noexcept { return key_; }

 private:
  TempDir dir_;
  std::filesystem::path ca_, leaf_, key_;
};

struct HttpsRequest {
  std::string method;
  std::string target;  // path and query
  std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpsReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent as Content-Length when set; a body shorter than it is an early close.
  std::optional<std::uint64_t> content_length;
  std::vector<std::string> chunks;  // written one by one
  // When set, called for each further chunk after `chunks` until it gives false.
  std::function<bool(std::string& chunk)> generate;
  std::chrono::milliseconds pause_before_head{0};
  std::chrono::milliseconds pause_between_chunks{0};

  // A 200 reply of `body` with its length stated.
  static HttpsReply ok(std::string body);
};

class HttpsTestServer {
 public:
  using Script = std::function<HttpsReply(const HttpsRequest&)>;

  HttpsTestServer(const TestCertificates& certs, Script script,
                  std::chrono::seconds lifetime = std::chrono::seconds(60));
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  std::uint16_t port() const noexcept { return port_; }
  // "https://127.0.0.1:<port>"
  std::string origin() const;
  int connections() const noexcept { return connections_.load(); }
  std::vector<HttpsRequest> requests() const;

 private:
  void serve();
  void handle(int fd);

  struct Tls;
  std::unique_ptr<Tls> tls_;
  Script script_;
  std::chrono::steady_clock::time_point deadline_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<HttpsRequest> requests_;
  std::thread thread_;
};

}  // namespace mln::test
