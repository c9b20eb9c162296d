#pragma once
// A shared, reference-counted, read-only handle on one AudioBuffer: the
// session, playback's tracks and the audition voice share decoded audio
// through it without copying samples. The buffer never changes once shared;
// it is freed with the last handle. The count is atomic, so handles may be
// copied on any thread (copying never allocates).

#include <memory>
#include <utility>

#include "core/pcm/audio_buffer.hpp"

namespace mln::pcm {

class SharedAudio {
 public:
  explicit SharedAudio(std::shared_ptr<const AudioBuffer> buffer) noexcept
      : buffer_(std::move(buffer)) {}

  const AudioBuffer& buffer() const noexcept { return *buffer_; }
  // True when both handles share one buffer.
  bool same_buffer(const SharedAudio& other) const noexcept { return buffer_ == other.buffer_; }

 private:
  std::shared_ptr<const AudioBuffer> buffer_;
};

// Moves `buffer` into a new handle.
inline SharedAudio share_audio_buffer(AudioBuffer buffer) {
  return SharedAudio(std::make_shared<const AudioBuffer>(std::move(buffer)));
}

inline const AudioBuffer& shared_audio_buffer(const SharedAudio& audio) noexcept {
  return audio.buffer();
}

}  // namespace mln::pcm
