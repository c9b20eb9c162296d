// ALSA devices and streams.
//
// Contents
//   formats and texts
//   is_direct_hw_pcm
//   AlsaStream       the stream thread: poll, callback, write
//   AlsaDevice       configuration and stream building
//   AlsaBackend      enumeration and the default device

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/thread_name.hpp"
#include "core/device/alsa_backend.hpp"
#include "core/device/detail/alsa_quiet.hpp"

namespace mln::device {

namespace {

using detail::QuietAlsa;

// ---------------------------------------------------------------- formats and texts

std::optional<snd_pcm_format_t> alsa_format(SampleFormat format) {
  // The names without an endian suffix mean the CPU's own byte order, so a callback can write
  // plain native values into its block.
  switch (format) {
    case SampleFormat::I8: return SND_PCM_FORMAT_S8;
    case SampleFormat::I16: return SND_PCM_FORMAT_S16;
    case SampleFormat::I32: return SND_PCM_FORMAT_S32;
    case SampleFormat::U8: return SND_PCM_FORMAT_U8;
    case SampleFormat::U16: return SND_PCM_FORMAT_U16;
    case SampleFormat::U32: return SND_PCM_FORMAT_U32;
    case SampleFormat::F32: return SND_PCM_FORMAT_FLOAT;
    case SampleFormat::F64: return SND_PCM_FORMAT_FLOAT64;
    case SampleFormat::I64:
    case SampleFormat::U64: break;  // ALSA has no 64-bit integer samples
  }
  return std::nullopt;
}

// The order in which a device's default format is chosen.
constexpr SampleFormat default_format_preference[] = {
    SampleFormat::I16, SampleFormat::I32, SampleFormat::F32, SampleFormat::F64,
    SampleFormat::I8,  SampleFormat::U8,  SampleFormat::U16, SampleFormat::U32,
};

std::string alsa_text(const char* what, int err) { return fmt::format("{}: {}", what, snd_strerror(err)); }

// ALSA counts frames in an unsigned long, which can be 64 bits wide; a larger value becomes
// 4294967295 instead of wrapping to a small one.
std::uint32_t clamp_u32(snd_pcm_uframes_t v) {
  return static_cast<std::uint32_t>(std::min<snd_pcm_uframes_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const noexcept { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct HwParamsFree {
  void operator()(snd_pcm_hw_params_t* p) const noexcept { snd_pcm_hw_params_free(p); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

// Non-blocking mode makes a busy device fail at once instead of waiting for it. The handle stays
// in that mode, which is why the stream's write loop has to handle -EAGAIN.
std::expected<Pcm, std::string> open_playback(const std::string& name) {
  QuietAlsa quiet;
  snd_pcm_t* pcm = nullptr;
  const int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err < 0) return std::unexpected(alsa_text(fmt::format("could not open {}", name).c_str(), err));
  return Pcm(pcm);
}

// Starts from the full configuration space of the PCM; each later set call narrows it, so what is
// still possible depends on what was set before.
std::expected<HwParams, std::string> any_params(snd_pcm_t* pcm) {
  snd_pcm_hw_params_t* raw = nullptr;
  if (snd_pcm_hw_params_malloc(&raw) < 0) return std::unexpected(std::string("out of memory"));
  HwParams params(raw);
  if (const int err = snd_pcm_hw_params_any(pcm, params.get()); err < 0) {
    return std::unexpected(alsa_text("could not read the hardware parameters", err));
  }
  return params;
}

// Null means out of memory; the caller then skips the format or channel count it was trying.
HwParams copy_params(const snd_pcm_hw_params_t* from) {
  snd_pcm_hw_params_t* raw = nullptr;
  if (snd_pcm_hw_params_malloc(&raw) < 0) return nullptr;
  snd_pcm_hw_params_copy(raw, from);
  return HwParams(raw);
}

// The bounds are those left after whatever has already been set in params. One unreadable bound
// makes the whole range none.
BufferSizeRange period_range(const snd_pcm_hw_params_t* params) {
  snd_pcm_uframes_t lo = 0, hi = 0;
  int dir = 0;
  if (snd_pcm_hw_params_get_period_size_min(params, &lo, &dir) < 0) return std::nullopt;
  if (snd_pcm_hw_params_get_period_size_max(params, &hi, &dir) < 0) return std::nullopt;
  return BufferRange{clamp_u32(lo), clamp_u32(hi)};
}

// The handle closes on return, so the answer holds for this moment only: a device that another
// program holds exclusively fails the probe.
bool probe_output(const std::string& name) {
  QuietAlsa quiet;
  auto pcm = open_playback(name);
  return pcm && any_params(pcm->get()).has_value();
}

// ---------------------------------------------------------------- is_direct_hw_pcm

bool alsa_config_string_is(snd_config_t* node, const char* key, std::string_view expected) {
  // The key may be a dotted path. If a step of it is missing, or the value is not a string, the
  // answer is false, not an error. The text still belongs to the node, so it is compared here
  // while the node is alive.
  snd_config_t* found = nullptr;
  if (snd_config_search(node, key, &found) < 0) return false;
  const char* value = nullptr;
  if (snd_config_get_string(found, &value) < 0 || value == nullptr) return false;
  return std::string_view(value) == expected;
}

}  // namespace

bool is_direct_hw_pcm(std::string_view name) {
  // c_str() would end at an embedded NUL, and the lookup would then answer for a shorter name.
  if (name.find('\0') != std::string_view::npos) return false;
  const std::string key(name);
  QuietAlsa quiet;
  snd_config_t* top = nullptr;
  // Holding a reference keeps this configuration tree alive even if the global one is reloaded
  // meanwhile; it is given back below.
  if (snd_config_update_ref(&top) < 0) return false;
  snd_config_t* definition = nullptr;
  bool direct = false;
  // The search returns an expanded copy with the name's arguments filled in, so the definition is
  // owned here and deleted apart from the tree.
  if (snd_config_search_definition(top, "pcm", key.c_str(), &definition) >= 0) {
    direct = alsa_config_string_is(definition, "type", "hw") ||
             (alsa_config_string_is(definition, "type", "plug") &&
              alsa_config_string_is(definition, "slave.pcm.type", "hw"));
    snd_config_delete(definition);
  }
  snd_config_unref(top);
  return direct;
}

namespace {

// ---------------------------------------------------------------- AlsaStream

class AlsaStream final : public OutputStream {
 public:
  // Takes over the PCM and stop_fd, which the destructor closes. The PCM must already be
  // configured, prepared and non-blocking, with period above zero, and the last entry of fds must
  // be the stop descriptor.
  AlsaStream(Pcm pcm, SampleFormat format, std::uint32_t rate, std::uint16_t channels,
             snd_pcm_uframes_t period, std::unique_ptr<DataCallback> data, ErrorCallback error, int stop_fd,
             std::vector<pollfd> fds)
      : pcm_(std::move(pcm)),
        format_(format),
        rate_(rate),
        channels_(channels),
        period_(period),
        data_(std::move(data)),
        error_(std::move(error)),
        stop_fd_(stop_fd),
        fds_(std::move(fds)),
        buffer_(std::make_unique<std::max_align_t[]>(
            (period * channels * sample_bytes(format) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t))) {}

  ~AlsaStream() override {
    if (thread_.joinable()) {
      // An eventfd takes writes of eight bytes. The stream thread does not read the counter back,
      // so the descriptor stays readable and whichever check comes next, in stopping() or
      // wait_writable(), sees the stop.
      const std::uint64_t one = 1;
      (void)!::write(stop_fd_, &one, sizeof one);
      // The join comes before anything is released, because the thread uses the PCM, the callbacks
      // and the stop descriptor until it returns.
      thread_.join();
    }
    // Drop discards the queued frames; draining would hold the destructor until they had been
    // played.
    snd_pcm_drop(pcm_.get());
    ::close(stop_fd_);
  }

  std::expected<void, std::string> play() override {
    // A thread that has run to its end is still joinable, so a repeated play() succeeds without
    // effect, also after an error has ended the stream.
    if (thread_.joinable()) return {};
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      return std::unexpected(fmt::format("could not start the stream thread: {}", e.what()));
    }
    return {};
  }

  // Relaxed order is enough: the counter stands alone and publishes no other data.
  std::uint64_t underruns() const noexcept override { return underruns_.load(std::memory_order_relaxed); }

 private:
  enum class Step { Continue, Stop };

  // The stream thread's boundary: only the description may fail to build,
  // and the status it leads to needs none.
  void report(StreamError::Kind kind, int err) noexcept {
    if (!error_) return;
    try {
      error_(StreamError{kind, snd_strerror(err)});
    } catch (const std::bad_alloc&) {
      error_(StreamError{kind, {}});
    }
  }

  // Recovers from an underrun or a suspend; reports and stops otherwise.
  Step recover(int err) {
    // Both cases prepare the PCM again and let run() go on, but only -EPIPE counts as an underrun
    // and is announced. After a suspend the stream starts afresh instead of resuming where it was.
    if (err == -EPIPE || err == -ESTRPIPE) {
      if (err == -EPIPE) {
        underruns_.fetch_add(1, std::memory_order_relaxed);
        if (error_) error_(StreamError{StreamError::Kind::Underrun, {}});
      }
      if (snd_pcm_prepare(pcm_.get()) >= 0) return Step::Continue;
      report(StreamError::Kind::Backend, err);
      return Step::Stop;
    }
    // The state check catches a removed device whose failing call returned some other error code.
    if (err == -ENODEV || err == -EBADFD || snd_pcm_state(pcm_.get()) == SND_PCM_STATE_DISCONNECTED) {
      report(StreamError::Kind::DeviceNotAvailable, err);
    } else {
      report(StreamError::Kind::Backend, err);
    }
    return Step::Stop;
  }

  // Waits until the PCM can take a period or the stream is stopped.
  Step wait_writable() {
    const nfds_t n = static_cast<nfds_t>(fds_.size());
    for (;;) {
      // The wait has no time limit; the stop descriptor in the same set is what lets the
      // destructor end it.
      const int r = ::poll(fds_.data(), n, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        // errno is negated to match ALSA's negative error codes, which the other callers of
        // report() pass.
        report(StreamError::Kind::Backend, -errno);
        return Step::Stop;
      }
      // The stop descriptor is looked at before the PCM's, so a stop wins when both are ready.
      if (fds_[n - 1].revents != 0) return Step::Stop;
      unsigned short revents = 0;
      // The raw events may not mean what they say, since a plugin PCM can signal through
      // descriptors of another kind; ALSA translates them. The count n - 1 leaves out the stop
      // descriptor.
      if (const int err = snd_pcm_poll_descriptors_revents(pcm_.get(), fds_.data(),
                                                           static_cast<unsigned>(n - 1), &revents);
          err < 0) {
        return recover(err);
      }
      if (revents & (POLLERR | POLLNVAL | POLLHUP)) {
        // The poll flags say only that something went wrong. The PCM state separates the two
        // recoverable cases from the rest, which are passed on as a lost device.
        const snd_pcm_state_t state = snd_pcm_state(pcm_.get());
        if (state == SND_PCM_STATE_XRUN) return recover(-EPIPE);
        if (state == SND_PCM_STATE_SUSPENDED) return recover(-ESTRPIPE);
        return recover(-ENODEV);
      }
      // With neither an error nor room reported, the wake-up was not for us and the wait begins
      // again.
      if (revents & POLLOUT) return Step::Continue;
    }
  }

  bool stopping() {
    // A time-out of zero makes this a check that does not block.
    pollfd stop{stop_fd_, POLLIN, 0};
    return ::poll(&stop, 1, 0) > 0;
  }

  void run() {
    set_current_thread_name("audio-core alsa");
    const std::size_t frame_bytes = channels_ * sample_bytes(format_);
    auto* bytes = reinterpret_cast<unsigned char*>(buffer_.get());
    for (;;) {
      // Checked once per period, because a device that has room each time would otherwise keep the
      // loop away from wait_writable() and its stop descriptor.
      if (stopping()) return;
      const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_.get());
      if (avail < 0) {
        if (recover(static_cast<int>(avail)) == Step::Stop) return;
        continue;
      }
      // The callback runs only when a whole period fits, so a block is not produced long before it
      // can be queued.
      if (static_cast<snd_pcm_uframes_t>(avail) < period_) {
        if (wait_writable() == Step::Stop) return;
        continue;
      }
      // The time is taken before the callback runs, so the time spent producing samples does not
      // shift it.
      CallbackTimes times{MonotonicClock::now(), std::nullopt};
      snd_pcm_sframes_t delay = 0;
      // The delay counts the frames still ahead of the next one written. With 3584 frames at 48000
      // Hz the block is heard about 74.7 ms after the callback. A failed or negative delay leaves
      // the playback time empty.
      if (snd_pcm_delay(pcm_.get(), &delay) >= 0 && delay >= 0) {
        times.playback = times.callback + std::chrono::nanoseconds(static_cast<std::int64_t>(delay) *
                                                                   1'000'000'000 / std::max<std::uint32_t>(rate_, 1));
      }
      data_->on_data(SampleBlock{format_, buffer_.get(), period_ * channels_}, times);
      snd_pcm_uframes_t written = 0;
      // A write may take fewer frames than offered. If 200 of 512 are taken, the next try offers
      // the remaining 312 from byte 200 * frame_bytes. Recovery also keeps this position, so the
      // callback is not asked again for the same period.
      while (written < period_) {
        const snd_pcm_sframes_t r = snd_pcm_writei(pcm_.get(), bytes + written * frame_bytes, period_ - written);
        if (r == -EAGAIN) {
          if (wait_writable() == Step::Stop) return;
          continue;
        }
        if (r < 0) {
          if (recover(static_cast<int>(r)) == Step::Stop) return;
          continue;
        }
        written += static_cast<snd_pcm_uframes_t>(r);
      }
    }
  }

  Pcm pcm_;
  SampleFormat format_;
  std::uint32_t rate_;
  std::uint16_t channels_;
  snd_pcm_uframes_t period_;
  std::unique_ptr<DataCallback> data_;
  ErrorCallback error_;
  int stop_fd_;
  // The order matters: wait_writable() takes the last entry as the stop descriptor and hands the
  // others to ALSA.
  std::vector<pollfd> fds_;  // the PCM's descriptors, then the stop descriptor
  // Allocated in max_align_t units so that the block is aligned for the sample types. The size is
  // rounded up: with units of 32 bytes, 2048 bytes take 64 units and 2052 take 65.
  std::unique_ptr<std::max_align_t[]> buffer_;
  std::atomic<std::uint64_t> underruns_{0};
  std::thread thread_;
};

// ---------------------------------------------------------------- AlsaDevice

class AlsaDevice final : public OutputDevice {
 public:
  explicit AlsaDevice(std::string name) : name_(std::move(name)) {}

  std::string name() const override { return name_; }

  // Format, channels and rate are fixed one after another in the same parameter space, so each
  // choice is tested against the earlier ones and the reported period range fits the whole
  // combination.
  std::expected<DeviceOutputConfig, std::string> default_output_config() override {
    QuietAlsa quiet;
    auto pcm = open_playback(name_);
    if (!pcm) return std::unexpected(pcm.error());
    auto params = any_params(pcm->get());
    if (!params) return std::unexpected(params.error());
    snd_pcm_t* p = pcm->get();
    snd_pcm_hw_params_t* hw = params->get();
    std::optional<SampleFormat> format;
    for (SampleFormat f : default_format_preference) {
      // The dereference is valid because the preference list holds neither I64 nor U64, the two
      // formats without an ALSA counterpart. A test result of 0 means possible.
      if (snd_pcm_hw_params_test_format(p, hw, *alsa_format(f)) == 0) {
        format = f;
        break;
      }
    }
    if (!format) return std::unexpected(std::string("the device offers no supported sample format"));
    snd_pcm_hw_params_set_format(p, hw, *alsa_format(*format));
    // Stereo is preferred; a device that cannot do it gets its smallest channel count.
    unsigned channels = 2;
    if (snd_pcm_hw_params_test_channels(p, hw, channels) != 0) {
      if (snd_pcm_hw_params_get_channels_min(hw, &channels) < 0) channels = 1;
      channels = std::clamp(channels, 1u, alsa_listed_channels_max);
    }
    snd_pcm_hw_params_set_channels(p, hw, channels);
    // The order is 48000, then 44100, then whatever lies nearest to 48000, which ALSA writes back
    // into rate. A device fixed at 96000 therefore reports 96000.
    unsigned rate = 48000;
    if (snd_pcm_hw_params_test_rate(p, hw, rate, 0) != 0) {
      rate = 44100;
      if (snd_pcm_hw_params_test_rate(p, hw, rate, 0) != 0) {
        int dir = 0;
        rate = 48000;
        if (const int err = snd_pcm_hw_params_set_rate_near(p, hw, &rate, &dir); err < 0) {
          return std::unexpected(alsa_text("could not choose a sample rate", err));
        }
      }
    }
    snd_pcm_hw_params_set_rate(p, hw, rate, 0);
    return DeviceOutputConfig{period_range(hw), rate, static_cast<std::uint16_t>(channels), *format};
  }

  std::expected<std::vector<SupportedOutputRange>, std::string> supported_output_configs() override {
    QuietAlsa quiet;
    auto pcm = open_playback(name_);
    if (!pcm) return std::unexpected(pcm.error());
    auto params = any_params(pcm->get());
    if (!params) return std::unexpected(params.error());
    snd_pcm_t* p = pcm->get();
    std::vector<SupportedOutputRange> ranges;
    for (SampleFormat f : default_format_preference) {
      // A set call cannot be undone, so each format starts from a copy of the untouched space, and
      // each channel count below from a copy of that format's space.
      HwParams with_format = copy_params(params->get());
      if (!with_format || snd_pcm_hw_params_set_format(p, with_format.get(), *alsa_format(f)) < 0) continue;
      unsigned lo = 0, hi = 0;
      if (snd_pcm_hw_params_get_channels_min(with_format.get(), &lo) < 0 ||
          snd_pcm_hw_params_get_channels_max(with_format.get(), &hi) < 0) {
        continue;
      }
      // A device with 2 to 32 channels gives entries for 2 to 8 in each format it accepts. The
      // lower bound of 1 keeps out a count of zero.
      for (unsigned c = std::max(lo, 1u); c <= std::min(hi, alsa_listed_channels_max); ++c) {
        HwParams with_channels = copy_params(with_format.get());
        if (!with_channels || snd_pcm_hw_params_set_channels(p, with_channels.get(), c) < 0) continue;
        unsigned rmin = 0, rmax = 0;
        int dir = 0;
        if (snd_pcm_hw_params_get_rate_min(with_channels.get(), &rmin, &dir) < 0 ||
            snd_pcm_hw_params_get_rate_max(with_channels.get(), &rmax, &dir) < 0) {
          continue;
        }
        // The rate and period limits are read after format and channels are set, so they belong to
        // this pair and may differ between entries.
        ranges.push_back(SupportedOutputRange{static_cast<std::uint16_t>(c), f, rmin, rmax,
                                              period_range(with_channels.get())});
      }
    }
    return ranges;
  }

  std::expected<std::unique_ptr<OutputStream>, std::string> build_output_stream(
      const OutputStreamConfig& config, SampleFormat format, std::unique_ptr<DataCallback> data,
      ErrorCallback error) override {
    const auto alsa = alsa_format(format);
    if (!alsa) return std::unexpected(fmt::format("sample format {} is not available on ALSA", to_string(format)));
    if (config.channels == 0) return std::unexpected(std::string("a stream needs at least one channel"));
    auto pcm = open_playback(name_);
    if (!pcm) return std::unexpected(pcm.error());
    snd_pcm_t* p = pcm->get();
    auto params = any_params(p);
    if (!params) return std::unexpected(params.error());
    snd_pcm_hw_params_t* hw = params->get();
    if (const int err = snd_pcm_hw_params_set_access(p, hw, SND_PCM_ACCESS_RW_INTERLEAVED); err < 0) {
      return std::unexpected(alsa_text("interleaved access refused", err));
    }
    if (const int err = snd_pcm_hw_params_set_format(p, hw, *alsa); err < 0) {
      return std::unexpected(alsa_text(fmt::format("sample format {} refused", to_string(format)).c_str(), err));
    }
    if (const int err = snd_pcm_hw_params_set_channels(p, hw, config.channels); err < 0) {
      return std::unexpected(alsa_text(fmt::format("{} channels refused", config.channels).c_str(), err));
    }
    // The last argument 0 asks for exactly this rate; a device that cannot run at it is refused
    // here, not opened at a neighbouring rate.
    if (const int err = snd_pcm_hw_params_set_rate(p, hw, config.sample_rate, 0); err < 0) {
      return std::unexpected(alsa_text(fmt::format("sample rate {} refused", config.sample_rate).c_str(), err));
    }
    // A fixed size is met exactly or the build fails, so the callback gets blocks of the requested
    // length. Without one, the near calls below accept what the device can do.
    if (config.buffer_size) {
      const snd_pcm_uframes_t n = *config.buffer_size;
      if (const int err = snd_pcm_hw_params_set_period_size(p, hw, n, 0); err < 0) {
        return std::unexpected(alsa_text(fmt::format("a period of {} frames refused", n).c_str(), err));
      }
      if (const int err = snd_pcm_hw_params_set_periods(p, hw, alsa_fixed_periods, 0); err < 0) {
        return std::unexpected(alsa_text(fmt::format("{} periods refused", alsa_fixed_periods).c_str(), err));
      }
    } else {
      // Left free, some PCMs (null) choose buffers of hundreds of millions of frames.
      unsigned buffer_us = alsa_default_buffer_us;
      unsigned periods = alsa_default_periods;
      int dir = 0;
      // At 48000 Hz the request comes to 4800 frames in periods of 1200. The results of both calls
      // are ignored because the sizes really chosen are read back once the parameters are applied.
      snd_pcm_hw_params_set_buffer_time_near(p, hw, &buffer_us, &dir);
      dir = 0;
      snd_pcm_hw_params_set_periods_near(p, hw, &periods, &dir);
    }
    if (const int err = snd_pcm_hw_params(p, hw); err < 0) {
      return std::unexpected(alsa_text("could not apply the hardware parameters", err));
    }
    snd_pcm_uframes_t period = 0, buffer = 0;
    int dir = 0;
    snd_pcm_hw_params_get_period_size(hw, &period, &dir);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    // With a period of 0, run() would find room each time and write nothing, spinning without a
    // pause.
    if (period == 0) return std::unexpected(std::string("the device chose a period of 0 frames"));

    snd_pcm_sw_params_t* sw = nullptr;
    // This memory is on the stack and lasts until the function returns, so it needs no free.
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(p, sw);
    // Poll should wake the thread only when a whole period fits, which is the amount run() waits
    // for.
    snd_pcm_sw_params_set_avail_min(p, sw, period);
    // Playback starts by itself once this much is queued: 3584 of 4096 frames with periods of 512.
    // run() keeps writing while a period fits, so it gets there. When the buffer is no larger than
    // a period, one period is the threshold.
    snd_pcm_sw_params_set_start_threshold(p, sw, buffer > period ? buffer - period : period);
    if (const int err = snd_pcm_sw_params(p, sw); err < 0) {
      return std::unexpected(alsa_text("could not apply the software parameters", err));
    }
    if (const int err = snd_pcm_prepare(p); err < 0) return std::unexpected(alsa_text("could not prepare", err));

    const int count = snd_pcm_poll_descriptors_count(p);
    if (count <= 0) return std::unexpected(std::string("the device offers no poll descriptors"));
    // The extra entry at the end is for the stop descriptor.
    std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
    if (const int err = snd_pcm_poll_descriptors(p, fds.data(), static_cast<unsigned>(count)); err < 0) {
      return std::unexpected(alsa_text("could not read the poll descriptors", err));
    }
    // Created after the other steps that can be refused, so the error returns above have no
    // descriptor to close.
    const int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd < 0) return std::unexpected(fmt::format("could not create a stop descriptor: {}", std::strerror(errno)));
    fds.back() = pollfd{stop_fd, POLLIN, 0};
    // From here the stream owns the PCM and the stop descriptor. Its thread does not exist until
    // play().
    return std::make_unique<AlsaStream>(std::move(*pcm), format, config.sample_rate, config.channels, period,
                                        std::move(data), std::move(error), stop_fd, std::move(fds));
  }

 private:
  std::string name_;
};

// ---------------------------------------------------------------- AlsaBackend

class AlsaBackend final : public AudioBackend {
 public:
  std::expected<std::vector<std::unique_ptr<OutputDevice>>, std::string> output_devices() override {
    QuietAlsa quiet;
    void** hints = nullptr;
    if (const int err = snd_device_name_hint(-1, "pcm", &hints); err < 0) {
      return std::unexpected(std::string(snd_strerror(err)));
    }
    std::vector<std::unique_ptr<OutputDevice>> devices;
    // The hint list ends with a null pointer.
    for (void** hint = hints; *hint != nullptr; ++hint) {
      char* name = snd_device_name_get_hint(*hint, "NAME");
      char* io = snd_device_name_get_hint(*hint, "IOID");
      // ALSA leaves out IOID for a PCM that works in both directions, so a null counts as output
      // too.
      const bool output = io == nullptr || std::strcmp(io, "Output") == 0;
      if (name != nullptr && output && probe_output(name)) devices.push_back(std::make_unique<AlsaDevice>(name));
      // The hint strings are allocated for the caller. The device has its own copy of the name,
      // and free accepts the null of a missing hint.
      std::free(name);
      std::free(io);
    }
    snd_device_name_free_hint(hints);
    return devices;
  }

  // A "default" that cannot be opened now gives null, the same answer as having no default output.
  std::unique_ptr<OutputDevice> default_output_device() override {
    if (!probe_output("default")) return nullptr;
    return std::make_unique<AlsaDevice>("default");
  }
};

}  // namespace

std::unique_ptr<AudioBackend> make_alsa_backend() { return std::make_unique<AlsaBackend>(); }

}  // namespace mln::device
