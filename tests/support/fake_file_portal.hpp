#pragma once
// A stand-in for the desktop portal's FileChooser on a test bus: it owns
// org.freedesktop.portal.Desktop, records each OpenFile or SaveFile call
// and answers as scripted.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mln::test {

struct FakePortalAnswer {
  enum class Kind { Respond, LeaveBus } kind = Kind::Respond;
  std::uint32_t response = 0;     // 0 chosen, 1 cancelled, 2 ended otherwise
  std::vector<std::string> uris;  // the "uris" result
  // A Response with a URI of its own sent first from another connection on
  // the same request path; the client must not take it.
  std::optional<std::string> forged_uri;
};

struct FakePortalCall {
  std::string method;  // "OpenFile" or "SaveFile"
  std::string parent_window;
  std::string title;
  std::string handle_token;
  bool modal = false;
  std::string filter_name;          // of the first filter
  std::vector<std::string> globs;   // of the first filter
  std::optional<std::string> current_name;
};

class FakeFilePortal {
 public:
  FakeFilePortal(std::string bus_address, FakePortalAnswer answer);
  ~FakeFilePortal();
  FakeFilePortal(const FakeFilePortal&) = delete;
  FakeFilePortal& operator=(const FakeFilePortal&) = delete;

  // False when the portal could not take its name on the bus.
  bool ready() const noexcept { return ready_; }
  std::vector<FakePortalCall> calls() const;

 private:
  void serve();

  std::string address_;
  FakePortalAnswer answer_;
  std::atomic<bool> stop_{false};
  bool ready_ = false;
  mutable std::mutex mutex_;
  std::vector<FakePortalCall> calls_;
  std::thread thread_;
};

}  // namespace mln::test
