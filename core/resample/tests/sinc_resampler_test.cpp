/*
 * Exercises the streaming sinc resampler: its filter table, its construction checks, the number of
 * frames each call emits and the signal it produces. The helpers push a whole signal through a
 * resampler, either in fixed chunks or in one call long enough to include the silent tail. A
 * resampler carries its history and read position from call to call, so runs that are compared
 * each start from a new or reset one. Tests that demand exact equality compare paths that must do
 * the same arithmetic; the others allow a small rounding tolerance.
 */
#include "core/resample/sinc_resampler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#include "core/resample/detail/sinc_table.hpp"
#include "tests/support/counting_allocator.hpp"

namespace mln::resample {
namespace {

using Channels = std::vector<std::vector<float>>;

// Callers must pass a valid spec: a refusal is recorded as a test failure, but the result is
// dereferenced either way.
SincResampler make(double ratio, std::size_t chunk, std::size_t channels) {
  auto r = SincResampler::create({.ratio = ratio, .chunk_frames = chunk, .channels = channels});
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return std::move(*r);
}

// Runs `in` through `r` in whole chunks (zero-padding the last one) and
// returns everything it emitted.
Channels run_chunks(SincResampler& r, const Channels& in, std::size_t extra_zero_chunks = 0) {
  // The resampler dictates the chunk size, and every call must supply that many frames per
  // channel.
  const std::size_t chunk = r.input_frames();
  const std::size_t frames = in.front().size();
  Channels out(in.size());
  std::vector<std::vector<float>> in_buf(in.size(), std::vector<float>(chunk));
  // process() refuses output shorter than this bound, even when it would emit fewer frames.
  std::vector<std::vector<float>> out_buf(in.size(), std::vector<float>(r.output_frames_next()));
  std::vector<std::span<const float>> in_spans;
  std::vector<std::span<float>> out_spans;
  // The spans are built once and point into the buffers, so those may be overwritten between calls
  // but never resized.
  for (std::size_t c = 0; c < in.size(); ++c) {
    in_spans.emplace_back(in_buf[c]);
    out_spans.emplace_back(out_buf[c]);
  }
  // Rounds up so that a partial last chunk is still sent. The extra silent chunks push out frames
  // the resampler is holding back for want of later input.
  const std::size_t chunks = (frames + chunk - 1) / chunk + extra_zero_chunks;
  for (std::size_t k = 0; k < chunks; ++k) {
    for (std::size_t c = 0; c < in.size(); ++c) {
      for (std::size_t i = 0; i < chunk; ++i) {
        const std::size_t f = k * chunk + i;
        // Every slot is rewritten on each pass, so no samples of the previous chunk remain after
        // the signal's end.
        in_buf[c][i] = f < frames ? in[c][f] : 0.0f;
      }
    }
    auto n = r.process(in_spans, out_spans);
    EXPECT_TRUE(n.has_value()) << (n ? "" : n.error().message());
    if (!n) break;
    for (std::size_t c = 0; c < in.size(); ++c) {
      // Only the first n frames are new output; the rest of the buffer is left over from earlier
      // calls.
      out[c].insert(out[c].end(), out_buf[c].begin(), out_buf[c].begin() + static_cast<std::ptrdiff_t>(*n));
    }
  }
  return out;
}

// The whole signal plus its zero tail in one call, as a whole-clip conversion does.
Channels run_once(double ratio, const Channels& in) {
  // The tail makes up for the input held back at the end of a chunk. For 1000 frames at ratio 0.5
  // it is 2 + 258 = 260, and a call on 1260 frames emits for read positions below 1260 - 257 - 2 =
  // 1001, just past the last real frame.
  const std::size_t tail = static_cast<std::size_t>(std::ceil(1.0 / ratio)) + 258;
  SincResampler r = make(ratio, in.front().size() + tail, in.size());
  return run_chunks(r, in);
}

std::vector<float> sine(double freq, double rate, std::size_t frames, double amplitude = 0.5) {
  std::vector<float> v(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    v[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate));
  }
  return v;
}

TEST(SincTable, PhasesHaveUnitGainAndTheWindowIsSquaredBlackmanHarris) {
  const detail::SincTable table(256, 256, 0.95);
  for (std::size_t r : {0u, 1u, 127u, 255u}) {
    double sum = 0.0;
    // The weights of a phase must add up to one, or a constant signal would change level depending
    // on where between two input frames an output frame falls.
    for (std::size_t p = 0; p < 256; ++p) sum += table.row(r)[p];
    EXPECT_NEAR(sum, 1.0, 1e-4) << "phase " << r;
  }
  // The last phase is the kernel's centre: its peak is tap 128.
  const float* last = table.row(255);
  EXPECT_EQ(std::max_element(last, last + 256) - last, 128);
  // The plain window is 6.0e-5 at its edge and 1 at its centre, so squaring shows at the edge
  // only.
  EXPECT_NEAR(detail::blackman_harris2(0, 100), 6.0e-5 * 6.0e-5, 1e-15);
  EXPECT_DOUBLE_EQ(detail::blackman_harris2(50, 100), 1.0);
}

TEST(SincResampler, ConstructionRefusesBadSpecs) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double ratio;
    std::size_t chunk, channels;
  };
  // NaN needs its own case because it fails every ordered comparison. 1e-320 is positive and
  // finite, but its reciprocal, the step between output frames, overflows to infinity.
  for (const Case& c : {Case{0.0, 16, 1}, Case{-1.0, 16, 1}, Case{inf, 16, 1},
                        Case{std::nan(""), 16, 1}, Case{1e-320, 16, 1}, Case{1.0, 0, 1},
                        Case{1.0, 16, 0}}) {
    auto r = SincResampler::create({.ratio = c.ratio, .chunk_frames = c.chunk, .channels = c.channels});
    EXPECT_FALSE(r.has_value()) << c.ratio << " " << c.chunk << " " << c.channels;
  }
}

TEST(SincResampler, OutputBoundsFollowTheChunkAndRatio) {
  // 4096 frames at this ratio make 4458.2. The per-call bound adds 10 to that, and the maximum
  // adds 10 to twice that.
  SincResampler r = make(48000.0 / 44100.0, 4096, 2);
  EXPECT_EQ(r.output_frames_next(), 4468u);  // trunc(4458.2 + 10)
  EXPECT_EQ(r.output_frames_max(), 8926u);   // trunc(8916.4 + 10)
}

TEST(SincResampler, ProcessRefusesShortBuffersAndWrongChannelCounts) {
  SincResampler r = make(0.5, 1024, 1);
  // The short buffers miss their required length by a single frame, which pins the limits exactly.
  std::vector<float> in(1024), short_in(1023), out(r.output_frames_next()), short_out(out.size() - 1);
  const std::span<const float> in_ok[] = {in};
  const std::span<const float> in_short[] = {short_in};
  const std::span<float> out_ok[] = {out};
  const std::span<float> out_short[] = {short_out};
  // Both spans are long enough, so only the channel count can be the reason for refusal.
  const std::span<const float> two_in[] = {in, in};
  EXPECT_FALSE(r.process(in_short, out_ok).has_value());
  EXPECT_FALSE(r.process(in_ok, out_short).has_value());
  EXPECT_FALSE(r.process(two_in, out_ok).has_value());
  // The refused calls leave the resampler usable.
  EXPECT_TRUE(r.process(in_ok, out_ok).has_value());
}

// One call emits while the read position stays more than sinc_len + 1 +
// ceil(1 / ratio) frames before the chunk's end, from -128 + 1 / ratio on.
TEST(SincResampler, FramesPerCallHoldBackTheFilterTail) {
  struct Case {
    double ratio;
    std::size_t chunk;
    std::size_t first, second;
  };
  // first = #{k >= 0 : -128 + k / ratio < chunk - 257 - ceil(1 / ratio)}.
  for (const Case& c : {Case{0.5, 4096, 1983, 2048}, Case{1.0, 4096, 3966, 4096},
                        Case{2.0, 4096, 7932, 8192}, Case{1.0, 300, 170, 300}}) {
    SincResampler r = make(c.ratio, c.chunk, 1);
    std::vector<float> in(c.chunk), out(r.output_frames_next());
    const std::span<const float> ins[] = {in};
    const std::span<float> outs[] = {out};
    EXPECT_EQ(r.process(ins, outs).value(), c.first) << c.ratio << " " << c.chunk;
    EXPECT_EQ(r.process(ins, outs).value(), c.second) << c.ratio << " " << c.chunk;
  }
}

// A whole clip in one call, followed by the zero tail, covers the clip.
TEST(SincResampler, OneCallWithTheZeroTailCoversTheClip) {
  for (double ratio : {0.5, 16000.0 / 48000.0, 48000.0 / 44100.0, 48.0, 1.0 / 3.7}) {
    for (std::size_t frames : {1u, 3u, 1000u}) {
      const auto out = run_once(ratio, {std::vector<float>(frames, 0.25f)});
      // The clip's length in output frames, rounded to nearest. One frame at ratio 0.5 wants 1,
      // while the call emits 65.
      const double wanted = std::floor(static_cast<double>(frames) * ratio + 0.5);
      EXPECT_GT(static_cast<double>(out[0].size()), wanted) << ratio << " " << frames;
    }
  }
}

// An impulse at input frame p peaks at output frame p * ratio, no leading delay.
TEST(SincResampler, ImpulseKeepsItsPlace) {
  for (double ratio : {0.5, 16000.0 / 48000.0, 48000.0 / 44100.0, 2.0, 22050.0 / 44100.0}) {
    for (std::size_t p : {0u, 1u, 300u, 777u}) {
      std::vector<float> in(2000, 0.0f);
      in[p] = 1.0f;
      const auto out = run_once(ratio, {in});
      // The filter has negative lobes, so the peak is sought by magnitude.
      const auto peak = std::max_element(out[0].begin(), out[0].end(),
                                         [](float a, float b) { return std::abs(a) < std::abs(b); }) -
                        out[0].begin();
      // This need not be a whole frame: p = 777 at ratio 0.5 expects 388.5, so the peak can only
      // land beside it.
      const double expected = static_cast<double>(p) * ratio;
      // Within one frame of the lower rate, counted in output frames.
      const double tolerance = std::max(1.0, ratio);
      EXPECT_LE(std::abs(static_cast<double>(peak) - expected), tolerance) << ratio << " " << p;
    }
  }
}

TEST(SincResampler, ConstantInputKeepsItsLevel) {
  for (double ratio : {0.5, 48000.0 / 44100.0, 16000.0 / 44100.0}) {
    const auto out = run_once(ratio, {std::vector<float>(4000, 0.5f)});
    // The first and last 300 input frames are left out, because there the filter also covers the
    // silence around the clip. At ratio 0.5 this compares output frames 152 to 1849.
    const std::size_t lo = static_cast<std::size_t>(300 * ratio) + 2;
    const std::size_t hi = static_cast<std::size_t>(3700 * ratio);
    for (std::size_t i = lo; i < hi; ++i) ASSERT_NEAR(out[0][i], 0.5f, 1e-5f) << ratio << " " << i;
  }
}

// Chunk boundaries (including chunks shorter than the kept history) do not
// show in the output: it matches one call over the whole signal.
TEST(SincResampler, ChunkedOutputMatchesOneCall) {
  const double ratio = 48000.0 / 44100.0;
  // Different tones and levels per channel expose any mixing between the two histories.
  const Channels in = {sine(440.0, 44100.0, 9000), sine(1234.5, 44100.0, 9000, 0.3)};
  const auto whole = run_once(ratio, in);
  for (std::size_t chunk : {4096u, 1000u, 300u}) {
    SincResampler r = make(ratio, chunk, 2);
    // Two silent chunks are 600 frames at the smallest size, more than the 259 held back at this
    // ratio, so the end of the signal is emitted too.
    const auto pieces = run_chunks(r, in, 2);
    for (std::size_t c = 0; c < 2; ++c) {
      // Limits the comparison to output frames that fall inside the signal, at most trunc(9795.9)
      // = 9795.
      const std::size_t n = std::min<std::size_t>(whole[c].size(), 9000 * ratio);
      ASSERT_GE(pieces[c].size(), n) << chunk;
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_NEAR(pieces[c][i], whole[c][i], 2e-6f) << "chunk " << chunk << " channel " << c << " frame " << i;
      }
    }
  }
}

// The paired stereo loop gives the very values of the single-channel loop.
TEST(SincResampler, StereoMatchesTwoMonoRuns) {
  const double ratio = 16000.0 / 44100.0;
  const Channels in = {sine(300.0, 44100.0, 5000), sine(2000.0, 44100.0, 5000)};
  const auto stereo = run_once(ratio, in);
  const auto left = run_once(ratio, {in[0]});
  const auto right = run_once(ratio, {in[1]});
  EXPECT_EQ(stereo[0], left[0]);
  EXPECT_EQ(stereo[1], right[0]);
}

// Reading the chunk in place, interleaved or planar, with the zero tail
// implied, gives the very values of process() on the zero-extended planar
// copy, across window boundaries and from one call to the next.
TEST(SincResampler, StridedInputMatchesPlanarCopies) {
  struct Case {
    double ratio;
    std::size_t chunk, frames;
  };
  // The first and third cases give fewer frames than the chunk, so 1000 and 100 silent frames are
  // implied; the second fills its chunk exactly.
  for (const Case& c : {Case{16000.0 / 44100.0, 40000, 39000}, Case{48000.0 / 44100.0, 20000, 20000},
                        Case{0.5, 300, 200}}) {
    const Channels in = {sine(440.0, 44100.0, c.frames), sine(3000.0, 44100.0, c.frames, 0.2)};
    std::vector<float> interleaved, planar;
    for (std::size_t f = 0; f < c.frames; ++f) {
      interleaved.push_back(in[0][f]);
      interleaved.push_back(in[1][f]);
    }
    planar = in[0];
    planar.insert(planar.end(), in[1].begin(), in[1].end());

    // One resampler for each input form, since every call advances the state of the one it runs
    // on.
    SincResampler reference = make(c.ratio, c.chunk, 2);
    SincResampler by_frame = make(c.ratio, c.chunk, 2);
    SincResampler by_channel = make(c.ratio, c.chunk, 2);
    Channels padded = in;
    for (auto& ch : padded) ch.resize(c.chunk, 0.0f);
    std::vector<float> out_l(reference.output_frames_next()), out_r(out_l.size());
    // The strided call writes interleaved stereo into one buffer, so it needs room for two samples
    // per frame.
    std::vector<float> out_a(2 * out_l.size()), out_b(2 * out_l.size());
    const std::span<const float> ins[] = {padded[0], padded[1]};
    const std::span<float> outs[] = {out_l, out_r};
    // The second call feeds the same chunk again and can only match if the implied silence of the
    // first was kept in the history as real zeros would be.
    for (int call = 0; call < 2; ++call) {
      const std::size_t n = reference.process(ins, outs).value();
      // The view gives the frame count, then the distance between channels, then the distance
      // between frames. Interleaved stereo is therefore 1 and 2, while planar is c.frames and 1.
      EXPECT_EQ(by_frame.process_strided({interleaved, c.frames, 1, 2}, out_a).value(), n);
      EXPECT_EQ(by_channel.process_strided({planar, c.frames, c.frames, 1}, out_b).value(), n);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(out_a[2 * i], out_l[i]) << c.chunk << " call " << call << " frame " << i;
        ASSERT_EQ(out_a[2 * i + 1], out_r[i]) << c.chunk << " call " << call << " frame " << i;
        ASSERT_EQ(out_b[2 * i], out_l[i]) << c.chunk << " call " << call << " frame " << i;
        ASSERT_EQ(out_b[2 * i + 1], out_r[i]) << c.chunk << " call " << call << " frame " << i;
      }
    }
  }
}

TEST(SincResampler, StridedInputRefusesShortViews) {
  SincResampler r = make(0.5, 100, 2);
  std::vector<float> samples(200), out(2 * r.output_frames_next());
  EXPECT_FALSE(r.process_strided({samples, 101, 1, 2}, out).has_value());      // more than the chunk
  // 100 interleaved stereo frames reach index 99 x 2 + 1 = 199, so 199 samples are one too few.
  EXPECT_FALSE(r.process_strided({std::span(samples).first(199), 100, 1, 2}, out).has_value());
  EXPECT_FALSE(r.process_strided({samples, 100, 1, 2}, std::span(out).first(out.size() - 1)).has_value());
  EXPECT_TRUE(r.process_strided({samples, 100, 1, 2}, out).has_value());
  // A view of zero frames is valid whatever its strides and stands for a chunk of silence.
  EXPECT_TRUE(r.process_strided({{}, 0, 0, 0}, out).has_value());
}

TEST(SincResampler, ProcessingAllocatesNothing) {
  // Covers the single-channel loop, the paired stereo loop and a channel count beyond the pair.
  for (std::size_t channels : {1u, 2u, 3u}) {
    SincResampler r = make(16000.0 / 44100.0, 4096, channels);
    std::vector<std::vector<float>> in(channels, std::vector<float>(4096, 0.25f));
    std::vector<std::vector<float>> out(channels, std::vector<float>(r.output_frames_next()));
    std::vector<std::span<const float>> ins(in.begin(), in.end());
    std::vector<std::span<float>> outs(out.begin(), out.end());
    // Counting starts only after the resampler and the buffers exist, so just process() and
    // reset() are measured.
    test::AllocationCounter counter;
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(r.process(ins, outs).has_value());
    r.reset();
    EXPECT_EQ(counter.allocations(), 0u) << channels;
    EXPECT_EQ(counter.frees(), 0u) << channels;
  }
}

TEST(SincResampler, ResetStartsOver) {
  // The 3000 frames fill three chunks with only 72 zeros after them, so the read position stops
  // before the signal's end. The second run equals the first only if reset() clears both the
  // unread input and the position.
  SincResampler r = make(0.5, 1024, 1);
  const Channels in = {sine(500.0, 44100.0, 3000)};
  const auto first = run_chunks(r, in);
  r.reset();
  EXPECT_EQ(run_chunks(r, in), first);
}

}  // namespace
}  // namespace mln::resample
