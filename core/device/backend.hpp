#pragma once
// The platform operations the device layer needs, behind one interface with
// two implementations: ALSA (alsa_backend.hpp) and a scripted backend for
// tests and benchmarks (scripted_backend.hpp).
//
// Contents
//   BufferSizeRange, DeviceOutputConfig, SupportedOutputRange, OutputStreamConfig
//   SampleBlock, CallbackTimes            what a data callback is given
//   StreamError, DataCallback, ErrorCallback
//   OutputStream, OutputDevice, AudioBackend

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/device/sample_format.hpp"

namespace mln::device {

using MonotonicClock = std::chrono::steady_clock;
using MonotonicInstant = MonotonicClock::time_point;

// What a device accepts as buffer size in frames; none when not reported.
struct BufferRange {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  friend bool operator==(const BufferRange&, const BufferRange&) = default;
};
using BufferSizeRange = std::optional<BufferRange>;

struct DeviceOutputConfig {
  BufferSizeRange buffer_size_range;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  SampleFormat sample_format = SampleFormat::F32;
  friend bool operator==(const DeviceOutputConfig&, const DeviceOutputConfig&) = default;
};

struct SupportedOutputRange {
  std::uint16_t channels = 0;
  SampleFormat sample_format = SampleFormat::F32;
  std::uint32_t min_sample_rate = 0;
  std::uint32_t max_sample_rate = 0;
  BufferSizeRange buffer_size_range;
};

struct OutputStreamConfig {
  std::optional<std::uint32_t> buffer_size;  // fixed, in frames; none: the device's own choice
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  friend bool operator==(const OutputStreamConfig&, const OutputStreamConfig&) = default;
};

// One device buffer: interleaved samples of the stream's element type.
struct SampleBlock {
  SampleFormat format = SampleFormat::F32;
  void* data = nullptr;
  std::size_t samples = 0;

  // The samples as T; T must be the element type of `format`.
  template <class T>
  std::span<T> as() const noexcept {
    if (format_of<T>() != format) return {};
    return {static_cast<T*>(data), samples};
  }
};

// The platform's record of one callback: when it was made and, where the
// platform knows it, when its first frame will be heard.
struct CallbackTimes {
  MonotonicInstant callback;
  std::optional<MonotonicInstant> playback;
};

// Underrun: the device ran dry and the stream recovered; playback goes on.
struct StreamError {
  enum class Kind : std::uint8_t { DeviceNotAvailable, Backend, Underrun };
  Kind kind = Kind::Backend;
  std::string description;
};

// Called by the stream thread whenever the device wants samples.
class DataCallback {
 public:
  virtual ~DataCallback() = default;
  // Thread: stream. Realtime-safe: must be.
  virtual void on_data(SampleBlock block, const CallbackTimes& times) noexcept = 0;
};

// Called by the stream thread on a stream error after start.
using ErrorCallback = std::function<void(const StreamError&)>;

// A built stream. Nothing plays until play(); destruction stops the stream,
// joins its thread and closes the device, within bounded time.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual std::expected<void, std::string> play() = 0;
  // Underruns the stream recovered from so far.
  virtual std::uint64_t underruns() const noexcept { return 0; }
};

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  virtual std::string name() const = 0;
  virtual std::expected<DeviceOutputConfig, std::string> default_output_config() = 0;
  virtual std::expected<std::vector<SupportedOutputRange>, std::string> supported_output_configs() = 0;
  // Builds a stream whose data callback is given blocks of `format`.
  virtual std::expected<std::unique_ptr<OutputStream>, std::string> build_output_stream(
      const OutputStreamConfig& config, SampleFormat format, std::unique_ptr<DataCallback> data,
      ErrorCallback error) = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // The devices that offer at least one output configuration.
  virtual std::expected<std::vector<std::unique_ptr<OutputDevice>>, std::string> output_devices() = 0;
  // None when the system has no default output.
  virtual std::unique_ptr<OutputDevice> default_output_device() = 0;
};

}  // namespace mln::device
