// FFmpeg behind DecodeAccumulator.
//
//   Custom I/O      AVIOContext over our ByteSource (65536-byte buffer)
//   Track choice    the audio stream marked default, else the first audio stream
//   Decoder         gapless trimming as the library reads it, packet verification off
//   Packet loop     malformed packets skipped, a damaged stretch of the
//                   container read past (a bounded run of errors), decoder
//                   drained at the end; the thread's cancelled work stops
//                   it before every packet
//   Declared length a hint: one past the limits is first counted, not kept

#include "core/codec/detail/stream_decoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <mutex>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "core/base/log.hpp"
#include "core/cancel/thread_cancel.hpp"

namespace mln::codec::detail {
namespace {

constexpr int kIoBufferBytes = 65536;

// Demuxer errors in a row before the stream counts as ended: more than the
// packets of a few damaged Ogg pages (255 at most each), so a damaged page
// is read past, and few enough that a container whose reader no longer
// moves on ends at once.
constexpr int kDemuxErrorsInARow = 1024;

std::string av_error_text(int code) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> buf{};
  if (av_strerror(code, buf.data(), buf.size()) < 0) {
    return fmt::format("error code {}", code);
  }
  return buf.data();
}

// FFmpeg's own log lines go to our facade at debug level: every failure
// that matters comes back as an error result anyway.
void route_library_log(void* avcl, int level, const char* format, va_list args) {
  if (level > av_log_get_level() || !log_enabled(LogLevel::Debug)) return;
  std::array<char, 1024> line{};
  int print_prefix = 1;
  av_log_format_line2(avcl, level, format, args, line.data(), static_cast<int>(line.size()),
                      &print_prefix);
  std::string text(line.data());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) log_write(LogLevel::Debug, "ffmpeg", std::move(text));
}

// FFmpeg's demuxers size some blocks from lengths in the header before
// reading what those lengths cover: the WAV reader zeroes a block of an INFO
// entry's declared size (60 bytes can ask for 1 GiB), the MP4 reader
// reserves its sample tables from their counts. Decoding audio needs no
// block near this size; a larger ask fails as out of memory instead, and the
// probe or the entry with it.
constexpr std::size_t kLibraryBlockLimit = std::size_t{64} << 20;

// Below the limit a block still follows the input's size: a 156-byte file
// whose INFO entry claimed 36 MiB had that much zeroed, about a second of
// CPU in page faults. A real file's tables and entries stay within a few
// times its bytes (an MP4 index takes 24 bytes a packet, a silent AAC packet
// is 6); the floor covers what decoders size from their parameters alone.
constexpr std::size_t kInputBlockFloor = std::size_t{16} << 20;
constexpr std::uint64_t kBlockBytesPerInputByte = 8;

std::size_t block_allowance(std::uint64_t input_bytes) {
  if (input_bytes >= kLibraryBlockLimit / kBlockBytesPerInputByte) return kLibraryBlockLimit;
  return std::max(kInputBlockFloor, static_cast<std::size_t>(input_bytes * kBlockBytesPerInputByte));
}

// FFmpeg's limit is one value for the process: while decodes run at once it
// is the largest of their allowances, so none is refused a block its own
// input allows.
class BlockAllowance {
 public:
  explicit BlockAllowance(std::uint64_t input_bytes) : bytes_(block_allowance(input_bytes)) {
    const std::lock_guard lock(mutex_);
    active_.insert(bytes_);
    av_max_alloc(*active_.rbegin());
  }
  ~BlockAllowance() {
    const std::lock_guard lock(mutex_);
    active_.erase(active_.find(bytes_));
    av_max_alloc(active_.empty() ? kLibraryBlockLimit : *active_.rbegin());
  }
  BlockAllowance(const BlockAllowance&) = delete;
  BlockAllowance& operator=(const BlockAllowance&) = delete;

 private:
  static inline std::mutex mutex_;
  static inline std::multiset<std::size_t> active_;
  std::size_t bytes_;
};

void configure_library_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_callback(route_library_log);
    av_max_alloc(kLibraryBlockLimit);
  });
}

// The custom I/O's state. A source error's own text (such as a refused seek)
// is kept so that it, not FFmpeg's generic text for the code, reaches the
// user when the operation it broke fails.
struct IoBridge {
  ByteSource* source = nullptr;
  std::optional<std::string> source_error;

  int fail(const SourceError& e) {
    source_error = e.text;
    return AVERROR(static_cast<int>(e.kind));
  }
};

int read_packet(void* opaque, std::uint8_t* buf, int size) {
  auto* io = static_cast<IoBridge*>(opaque);
  if (size <= 0) return 0;
  if (cancel::thread_cancelled()) return AVERROR_EXIT;  // ends a long probe too
  auto r = io->source->read(std::span(reinterpret_cast<std::byte*>(buf), std::size_t(size)));
  if (!r) return io->fail(r.error());
  if (*r == 0) return AVERROR_EOF;
  return static_cast<int>(*r);
}

std::int64_t seek_source(void* opaque, std::int64_t offset, int whence) {
  auto* io = static_cast<IoBridge*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) {
    const std::uint64_t len = io->source->length();
    if (len > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return AVERROR(ENOSYS);
    }
    return static_cast<std::int64_t>(len);
  }
  SeekFrom from = SeekFrom::Start;
  if (whence == SEEK_CUR) from = SeekFrom::Current;
  else if (whence == SEEK_END) from = SeekFrom::End;
  else if (whence != SEEK_SET) return AVERROR(EINVAL);
  auto r = io->source->seek(from, offset);
  if (!r) return io->fail(r.error());
  return static_cast<std::int64_t>(*r);
}

// Demuxers such as playlists and reference movies open further resources
// named inside the file. The input is one file or one byte sequence: nothing
// it names is opened.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

struct Demuxer {
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;

  Demuxer() = default;
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;
  ~Demuxer() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);  // leaves the custom AVIOContext alone
    if (io != nullptr) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

std::optional<SampleFormat> sample_format_of(int format) {
  switch (static_cast<AVSampleFormat>(format)) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P: return SampleFormat::U8;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P: return SampleFormat::S16;
    // 24-bit PCM arrives here, left-aligned in 32 bits.
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P: return SampleFormat::S32;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP: return SampleFormat::F32;
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP: return SampleFormat::F64;
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_S64P: return SampleFormat::S64;
    default: return std::nullopt;
  }
}

const char* sample_format_name(int format) {
  const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(format));
  return name != nullptr ? name : "unknown";
}

std::expected<void, CodecError> append_frame(const AVFrame& frame, DecodeAccumulator& acc,
                                             std::vector<const void*>& planes) {
  const auto format = sample_format_of(frame.format);
  if (!format) {
    return std::unexpected(CodecError::decode(fmt::format(
        "Decode error: unsupported sample format {}",
        sample_format_name(frame.format))));
  }
  const int channels = frame.ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame.format)) != 0;
  const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame.format));
  planes.clear();
  const int plane_count = planar ? channels : (channels > 0 ? 1 : 0);
  for (int c = 0; c < plane_count; ++c) planes.push_back(frame.extended_data[c]);
  std::uint64_t capacity = static_cast<std::uint64_t>(std::max(frame.nb_samples, 0));
  const int per_frame = planar ? bytes : bytes * channels;
  if (per_frame > 0 && frame.linesize[0] > 0) {
    capacity = std::max<std::uint64_t>(capacity, std::uint64_t(frame.linesize[0] / per_frame));
  }
  const PacketView view{
      .sample_rate = static_cast<std::uint32_t>(std::max(frame.sample_rate, 0)),
      .channels = static_cast<std::uint64_t>(std::max(channels, 0)),
      .frames = static_cast<std::uint64_t>(std::max(frame.nb_samples, 0)),
      .capacity = capacity,
      .format = *format,
      .interleaved = !planar,
      .planes = planes,
  };
  return acc.append(view);
}

// What a pass makes of a declared length past the limits. A declaration is
// only a hint: a 160 KB file whose header claims 31,000 hours plays for ten
// seconds, while a megabyte of FLAC silence can truly hold hours.
enum class DeclaredPastLimits : std::uint8_t {
  Measure,  // count the stream against the limits, keeping no samples
  Ignore,   // the stream was counted within them: the declaration was false
};

std::expected<DecodedSamples, CodecError> decode_pass(ByteSource& source,
                                                      const std::optional<std::string>& hint,
                                                      const DecodeLimits& limits, EncoderGaps gaps,
                                                      DeclaredPastLimits past_limits, bool& measured) {
  measured = false;
  configure_library_once();
  const BlockAllowance allowance(source.length());  // outlives every FFmpeg call below
  IoBridge bridge{&source, std::nullopt};
  Demuxer d;

  // Error text of a failed library call: the source's own text when the
  // source failed during that call.
  const auto failure_text = [&](int code) {
    return bridge.source_error ? *bridge.source_error : av_error_text(code);
  };
  // The work this thread does was cancelled (core/cancel/thread_cancel.hpp).
  const auto cancelled = [] { return std::unexpected(CodecError::decode("operation cancelled")); };
  const auto probe_failed = [&](int code) {
    if (code == AVERROR_EXIT && cancel::thread_cancelled()) return cancelled();
    return std::unexpected(CodecError::decode(fmt::format("Probe failed: {}", failure_text(code))));
  };

  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return probe_failed(AVERROR(ENOMEM));
  d.io = avio_alloc_context(buffer, kIoBufferBytes, 0, &bridge, read_packet, nullptr, seek_source);
  if (d.io == nullptr) {
    av_free(buffer);
    return probe_failed(AVERROR(ENOMEM));
  }
  d.format = avformat_alloc_context();
  if (d.format == nullptr) return probe_failed(AVERROR(ENOMEM));
  d.format->pb = d.io;
  d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  d.format->io_open = refuse_nested_open;

  // The hint reaches the probe as the extension of a made-up name; the real
  // path is never handed to the library. No seek index is built ahead.
  const std::string url = hint ? "input." + *hint : std::string();
  if (int r = avformat_open_input(&d.format, url.c_str(), nullptr, nullptr); r < 0) {
    return probe_failed(r);  // the context is freed by the failed call
  }
  bridge.source_error.reset();
  if (int r = avformat_find_stream_info(d.format, nullptr); r < 0) return probe_failed(r);

  // The stream marked default, else the first audio stream; FFmpeg's "best
  // stream" would weigh other things.
  int track = -1;
  for (unsigned i = 0; i < d.format->nb_streams; ++i) {
    const AVStream* st = d.format->streams[i];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    if (st->disposition & AV_DISPOSITION_DEFAULT) {
      track = static_cast<int>(i);
      break;
    }
    if (track < 0) track = static_cast<int>(i);
  }
  if (track < 0) return std::unexpected(CodecError::decode("No default track"));
  for (unsigned i = 0; i < d.format->nb_streams; ++i) {
    if (static_cast<int>(i) != track) d.format->streams[i]->discard = AVDISCARD_ALL;
  }
  const AVStream* stream = d.format->streams[track];
  const AVCodecParameters* par = stream->codecpar;

  std::optional<std::uint32_t> declared_rate;
  std::optional<std::uint64_t> declared_channels;
  if (par->sample_rate > 0) {
    declared_rate = static_cast<std::uint32_t>(par->sample_rate);
    if (auto r = check_sample_rate(*declared_rate, limits); !r) return std::unexpected(r.error());
  }
  if (par->ch_layout.nb_channels > 0) {
    declared_channels = static_cast<std::uint64_t>(par->ch_layout.nb_channels);
    if (auto r = check_channel_count(*declared_channels, limits); !r) {
      return std::unexpected(r.error());
    }
  }
  // A duration guessed from the bit rate is no declaration.
  std::optional<std::uint64_t> declared_frames;
  if (declared_rate && stream->duration != AV_NOPTS_VALUE && stream->duration > 0 &&
      d.format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
    const std::int64_t total = av_rescale_q(stream->duration, stream->time_base,
                                            AVRational{1, static_cast<int>(*declared_rate)});
    const auto frames = static_cast<std::uint64_t>(total);
    if (total <= 0) {
      // No declaration.
    } else if (check_frame_count(frames, declared_rate, declared_channels, limits)) {
      declared_frames = frames;
    } else {
      measured = past_limits == DeclaredPastLimits::Measure;
    }
  }
  if (par->frame_size > 0) {
    if (auto r = check_frame_count(static_cast<std::uint64_t>(par->frame_size), declared_rate,
                                   declared_channels, limits);
        !r) {
      return std::unexpected(r.error());
    }
  }

  const auto creation_failed = [](int code) {
    return std::unexpected(
        CodecError::decode(fmt::format("Decoder creation failed: {}", av_error_text(code))));
  };
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (codec == nullptr) return creation_failed(AVERROR_DECODER_NOT_FOUND);
  d.codec = avcodec_alloc_context3(codec);
  if (d.codec == nullptr) return creation_failed(AVERROR(ENOMEM));
  if (int r = avcodec_parameters_to_context(d.codec, par); r < 0) return creation_failed(r);
  d.codec->pkt_timebase = stream->time_base;
  // The library trims what the file declares (skip-samples side data from
  // the demuxer, Opus pre-skip, discarded packets of an edit list) unless
  // told to leave it to us; kept, a lossy file decodes to whole codec frames.
  if (gaps == EncoderGaps::Kept) d.codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
  // Packet verification (CRC checks) off.
  d.codec->err_recognition = 0;
  if (int r = avcodec_open2(d.codec, codec, nullptr); r < 0) return creation_failed(r);

  d.packet = av_packet_alloc();
  d.frame = av_frame_alloc();
  if (d.packet == nullptr || d.frame == nullptr) {
    return std::unexpected(CodecError::decode(
        fmt::format("Decode error: {}", av_error_text(AVERROR(ENOMEM)))));
  }

  DecodeAccumulator acc(limits, declared_channels, declared_rate,
                        measured ? SampleUse::Count : SampleUse::Keep);
  if (declared_frames && declared_channels) {
    acc.reserve_for_declared_frames(*declared_frames, *declared_channels, source.length());
  }
  std::vector<const void*> planes;
  const auto decode_failed = [](int code) {
    return std::unexpected(CodecError::decode(fmt::format("Decode error: {}", av_error_text(code))));
  };
  // Takes every frame the decoder has ready. A malformed packet
  // (AVERROR_INVALIDDATA) is skipped; decoding goes on without a limit on
  // skipped packets.
  const auto receive_frames = [&]() -> std::expected<void, CodecError> {
    for (;;) {
      const int r = avcodec_receive_frame(d.codec, d.frame);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
      if (r == AVERROR_INVALIDDATA) continue;
      if (r < 0) return decode_failed(r);
      auto appended = append_frame(*d.frame, acc, planes);
      av_frame_unref(d.frame);
      if (!appended) return appended;
    }
  };

  // FFmpeg has no reset-required signal at this level: parameter changes
  // inside a stream reach the decoder as packet side data.
  std::uint64_t unreadable_stretches = 0;
  int errors_in_a_row = 0;
  for (;;) {
    if (cancel::thread_cancelled()) return cancelled();
    bridge.source_error.reset();
    const int r = av_read_frame(d.format, d.packet);
    if (r == AVERROR_EOF) break;
    // A damaged stretch of the container (an Ogg page with an impossible
    // granule, a truncated frame) fails packet by packet; the reader goes
    // on after it. What it held is lost, and the caller is told so.
    if (r == AVERROR_INVALIDDATA && !bridge.source_error) {
      if (errors_in_a_row == 0) ++unreadable_stretches;
      if (++errors_in_a_row >= kDemuxErrorsInARow) break;
      continue;
    }
    errors_in_a_row = 0;
    if (r < 0) {
      if (cancel::thread_cancelled()) return cancelled();
      return std::unexpected(
          CodecError::decode(fmt::format("Packet error: {}", failure_text(r))));
    }
    if (d.packet->stream_index != track) {
      av_packet_unref(d.packet);
      continue;
    }
    const int sent = avcodec_send_packet(d.codec, d.packet);
    av_packet_unref(d.packet);
    if (sent < 0 && sent != AVERROR_INVALIDDATA) return decode_failed(sent);
    if (auto rf = receive_frames(); !rf) return std::unexpected(rf.error());
  }
  // Drain: frames the decoder still holds are the tail of the stream.
  if (int r = avcodec_send_packet(d.codec, nullptr); r < 0 && r != AVERROR_EOF) {
    return decode_failed(r);
  }
  if (auto rf = receive_frames(); !rf) return std::unexpected(rf.error());

  auto finished = std::move(acc).finish();
  if (finished) finished->unreadable_stretches = unreadable_stretches;
  return finished;
}

}  // namespace

std::expected<DecodedSamples, CodecError> decode_stream(ByteSource& source,
                                                        const std::optional<std::string>& hint,
                                                        const DecodeLimits& limits,
                                                        EncoderGaps gaps) {
  bool measured = false;
  auto decoded = decode_pass(source, hint, limits, gaps, DeclaredPastLimits::Measure, measured);
  if (!decoded || !measured) return decoded;
  // Counted within the limits: decode it once more, keeping the samples.
  if (auto r = source.seek(SeekFrom::Start, 0); !r) {
    return std::unexpected(CodecError::io(r.error().text));
  }
  return decode_pass(source, hint, limits, gaps, DeclaredPastLimits::Ignore, measured);
}

}  // namespace mln::codec::detail
