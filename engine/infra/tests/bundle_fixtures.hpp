/*
 * Builds inputs for tests that save or open a bundle, and stands between the saving code and the
 * disk. The audio and document builders return plain values with no file behind them, so a test
 * decides what reaches the disk. FaultyFileSystem passes calls on to the system implementation
 * until the step selected in its public fields, where it reports an I/O error instead. After a
 * failed save, its removal counter shows how often cleanup was asked for, and the directory scan
 * shows what really stayed behind.
 */
#pragma once
// Shared pieces of the bundle tests: small audio, documents, a filesystem
// that fails one chosen step, and a scan for leftover save files.

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/publish.hpp"
#include "core/codec/wav_writer.hpp"
#include "core/pcm/audio_buffer.hpp"
#include "engine/domain/project_document.hpp"

namespace mln::infra::test_fixtures {

// The sine is scaled to 0.4, so samples stay within -0.4 and 0.4. The channel index is added to
// the phase in radians, which makes channels differ: a mix-up of left and right shows in the data.
inline pcm::AudioBuffer tone(std::uint64_t channels, std::uint64_t frames, float freq,
                             std::uint32_t rate = 22050) {
  pcm::AudioBuffer b;
  b.layout = channels == 1   ? pcm::ChannelLayout::mono()
             : channels == 2 ? pcm::ChannelLayout::stereo()
                             : pcm::ChannelLayout::multichannel(channels);
  b.sample_rate = rate;
  for (std::uint64_t f = 0; f < frames; ++f) {
    for (std::uint64_t c = 0; c < channels; ++c) {
      // Samples are interleaved: with 2 channels, frame 3 of channel 1 lands at index 3 * 2 + 1 =
      // 7.
      b.samples.push_back(0.4f * std::sin(6.2831853f * freq * static_cast<float>(f) /
                                          static_cast<float>(rate) + static_cast<float>(c)));
    }
  }
  return b;
}

inline domain::MarrowlineProjectDocument document(std::string title = "Pocket groove") {
  domain::MarrowlineProjectDocument d;
  d.project.title = std::move(title);
  d.project.tempo_bpm = 96.0f;
  d.project.source_audio_path = "/home/someone/take.wav";
  d.project.stem_paths["bass"] = "/tmp/bass.wav";
  return d;
}

// The real filesystem, failing one chosen step with EIO (or running a hook
// before it), so failure paths work as root.
class FaultyFileSystem final : public FileSystem {
 public:
  enum class Step { None, Create, Write, Sync, Close, Rename, SyncDirectory };
  Step fail = Step::None;
  // Counted from zero: 1 lets the first write through and fails the second.
  int fail_on_write = 0;  // which write fails (0: the first)
  std::function<void()> before_create;
  std::function<void()> before_write;
  int removes = 0;

  std::expected<int, std::error_code> create_exclusive(const std::filesystem::path& p,
                                                       mode_t mode) override {
    if (before_create) before_create();
    if (fail == Step::Create) return error();
    return real().create_exclusive(p, mode);
  }
  std::expected<void, std::error_code> write_all(int fd, std::span<const std::byte> b) override {
    if (before_write) before_write();
    // The counter moves only while Write is the selected step, because && stops early otherwise.
    // It is not reset, so one object fails a single write, and later writes go through.
    if (fail == Step::Write && writes_++ == fail_on_write) return error();
    return real().write_all(fd, b);
  }
  std::expected<void, std::error_code> set_mode(int fd, mode_t mode) override {
    return real().set_mode(fd, mode);
  }
  std::expected<void, std::error_code> sync(int fd) override {
    if (fail == Step::Sync) return error();
    return real().sync(fd);
  }
  std::expected<void, std::error_code> close(int fd) override {
    // The descriptor is really closed before the error is reported, so a simulated close failure
    // leaks nothing into later tests.
    auto r = real().close(fd);
    if (fail == Step::Close) return error();
    return r;
  }
  std::expected<void, std::error_code> rename(const std::filesystem::path& a,
                                              const std::filesystem::path& b) override {
    if (fail == Step::Rename) return error();
    return real().rename(a, b);
  }
  std::expected<void, std::error_code> sync_directory(const std::filesystem::path& d) override {
    if (fail == Step::SyncDirectory) return error();
    return real().sync_directory(d);
  }
  void remove(const std::filesystem::path& p) noexcept override {
    // Counts requests, whether or not the path existed.
    ++removes;
    real().remove(p);
  }

 private:
  static FileSystem& real() { return system_file_system(); }
  static std::unexpected<std::error_code> error() {
    return std::unexpected(std::make_error_code(std::errc::io_error));
  }
  int writes_ = 0;
};

// Names in `dir` left by a save: staged WAV files and temporary bundles.
inline std::vector<std::string> leftovers(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".marrowline-stage-") || name.starts_with(".marrowline-project-")) {
      out.push_back(name);
    }
  }
  return out;
}

}  // namespace mln::infra::test_fixtures
