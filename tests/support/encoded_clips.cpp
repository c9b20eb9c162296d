/*
 * Generates sine tracks, encodes them with libavcodec and muxes them into one file with
 * libavformat. write_encoded_clip opens an encoder and a stream per track, writes the header, then
 * repeatedly picks the track that is furthest behind and feeds it one frame, draining its packets
 * into the muxer each time. When a track has no frames left its encoder is flushed, and the
 * trailer follows once all are flushed. Failures travel as exceptions to one place that frees the
 * FFmpeg objects. A separate helper rewrites the frame total in finished FLAC bytes.
 */
#include "tests/support/encoded_clips.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>

#include <fmt/format.h>

#include "tests/support/temp_dir.hpp"

namespace mln::test {
namespace {

std::string av_text(int code) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> buf{};
  av_strerror(code, buf.data(), buf.size());
  return buf.data();
}

// FFmpeg reports errors as negative codes; zero and positive results pass.
void check(int r, const std::string& step) {
  if (r < 0) throw std::runtime_error(fmt::format("{}: {}", step, av_text(r)));
}

// Has no destructor, so copying it into the track list copies the pointers without freeing
// anything; the cleanup in write_encoded_clip releases them.
struct TrackState {
  ClipTrack spec;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  std::uint64_t written = 0;  // frames handed to the encoder
  bool flushed = false;
};

void put_sample(AVFrame* frame, int channel, int index, double v, int channels) {
  const auto fmt = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(fmt) != 0;
  const int plane = planar ? channel : 0;
  // Planar formats keep one buffer per channel; packed ones interleave in a single buffer, so
  // sample 5 of channel 1 in stereo sits at 5 * 2 + 1 = 11.
  const int pos = planar ? index : index * channels + channel;
  std::uint8_t* p = frame->extended_data[plane];
  // Mapping to the packed format lets one case serve both layouts, as the position above already
  // accounts for the difference.
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_S16:
      reinterpret_cast<std::int16_t*>(p)[pos] = static_cast<std::int16_t>(std::lround(v * 32767.0));
      break;
    case AV_SAMPLE_FMT_S32:
      // Clearing the low eight bits leaves 24 significant bits in the 32-bit sample.
      reinterpret_cast<std::int32_t*>(p)[pos] =
          static_cast<std::int32_t>(std::llround(v * 2147483647.0)) & ~0xFF;
      break;
    case AV_SAMPLE_FMT_FLT:
      reinterpret_cast<float*>(p)[pos] = static_cast<float>(v);
      break;
    case AV_SAMPLE_FMT_DBL:
      reinterpret_cast<double*>(p)[pos] = v;
      break;
    case AV_SAMPLE_FMT_U8:
      // Unsigned 8-bit audio has its silence at 128, so values from -1 to 1 map to 1 to 255.
      reinterpret_cast<std::uint8_t*>(p)[pos] = static_cast<std::uint8_t>(std::lround(v * 127.0) + 128);
      break;
    default:
      throw std::runtime_error("unsupported encoder sample format");
  }
}

void drain(AVFormatContext* out, TrackState& t) {
  AVPacket* pkt = av_packet_alloc();
  for (;;) {
    const int r = avcodec_receive_packet(t.codec, pkt);
    // EAGAIN means the encoder wants another frame first; EOF means a flushed encoder has given
    // its last packet. Both end the loop normally.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    check(r, "receive packet");
    // Writing the header may have changed the stream's time base, so timestamps are converted:
    // 44100 ticks of 1/44100 become 1000 in a stream that counts milliseconds.
    av_packet_rescale_ts(pkt, t.codec->time_base, t.stream->time_base);
    pkt->stream_index = t.stream->index;
    // The muxer takes over the packet's data and leaves the packet blank, ready for the next
    // receive.
    const int w = av_interleaved_write_frame(out, pkt);
    if (w < 0) {
      av_packet_free(&pkt);
      check(w, "write packet");
    }
  }
  av_packet_free(&pkt);
}

// Feeds the next frame of the track, or flushes the encoder at the end.
void feed(AVFormatContext* out, TrackState& t) {
  const auto& s = t.spec;
  if (t.written >= s.frames) {
    // A null frame tells the encoder that no more input comes, so the drain after it collects the
    // packets still held back.
    check(avcodec_send_frame(t.codec, nullptr), "flush encoder");
    drain(out, t);
    t.flushed = true;
    return;
  }
  // A frame_size of 0 means the encoder sets no fixed size, and 1024 is used.
  int frame_size = t.codec->frame_size > 0 ? t.codec->frame_size : 1024;
  const bool small_last = (t.codec->codec->capabilities &
                           (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
  const std::uint64_t left = s.frames - t.written;
  int n = static_cast<int>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(frame_size)));
  // Unref also resets the frame's fields, so format, rate and layout must be set again before a
  // new buffer is allocated.
  av_frame_unref(t.frame);
  t.frame->format = t.codec->sample_fmt;
  t.frame->sample_rate = t.codec->sample_rate;
  check(av_channel_layout_copy(&t.frame->ch_layout, &t.codec->ch_layout), "frame layout");
  // An encoder that cannot take a short last frame gets a full one padded with silence: 2500
  // frames in steps of 1024 end with 452 samples and 572 zeros.
  t.frame->nb_samples = small_last ? n : frame_size;
  check(av_frame_get_buffer(t.frame, 0), "frame buffer");
  for (int i = 0; i < t.frame->nb_samples; ++i) {
    const std::uint64_t index = t.written + static_cast<std::uint64_t>(i);
    const bool sounds = i < n && index >= s.silent_frames;
    // Time counts from the end of the silence, so the sine starts at phase 0. In the silent part
    // nothing is subtracted, which keeps the unsigned index from wrapping.
    const double time = static_cast<double>(index - (sounds ? s.silent_frames : 0)) / s.sample_rate;
    for (int c = 0; c < s.channels; ++c) {
      const double v = sounds ? s.amplitude * std::sin(2.0 * std::numbers::pi * s.frequency * (c + 1) * time) : 0.0;
      put_sample(t.frame, c, i, v, s.channels);
    }
  }
  // Timestamps count samples, matching the codec time base of 1 / sample_rate, and must be set
  // before written moves on.
  t.frame->pts = static_cast<std::int64_t>(t.written);
  t.written += static_cast<std::uint64_t>(n);
  check(avcodec_send_frame(t.codec, t.frame), "send frame");
  drain(out, t);
}

}  // namespace

bool has_encoder(const std::string& name) { return avcodec_find_encoder_by_name(name.c_str()) != nullptr; }

void write_encoded_clip(const std::filesystem::path& path, const ClipSpec& spec) {
  AVFormatContext* out = nullptr;
  check(avformat_alloc_output_context2(&out, nullptr, spec.muxer.c_str(), path.c_str()),
        "output context " + spec.muxer);
  std::vector<TrackState> tracks;
  // Serves both success and failure, so it copes with an output context that is null or whose file
  // was never opened. The file is closed before the context that holds it is freed.
  const auto cleanup = [&] {
    for (auto& t : tracks) {
      av_frame_free(&t.frame);
      avcodec_free_context(&t.codec);
    }
    if (out != nullptr && out->pb != nullptr) avio_closep(&out->pb);
    avformat_free_context(out);
  };
  try {
    for (const auto& ts : spec.tracks) {
      TrackState t;
      t.spec = ts;
      const AVCodec* codec = avcodec_find_encoder_by_name(ts.encoder.c_str());
      if (codec == nullptr) throw std::runtime_error("no encoder " + ts.encoder);
      t.codec = avcodec_alloc_context3(codec);
      t.codec->sample_rate = ts.sample_rate;
      av_channel_layout_default(&t.codec->ch_layout, ts.channels);
      // Takes the first sample format the encoder lists, and put_sample converts to it.
      t.codec->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
      t.codec->time_base = AVRational{1, ts.sample_rate};
      t.codec->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
      if (ts.encoder == "libmp3lame" || ts.encoder == "aac" || ts.encoder == "libvorbis") {
        t.codec->bit_rate = 128000;
      }
      // Such containers keep the codec headers in their own header instead of the packets. The
      // flag must be set before the encoder opens.
      if (out->oformat->flags & AVFMT_GLOBALHEADER) t.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      check(avcodec_open2(t.codec, codec, nullptr), "open encoder " + ts.encoder);
      t.stream = avformat_new_stream(out, nullptr);
      // Copied after the encoder is open, so the stream also gets the header data the encoder made
      // while opening.
      check(avcodec_parameters_from_context(t.stream->codecpar, t.codec), "stream parameters");
      t.stream->time_base = AVRational{1, ts.sample_rate};
      t.stream->disposition = ts.default_track ? AV_DISPOSITION_DEFAULT : 0;
      t.frame = av_frame_alloc();
      tracks.push_back(t);
    }
    check(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), "open " + path.string());
    AVDictionary* opts = nullptr;
    for (const auto& [k, v] : spec.muxer_options) av_dict_set(&opts, k.c_str(), v.c_str(), 0);
    // The result is checked after the dictionary is freed, since check may throw.
    const int hr = avformat_write_header(out, &opts);
    av_dict_free(&opts);
    check(hr, "write header");
    // Feed the track that is furthest behind in time, so tracks interleave.
    for (;;) {
      TrackState* next = nullptr;
      double next_time = 0;
      for (auto& t : tracks) {
        if (t.flushed) continue;
        const double time = static_cast<double>(t.written) / t.spec.sample_rate;
        // After 1024 frames each, a 48000 Hz track stands at 0.0213 s and a 44100 Hz one at 0.0232
        // s, so the 48000 Hz track is next. On a tie the earlier track wins.
        if (next == nullptr || time < next_time) {
          next = &t;
          next_time = time;
        }
      }
      if (next == nullptr) break;
      feed(out, *next);
    }
    check(av_write_trailer(out), "write trailer");
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
}

std::vector<std::byte> with_flac_declared_frames(std::vector<std::byte> flac, std::uint64_t frames) {
  // "fLaC", the block header, then STREAMINFO: bytes 18..25 hold the rate
  // (20 bits), channels (3), depth (5) and the total frames (36), big-endian.
  if (flac.size() < 26) throw std::runtime_error("not a FLAC stream");
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | std::to_integer<std::uint64_t>(flac[18 + i]);
  // The total fills the low 36 bits, so the upper 28 (rate, channels, depth) are kept. A larger
  // count loses its bits above 36.
  const std::uint64_t mask = (std::uint64_t{1} << 36) - 1;
  v = (v & ~mask) | (frames & mask);
  for (std::size_t i = 0; i < 8; ++i) flac[18 + i] = std::byte(static_cast<std::uint8_t>(v >> (56 - 8 * i)));
  return flac;
}

std::vector<std::byte> encoded_clip_bytes(const ClipSpec& spec) {
  TempDir dir;
  const auto path = dir / ("clip." + spec.muxer);
  write_encoded_clip(path, spec);
  return read_file_bytes(path);
}

}  // namespace mln::test
