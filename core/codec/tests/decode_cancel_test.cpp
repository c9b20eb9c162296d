// A decode on a thread whose work is cancelled stops at its next read or
// packet, whatever is left of the file.

#include <gtest/gtest.h>

#include "core/cancel/thread_cancel.hpp"
#include "core/codec/audio_decode.hpp"
#include "core/codec/detail/stream_decoder.hpp"
#include "tests/support/wav_bytes.hpp"

namespace mln::codec {
namespace {

// Counts the reads, and cancels the token at the given one.
class CancellingSource final : public ByteSource {
 public:
  CancellingSource(std::span<const std::byte> bytes, const cancel::CancellationToken& token, int cancel_at_read)
      : inner_(bytes), token_(token), cancel_at_read_(cancel_at_read) {}

  std::expected<std::size_t, SourceError> read(std::span<std::byte> dest) override {
    if (++reads_ == cancel_at_read_) token_.request_cancel();
    return inner_.read(dest);
  }
  std::expected<std::uint64_t, SourceError> seek(SeekFrom from, std::int64_t offset) override {
    return inner_.seek(from, offset);
  }
  std::expected<std::uint64_t, SourceError> position() const override { return inner_.position(); }
  std::uint64_t length() const noexcept override { return inner_.length(); }
  int reads() const noexcept { return reads_; }

 private:
  MemorySource inner_;
  cancel::CancellationToken token_;
  int cancel_at_read_;
  int reads_ = 0;
};

std::vector<std::byte> minute_of_stereo() {
  return test::wav_bytes({.channels = 2, .sample_rate = 44100, .data = test::pcm_s16_ramp(44100 * 60, 2)});
}

TEST(DecodeCancel, ACancelDuringTheDecodeEndsItAtTheNextRead) {
  const std::vector<std::byte> wav = minute_of_stereo();  // 10 MB: some 160 reads of 64 KiB
  for (const int at : {1, 2, 5, 40}) {
    const cancel::CancellationToken token = cancel::new_cancel_token();
    CancellingSource source(wav, token, at);
    const cancel::ThreadCancelScope scope(token);
    auto decoded = detail::decode_stream(source, "wav", unlimited_decode_limits());
    ASSERT_FALSE(decoded) << "cancelled at read " << at;
    EXPECT_EQ(decoded.error().message(), "decode failed: operation cancelled") << at;
    EXPECT_EQ(source.reads(), at) << "no read after the cancel";
  }
}

TEST(DecodeCancel, OnlyTheDecodingThreadsTokenCounts) {
  const std::vector<std::byte> wav = minute_of_stereo();
  const cancel::CancellationToken token = cancel::new_cancel_token();
  token.request_cancel();
  {
    const cancel::ThreadCancelScope scope(token);
    auto refused = decode_bytes(wav, unlimited_decode_limits());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "decode failed: operation cancelled");
  }
  // Outside the scope, and with a live token, the same bytes decode whole.
  auto whole = decode_bytes(wav, unlimited_decode_limits());
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(whole->frame_count(), 44100u * 60);
  const cancel::CancellationToken live = cancel::new_cancel_token();
  const cancel::ThreadCancelScope scope(live);
  EXPECT_TRUE(decode_bytes(wav, unlimited_decode_limits()));
}

}  // namespace
}  // namespace mln::codec
