#pragma once
// A scripted device backend for tests and benchmarks: devices, defaults and
// ranges as given, build refusals, slow opens, and streams whose thread pulls
// the data callback on a chosen clock:
//   Paced     on the real clock, one period every period / speed
//   Unpaced   back to back on the real clock (a sink without a playback clock)
//   Stalled   never (the callback is not called at all)
//   Stepped   only when the test calls step(), on a virtual clock it advances
// Error events are delivered through the stream's error callback on the
// stream thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/device/backend.hpp"

namespace mln::device {

enum class ScriptedPacing : std::uint8_t { Paced, Unpaced, Stalled, Stepped };

// A latch a test opens to let waiting builds finish.
class ScriptedGate {
 public:
  void open();
  void wait();
  // Builds waiting now: a test that must act while one is held looks here.
  std::size_t waiting();

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  std::size_t waiting_ = 0;  // under mutex_
};

struct ScriptedStreamScript {
  ScriptedPacing pacing = ScriptedPacing::Paced;
  double speed = 1.0;                         // Paced: periods per period of real time
  std::uint32_t default_buffer_frames = 512;  // the period of a default-buffer stream
  std::optional<std::string> refuse_fixed{};    // build error text for fixed buffers
  std::optional<std::string> refuse_default{};  // build error text for the default buffer
  std::chrono::milliseconds open_delay{0};    // every build sleeps this long first
  std::shared_ptr<ScriptedGate> open_gate{};    // every build waits for this gate
  std::optional<std::chrono::nanoseconds> playback_latency = std::chrono::milliseconds(0);
  std::size_t duration_capacity = 0;          // callback durations kept (benchmarks)
  // Given to every built stream before it plays (see set_observer).
  std::function<void(const SampleBlock&)> observer{};
};

struct ScriptedDevice {
  std::string name;
  std::expected<DeviceOutputConfig, std::string> default_config =
      DeviceOutputConfig{BufferRange{16, 16384}, 48000, 2, SampleFormat::F32};
  std::expected<std::vector<SupportedOutputRange>, std::string> ranges = std::vector<SupportedOutputRange>{};
};

struct ScriptedBackendSpec {
  std::vector<ScriptedDevice> devices{};
  std::optional<std::size_t> default_device = 0;  // index into devices
  std::optional<std::string> enumeration_error{};
  ScriptedStreamScript stream{};
};

// The test's view of one built stream.
class ScriptedStreamControl {
 public:
  ScriptedStreamControl(OutputStreamConfig config, SampleFormat format, std::uint32_t period_frames,
                        const ScriptedStreamScript& script);

  const OutputStreamConfig& config() const noexcept { return config_; }
  SampleFormat format() const noexcept { return format_; }
  std::uint32_t period_frames() const noexcept { return period_frames_; }

  // Stepped: runs n callbacks, advancing the virtual clock by `advance`
  // before each; returns once they ran (false when the stream has stopped).
  bool step(std::size_t n, std::chrono::nanoseconds advance);
  // Delivers an error through the error callback, on the stream thread.
  void inject_error(StreamError::Kind kind, std::string description = "scripted error");
  // Called on the stream thread after each data callback. Set before play.
  void set_observer(std::function<void(const SampleBlock&)> observer);

  std::uint64_t callbacks() const noexcept { return callbacks_.load(); }
  // Injected errors whose error callback has returned.
  std::uint64_t errors_delivered() const noexcept { return errors_delivered_.load(); }
  bool playing() const noexcept { return playing_.load(); }
  bool closed() const noexcept { return closed_.load(); }
  bool wait_for_callbacks(std::uint64_t n, std::chrono::milliseconds limit) const;

  // Paced: callbacks that ended after the next period was due.
  std::uint64_t deadline_misses() const noexcept { return misses_.load(); }
  // Callback durations (up to the script's capacity); read after close.
  std::vector<std::chrono::nanoseconds> durations() const;

 private:
  friend class ScriptedStream;

  const OutputStreamConfig config_;
  const SampleFormat format_;
  const std::uint32_t period_frames_;
  const ScriptedPacing pacing_;
  const double speed_;
  const std::optional<std::chrono::nanoseconds> latency_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::size_t steps_pending_ = 0;                         // under mutex_
  std::chrono::nanoseconds step_advance_{0};              // under mutex_
  std::vector<StreamError> errors_;                       // under mutex_
  bool stop_ = false;                                     // under mutex_
  std::function<void(const SampleBlock&)> observer_;      // set before play
  std::vector<std::chrono::nanoseconds> durations_;       // stream thread until close

  std::atomic<std::uint64_t> callbacks_{0};
  std::atomic<std::uint64_t> misses_{0};
  std::atomic<std::uint64_t> errors_delivered_{0};
  std::atomic<bool> playing_{false};
  std::atomic<bool> closed_{false};
};

class ScriptedBackend final : public AudioBackend {
 public:
  struct BuildAttempt {
    OutputStreamConfig config;
    SampleFormat format;
    bool refused;
  };

  explicit ScriptedBackend(ScriptedBackendSpec spec);
  ~ScriptedBackend() override;

  std::expected<std::vector<std::unique_ptr<OutputDevice>>, std::string> output_devices() override;
  std::unique_ptr<OutputDevice> default_output_device() override;

  // Observations.
  std::vector<BuildAttempt> build_attempts() const;
  std::vector<std::shared_ptr<ScriptedStreamControl>> streams() const;
  std::shared_ptr<ScriptedStreamControl> latest_stream() const;
  std::size_t range_listings() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace mln::device
