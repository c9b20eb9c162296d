#pragma once
// The one in-memory audio type of the program: 32-bit float samples with a
// channel layout, a sample rate and an interleaved or planar order.

#include <cstdint>
#include <vector>

namespace mln::pcm {

// Mono, Stereo, or Multichannel with an explicit count (which may be 0 or 1).
// Multichannel(2) is not Stereo: the variant is kept as the producer gave it.
class ChannelLayout {
 public:
  enum class Kind : std::uint8_t { Mono, Stereo, Multichannel };

  static constexpr ChannelLayout mono() noexcept { return ChannelLayout(Kind::Mono, 1); }
  static constexpr ChannelLayout stereo() noexcept { return ChannelLayout(Kind::Stereo, 2); }
  static constexpr ChannelLayout multichannel(std::uint64_t count) noexcept {
    return ChannelLayout(Kind::Multichannel, count);
  }

  constexpr Kind kind() const noexcept { return kind_; }
  constexpr bool is_mono() const noexcept { return kind_ == Kind::Mono; }
  constexpr bool is_stereo() const noexcept { return kind_ == Kind::Stereo; }
  constexpr bool is_multichannel() const noexcept { return kind_ == Kind::Multichannel; }
  // 1 for Mono, 2 for Stereo, the payload for Multichannel.
  constexpr std::uint64_t channel_count() const noexcept { return count_; }

  friend constexpr bool operator==(const ChannelLayout&, const ChannelLayout&) = default;

 private:
  constexpr ChannelLayout(Kind kind, std::uint64_t count) noexcept : kind_(kind), count_(count) {}

  Kind kind_;
  std::uint64_t count_;
};

// A plain value that owns its samples; copying copies every sample.
//
// Interleaved: sample f*C + c is channel c of frame f.
// Planar: C consecutive blocks of F samples; sample c*F + f is channel c of
// frame f. The sample count need not be a multiple of C: conversions ignore
// the trailing partial frame.
struct AudioBuffer {
  ChannelLayout layout = ChannelLayout::mono();
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;  // Hz; 0 is representable, dividers guard it
  bool planar = false;

  std::uint64_t channel_count() const noexcept { return layout.channel_count(); }
  // Whole frames only; 0 when there are no channels.
  std::uint64_t frame_count() const noexcept;

  friend bool operator==(const AudioBuffer&, const AudioBuffer&) = default;
};

}  // namespace mln::pcm
