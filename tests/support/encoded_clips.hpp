#pragma once
// Short clips encoded at test time with libavcodec and muxed with
// libavformat: FLAC, MP3, AAC and ALAC in MP4, ALAC in CAF, Ogg Vorbis,
// Matroska with several tracks. Every track is a sine per channel.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// read_file_bytes and write_file_bytes live there.
#include "tests/support/file_bytes.hpp"

namespace mln::test {

struct ClipTrack {
  std::string encoder = "flac";  // libavcodec encoder name
  int sample_rate = 44100;
  int channels = 2;
  std::uint64_t frames = 44100;
  double frequency = 440.0;      // channel c sounds frequency * (c + 1)
  double amplitude = 0.5;
  std::uint64_t silent_frames = 0;  // silence before the sine starts (at phase 0)
  bool default_track = true;
};

struct ClipSpec {
  std::string muxer = "flac";  // libavformat muxer name
  std::vector<std::pair<std::string, std::string>> muxer_options{};
  std::vector<ClipTrack> tracks{ClipTrack{}};
};

// Writes the clip to `path`; throws std::runtime_error naming the failing step.
void write_encoded_clip(const std::filesystem::path& path, const ClipSpec& spec);

// The same clip as bytes (encoded through a temporary file, since some
// muxers seek back to finish their headers).
std::vector<std::byte> encoded_clip_bytes(const ClipSpec& spec);

// FLAC bytes whose STREAMINFO declares `frames` frames (the 36-bit total),
// whatever the stream holds.
std::vector<std::byte> with_flac_declared_frames(std::vector<std::byte> flac, std::uint64_t frames);

// True when libavcodec has an encoder of this name.
bool has_encoder(const std::string& name);

}  // namespace mln::test
