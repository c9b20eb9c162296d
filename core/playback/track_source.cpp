/*
 * Turns each of the five source forms into a list of player tracks, in source order. A visitor
 * picks the conversion for the form at hand: four forms go through convert_each, which gives up at
 * the first failure, while ready frames are wrapped directly and cannot fail. The start frame
 * matters only for shared tracks whose rate differs from the output rate.
 */
#include "core/playback/track_source.hpp"

#include <utility>

#include "core/playback/streamed_track.hpp"

namespace mln::playback {

namespace {

using Tracks = std::vector<PlayerTrack>;
using Built = std::expected<Tracks, PlaybackError>;

// Items come as non-const references so that a conversion may move the buffer out of an owned
// track; a span of const tracks still yields const items. On a failure the tracks built so far are
// destroyed with the local list.
template <class Items, class Convert>
Built convert_each(Items& items, Convert convert) {
  Tracks out;
  out.reserve(items.size());
  for (auto& item : items) {
    auto track = convert(item);
    if (!track) return std::unexpected(std::move(track.error()));
    out.push_back(std::move(*track));
  }
  return out;
}

}  // namespace

Built build_player_tracks(std::span<const PlaybackTrack> tracks, std::uint32_t output_rate,
                          std::uint64_t start_frame) {
  return convert_each(tracks, [&](const PlaybackTrack& t) {
    // Both check the source first.
    if (t.audio.buffer().sample_rate != output_rate) return stream_player_track(t.audio, output_rate, start_frame);
    return player_track_from_shared(t.audio, output_rate);
  });
}

std::vector<PlayerTrack> collect_ready_frames(std::vector<PreparedFrames> frames) {
  Tracks out;
  out.reserve(frames.size());
  for (PreparedFrames& f : frames) out.emplace_back(std::move(f));
  return out;
}

Built build_player_tracks(TrackSource source, std::uint32_t output_rate, std::uint64_t start_frame) {
  struct Visitor {
    std::uint32_t rate;
    std::uint64_t start;
    Built operator()(OwnedPrepared& s) const {
      return convert_each(s.tracks, [&](OwnedTrack& t) { return prepare_owned_track(std::move(t.buffer), rate); });
    }
    Built operator()(ProvidedTracks& s) const {
      // The return type is spelled out because the two returns differ in type: an unexpected error
      // and a PlayerTrack.
      return convert_each(s.tracks, [&](const PlaybackTrack& t) -> std::expected<PlayerTrack, PlaybackError> {
        auto frames = prepare_player_track(t.audio.buffer(), rate);
        if (!frames) return std::unexpected(std::move(frames.error()));
        return PlayerTrack(std::move(*frames));
      });
    }
    Built operator()(OwnedTracks& s) const {
      return convert_each(s.tracks, [&](OwnedTrack& t) { return player_track_from_owned(std::move(t.buffer), rate); });
    }
    Built operator()(SharedTracks& s) const {
      return build_player_tracks(std::span<const PlaybackTrack>(s.tracks), rate, start);
    }
    Built operator()(ReadyFrames& s) const { return collect_ready_frames(std::move(s.tracks)); }
  };
  return std::visit(Visitor{output_rate, start_frame}, source);
}

}  // namespace mln::playback
