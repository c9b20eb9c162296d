/*
 * Stands in for a sound system by replaying a fixed spec. The backend hands out devices that share
 * its State; building a stream records the attempt, then either refuses it or creates a control
 * and a stream that share that control. The stream's thread pulls the data callback at the
 * scripted pace, while the test steers and observes it through the control. The control's mutex
 * guards stop, pending steps and queued errors, and it is released while callbacks run. Destroying
 * the stream stops and joins the thread before the control reads as closed.
 */
#include "core/device/scripted_backend.hpp"

#include <algorithm>
#include <thread>

#include "core/base/thread_name.hpp"

namespace mln::device {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- gate

void ScriptedGate::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  opened_.notify_all();
}

void ScriptedGate::wait() {
  std::unique_lock lock(mutex_);
  ++waiting_;
  // The predicate makes a wait on an already open gate return at once. Nothing closes the gate
  // again, so one open() serves later builds too.
  opened_.wait(lock, [&] { return open_; });
  --waiting_;
}

std::size_t ScriptedGate::waiting() {
  std::lock_guard lock(mutex_);
  return waiting_;
}

// ---------------------------------------------------------------- control

ScriptedStreamControl::ScriptedStreamControl(OutputStreamConfig config, SampleFormat format,
                                             std::uint32_t period_frames, const ScriptedStreamScript& script)
    : config_(config),
      format_(format),
      period_frames_(period_frames),
      pacing_(script.pacing),
      speed_(script.speed > 0.0 ? script.speed : 1.0),
      latency_(script.playback_latency) {
  // Reserved up front because callback() appends only while there is spare capacity, so recording
  // a duration never reallocates on the stream thread.
  durations_.reserve(script.duration_capacity);
  observer_ = script.observer;
}

// Hands the steps to the stream thread and blocks until it has counted them down to zero. Only
// Stepped pacing counts them down; under another pacing the wait ends only when the stream stops.
// A stop with steps left gives false.
bool ScriptedStreamControl::step(std::size_t n, std::chrono::nanoseconds advance) {
  std::unique_lock lock(mutex_);
  if (stop_ || closed_) return false;
  steps_pending_ += n;
  step_advance_ = advance;
  changed_.notify_all();
  changed_.wait(lock, [&] { return steps_pending_ == 0 || stop_; });
  return steps_pending_ == 0;
}

void ScriptedStreamControl::inject_error(StreamError::Kind kind, std::string description) {
  std::lock_guard lock(mutex_);
  errors_.push_back(StreamError{kind, std::move(description)});
  changed_.notify_all();
}

void ScriptedStreamControl::set_observer(std::function<void(const SampleBlock&)> observer) {
  observer_ = std::move(observer);
}

bool ScriptedStreamControl::wait_for_callbacks(std::uint64_t n, std::chrono::milliseconds limit) const {
  const auto end = MonotonicClock::now() + limit;
  // The count is tested before the deadline, so a limit of zero still succeeds when enough
  // callbacks have already run.
  while (callbacks_.load() < n) {
    if (MonotonicClock::now() >= end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::vector<std::chrono::nanoseconds> ScriptedStreamControl::durations() const {
  // The stream thread appends to durations_ without the mutex, so the vector is readable only
  // after the join that precedes closed_. Until then the result is empty.
  if (!closed_) return {};
  return durations_;
}

// ---------------------------------------------------------------- stream

class ScriptedStream final : public OutputStream {
 public:
  // The initializers depend on the member order: samples_ needs control_, and buffer_ needs both.
  // The byte count is rounded up to whole max_align_t units so that the block is aligned for every
  // sample type. With 32-byte units, 3 stereo I16 frames take 12 bytes, and (12 + 31) / 32 gives 1
  // unit.
  ScriptedStream(std::shared_ptr<ScriptedStreamControl> control, std::unique_ptr<DataCallback> data,
                 ErrorCallback error)
      : control_(std::move(control)),
        data_(std::move(data)),
        error_(std::move(error)),
        samples_(std::size_t{control_->period_frames_} * std::max<std::uint16_t>(control_->config_.channels, 1)),
        buffer_(std::make_unique<std::max_align_t[]>(
            (samples_ * sample_bytes(control_->format_) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t))) {}

  ~ScriptedStream() override {
    {
      std::lock_guard lock(control_->mutex_);
      // Setting the flag under the mutex keeps the stream thread from missing it between its
      // predicate check and its sleep. The same notification releases a test blocked in step().
      control_->stop_ = true;
      control_->changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    // Set only after the join, since closed_ promises that no callback is running and that
    // durations_ no longer changes.
    control_->closed_ = true;
  }

  std::expected<void, std::string> play() override {
    // A second play() is a no-op; assigning over a joinable std::thread would terminate the
    // process.
    if (thread_.joinable()) return {};
    control_->playing_ = true;
    thread_ = std::thread([this] { run(); });
    return {};
  }

 private:
  void deliver_errors(std::unique_lock<std::mutex>& lock) {
    while (!control_->errors_.empty()) {
      StreamError e = std::move(control_->errors_.front());
      // The error is moved out and erased before unlocking, because inject_error() may grow the
      // vector while the handler runs. Taking from the front keeps the order of injection.
      control_->errors_.erase(control_->errors_.begin());
      lock.unlock();
      if (error_) error_(e);
      control_->errors_delivered_.fetch_add(1);
      lock.lock();
    }
  }

  void callback(MonotonicInstant now) {
    CallbackTimes times{now, std::nullopt};
    if (control_->latency_) times.playback = now + *control_->latency_;
    const auto started = MonotonicClock::now();
    const SampleBlock block{control_->format_, buffer_.get(), samples_};
    data_->on_data(block, times);
    const auto took = MonotonicClock::now() - started;
    // The duration is taken before the observer runs, so the observer's cost is not counted in it.
    if (control_->durations_.size() < control_->durations_.capacity()) control_->durations_.push_back(took);
    if (control_->observer_) control_->observer_(block);
    // Counted last: once a test sees the new count, the data callback and the observer have both
    // finished with this block.
    control_->callbacks_.fetch_add(1);
  }

  void run() {
    set_current_thread_name("scripted stream");
    ScriptedStreamControl& c = *control_;
    // Frames over rate over speed, in seconds: 512 frames at 48000 Hz and speed 2 give about 5.33
    // ms. A sample rate of 0 is taken as 1 to avoid dividing by zero.
    const auto period = std::chrono::duration_cast<MonotonicClock::duration>(
        std::chrono::duration<double>(static_cast<double>(c.period_frames_) /
                                      std::max<std::uint32_t>(c.config_.sample_rate, 1) / c.speed_));
    const MonotonicInstant epoch = MonotonicClock::now();
    MonotonicInstant virtual_now = epoch;
    MonotonicInstant due = epoch;
    std::unique_lock lock(c.mutex_);
    for (;;) {
      // Runs before the stop check, so errors queued before the stop are still delivered.
      deliver_errors(lock);
      if (c.stop_) return;
      switch (c.pacing_) {
        case ScriptedPacing::Stalled:
          c.changed_.wait(lock, [&] { return c.stop_ || !c.errors_.empty(); });
          break;
        case ScriptedPacing::Stepped:
          c.changed_.wait(lock, [&] { return c.stop_ || !c.errors_.empty() || c.steps_pending_ > 0; });
          // Errors go first: leaving the switch returns to deliver_errors() with the steps still
          // pending.
          if (c.stop_ || !c.errors_.empty() || c.steps_pending_ == 0) break;
          // The clock advances before the callback, so the first step(3, 10ms) gives callback
          // times of 10, 20 and 30 ms after the epoch.
          virtual_now += std::chrono::duration_cast<MonotonicClock::duration>(c.step_advance_);
          lock.unlock();
          callback(virtual_now);
          lock.lock();
          // Lowered only after the callback has returned, which is what lets step() promise that
          // its callbacks ran.
          if (--c.steps_pending_ == 0) c.changed_.notify_all();
          break;
        case ScriptedPacing::Paced: {
          // True means a stop or an error cut the wait short; false means the period is due. The
          // first due time is the epoch, so the first callback comes at once.
          if (c.changed_.wait_until(lock, due, [&] { return c.stop_ || !c.errors_.empty(); })) break;
          lock.unlock();
          callback(MonotonicClock::now());
          // Advances from the previous due time, not from now, so a late callback does not shift
          // the schedule; the following ones run without waiting until they catch up.
          due += period;
          if (MonotonicClock::now() > due) c.misses_.fetch_add(1);
          lock.lock();
          break;
        }
        case ScriptedPacing::Unpaced:
          lock.unlock();
          callback(MonotonicClock::now());
          lock.lock();
          break;
      }
    }
  }

  std::shared_ptr<ScriptedStreamControl> control_;
  std::unique_ptr<DataCallback> data_;
  ErrorCallback error_;
  std::size_t samples_;
  std::unique_ptr<std::max_align_t[]> buffer_;
  std::thread thread_;
};

// ---------------------------------------------------------------- backend

struct ScriptedBackend::State {
  // Devices hold a share of this state, so they keep working after the backend object is gone. The
  // spec is const and is read without the mutex.
  explicit State(ScriptedBackendSpec s) : spec(std::move(s)) {}
  const ScriptedBackendSpec spec;
  mutable std::mutex mutex;
  std::vector<BuildAttempt> attempts;                             // under mutex
  std::vector<std::shared_ptr<ScriptedStreamControl>> streams;    // under mutex
  std::size_t listings = 0;                                       // under mutex
};

namespace {

class ScriptedOutputDevice final : public OutputDevice {
 public:
  ScriptedOutputDevice(std::shared_ptr<ScriptedBackend::State> state, std::size_t index)
      : state_(std::move(state)), index_(index) {}

  std::string name() const override { return device().name; }

  std::expected<DeviceOutputConfig, std::string> default_output_config() override {
    return device().default_config;
  }

  std::expected<std::vector<SupportedOutputRange>, std::string> supported_output_configs() override {
    std::lock_guard lock(state_->mutex);
    ++state_->listings;
    return device().ranges;
  }

  std::expected<std::unique_ptr<OutputStream>, std::string> build_output_stream(
      const OutputStreamConfig& config, SampleFormat format, std::unique_ptr<DataCallback> data,
      ErrorCallback error) override {
    const ScriptedStreamScript& script = state_->spec.stream;
    // The delay and the gate come before the lock, so a held build does not block the observation
    // methods or other builds.
    if (script.open_delay > 0ms) std::this_thread::sleep_for(script.open_delay);
    if (script.open_gate) script.open_gate->wait();
    const auto& refusal = config.buffer_size ? script.refuse_fixed : script.refuse_default;
    std::lock_guard lock(state_->mutex);
    // Recorded before the refusal returns, so refused attempts show up in build_attempts() as
    // well.
    state_->attempts.push_back({config, format, refusal.has_value()});
    if (refusal) return std::unexpected(*refusal);
    const std::uint32_t period = config.buffer_size.value_or(script.default_buffer_frames);
    auto control = std::make_shared<ScriptedStreamControl>(config, format, period, script);
    state_->streams.push_back(control);
    return std::make_unique<ScriptedStream>(std::move(control), std::move(data), std::move(error));
  }

 private:
  const ScriptedDevice& device() const { return state_->spec.devices.at(index_); }

  std::shared_ptr<ScriptedBackend::State> state_;
  std::size_t index_;
};

}  // namespace

ScriptedBackend::ScriptedBackend(ScriptedBackendSpec spec) : state_(std::make_shared<State>(std::move(spec))) {}
ScriptedBackend::~ScriptedBackend() = default;

std::expected<std::vector<std::unique_ptr<OutputDevice>>, std::string> ScriptedBackend::output_devices() {
  if (state_->spec.enumeration_error) return std::unexpected(*state_->spec.enumeration_error);
  std::vector<std::unique_ptr<OutputDevice>> devices;
  for (std::size_t i = 0; i < state_->spec.devices.size(); ++i) {
    devices.push_back(std::make_unique<ScriptedOutputDevice>(state_, i));
  }
  return devices;
}

std::unique_ptr<OutputDevice> ScriptedBackend::default_output_device() {
  const auto& index = state_->spec.default_device;
  // A missing or out-of-range index means there is no default device, and device() can rely on a
  // valid index.
  if (!index || *index >= state_->spec.devices.size()) return nullptr;
  return std::make_unique<ScriptedOutputDevice>(state_, *index);
}

std::vector<ScriptedBackend::BuildAttempt> ScriptedBackend::build_attempts() const {
  std::lock_guard lock(state_->mutex);
  return state_->attempts;
}

std::vector<std::shared_ptr<ScriptedStreamControl>> ScriptedBackend::streams() const {
  std::lock_guard lock(state_->mutex);
  return state_->streams;
}

std::shared_ptr<ScriptedStreamControl> ScriptedBackend::latest_stream() const {
  std::lock_guard lock(state_->mutex);
  return state_->streams.empty() ? nullptr : state_->streams.back();
}

std::size_t ScriptedBackend::range_listings() const {
  std::lock_guard lock(state_->mutex);
  return state_->listings;
}

}  // namespace mln::device
