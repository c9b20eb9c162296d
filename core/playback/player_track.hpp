#pragma once
// A PlayerTrack is one audio source in the form the audio thread samples at
// any fractional frame without allocating: stereo frames prepared at the
// output rate, the decoded buffer itself (shared or owned) when it already
// has the output rate (read through a DirectReader, never copied), pages
// that an outside loader delivers into four resident slots, or frames that a
// filler thread converts to the output rate while the track plays.
//
// Thread: built on a worker thread; read by one audio thread, which alone
// also takes in the pages of a paged track. Sampling is realtime-safe.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "core/pcm/shared_audio.hpp"
#include "core/playback/playback_error.hpp"
#include "core/sync/lease_mailbox.hpp"

namespace mln::playback {

enum class ReaderMode : std::uint8_t {
  MonoCopy,
  InterleavedStereo,
  PlanarStereo,
  InterleavedDownmix,
  PlanarDownmix,
};

struct DirectReader {
  ReaderMode mode = ReaderMode::MonoCopy;
  float left_weight = 1.0f;
  float right_weight = 1.0f;
  std::uint64_t channel_count = 1;
  std::uint64_t frame_count = 0;
};

struct PreparedFrames {
  std::vector<float> left;
  std::vector<float> right;  // both cut to the shorter length
};

struct SharedSource {
  pcm::SharedAudio audio;
  DirectReader reader;
};

struct OwnedSource {
  pcm::AudioBuffer buffer;
  DirectReader reader;
};

// One page of a paged track: interleaved left, right; its first frame is
// page_index x page_frames.
struct TrackPage {
  std::vector<float> samples;
  std::uint64_t page_index = 0;
};

inline constexpr std::size_t paged_track_slots = 4;

// Page p lives in slot p mod 4; a newer page for a slot replaces the one
// resident there, which goes back to the loader.
struct PageSlot {
  sync::LeaseConsumer<TrackPage> mailbox;
  sync::Lease<TrackPage> resident;
};

struct PagedSource {
  std::shared_ptr<std::atomic<std::uint64_t>> page_request;  // written once per block
  std::vector<PageSlot> slots;
  std::uint64_t frame_count = 0;
  std::uint64_t page_frames = 1;
};

// The loader's side of a paged track: it reads page_request, delivers pages
// and frees the pages that come back.
struct PagedLoader {
  std::shared_ptr<std::atomic<std::uint64_t>> page_request;
  std::vector<sync::LeaseOwner<TrackPage>> slots;
  std::uint64_t frame_count = 0;
  std::uint64_t page_frames = 1;
};

// The frames of a track converted while it plays. One filler thread writes
// them block by block, in any order, and marks each block done (release);
// the audio thread reads a frame only once its block is marked (acquire), so
// the two never touch one frame at once. The audio thread names the block it
// plays in `wanted_block`, and the filler converts from there first. Where a
// block is not done when it is due, the source itself plays in its place,
// read with linear interpolation: a busy machine dulls the sound for a
// moment instead of stopping it.
struct StreamedFrames {
  std::unique_ptr<float[]> left;  // frame_count each; a frame is set once its block is done
  std::unique_ptr<float[]> right;
  std::unique_ptr<std::atomic<bool>[]> done;  // block_count
  std::uint64_t frame_count = 0;
  std::uint64_t block_frames = 1;
  std::uint64_t block_count = 0;
  std::atomic<std::uint64_t> wanted_block{0};
  std::atomic<bool> stop{false};  // the track is gone: the filler ends
  std::optional<pcm::SharedAudio> source;  // the stand-in; none: silence
  DirectReader source_reader;
  double source_step = 0.0;  // source frames per output frame
};

class StreamFiller;  // owns the filler thread; streamed_track.hpp

struct StreamedSource {
  std::shared_ptr<StreamedFrames> frames;
  // Stops and joins the filler when the last copy of the track goes, which
  // is never on the audio thread: replaced tracks travel back to be freed.
  std::shared_ptr<StreamFiller> filler;
};

struct StereoSample {
  float left = 0.0f;
  float right = 0.0f;
  friend bool operator==(const StereoSample&, const StereoSample&) = default;
};

class PlayerTrack {
 public:
  explicit PlayerTrack(PreparedFrames frames);
  explicit PlayerTrack(SharedSource source) : kind_(std::move(source)) {}
  explicit PlayerTrack(OwnedSource source) : kind_(std::move(source)) {}
  explicit PlayerTrack(PagedSource source);
  explicit PlayerTrack(StreamedSource source) : kind_(std::move(source)) {}

  const PreparedFrames* prepared() const noexcept { return std::get_if<PreparedFrames>(&kind_); }
  const SharedSource* shared() const noexcept { return std::get_if<SharedSource>(&kind_); }
  const OwnedSource* owned() const noexcept { return std::get_if<OwnedSource>(&kind_); }
  const PagedSource* paged() const noexcept { return std::get_if<PagedSource>(&kind_); }
  PagedSource* paged() noexcept { return std::get_if<PagedSource>(&kind_); }
  const StreamedSource* streamed() const noexcept { return std::get_if<StreamedSource>(&kind_); }
  std::uint64_t frame_count() const noexcept;

 private:
  std::variant<PreparedFrames, SharedSource, OwnedSource, PagedSource, StreamedSource> kind_;
};

// Moving and swapping tracks is what the audio thread does with them.
static_assert(std::is_nothrow_move_constructible_v<PlayerTrack>);
static_assert(std::is_nothrow_swappable_v<PlayerTrack>);

// The reader for a buffer's layout and order.
DirectReader direct_reader_for(const pcm::AudioBuffer& buffer) noexcept;

// Sample rate 0, or a multichannel layout without channels, cannot play.
std::expected<void, PlaybackError> check_player_source(const pcm::AudioBuffer& buffer);

// Frame n (< reader.frame_count) of `samples`.
StereoSample read_direct_frame(const DirectReader& reader, std::span<const float> samples,
                               std::uint64_t n) noexcept;

// Linear interpolation in one list; 0 outside it or for a position that is
// NaN, infinite or negative.
float interpolate_sample(std::span<const float> values, double position) noexcept;

// The track at a fractional frame; silence outside it.
// Realtime-safe: yes.
StereoSample track_sample_at(const PlayerTrack& track, double position) noexcept;

// The source's frames at `output_rate` (the rates differ), cut to the
// shorter side.
std::expected<PreparedFrames, PlaybackError> prepare_player_track(const pcm::AudioBuffer& buffer,
                                                                  std::uint32_t output_rate);

// A track over `audio` at `output_rate`: shared as it is when the rates
// match, prepared (a copy at the output rate) otherwise.
std::expected<PlayerTrack, PlaybackError> player_track_from_shared(const pcm::SharedAudio& audio,
                                                                   std::uint32_t output_rate);

// A track at `output_rate` that owns `buffer`: kept as it is when the rates
// match, prepared otherwise (the buffer is then freed).
// Thread: worker. Realtime-safe: no.
std::expected<PlayerTrack, PlaybackError> player_track_from_owned(pcm::AudioBuffer buffer,
                                                                  std::uint32_t output_rate);

// Always prepared frames (a copy at the output rate), even at equal rates.
// Thread: worker. Realtime-safe: no.
std::expected<PlayerTrack, PlaybackError> prepare_owned_track(pcm::AudioBuffer buffer,
                                                              std::uint32_t output_rate);

// A paged track of `frame_count` frames in pages of `page_frames` (> 0, else
// the program stops), with no page resident, and its loader.
// Thread: worker. Realtime-safe: no.
std::pair<PlayerTrack, PagedLoader> make_paged_track(std::uint64_t frame_count, std::uint64_t page_frames);

// Publishes a page into its slot; false when the track is gone.
// Thread: loader. Realtime-safe: no.
bool deliver_page(PagedLoader& loader, TrackPage page);

// Frame n of a paged track when its page is resident (and holds it).
// Realtime-safe: yes.
std::optional<StereoSample> paged_frame(const PagedSource& track, std::uint64_t n) noexcept;

// Whether the frames that sampling at `position` needs are resident (true
// past the end).
// Realtime-safe: yes.
bool paged_ready(const PagedSource& track, double position) noexcept;

// Stores the page the position needs and takes in every newly delivered page.
// Thread: audio. Realtime-safe: yes.
void request_pages(PagedSource& track, double position) noexcept;

// Room for `frame_count` frames in blocks of `block_frames` (> 0, else the
// program stops), no block done; nullptr when memory is short.
// Thread: worker. Realtime-safe: no.
std::shared_ptr<StreamedFrames> make_streamed_frames(std::uint64_t frame_count, std::uint64_t block_frames);

// Marks block b done once its frames are written.
// Thread: filler. Realtime-safe: yes.
void mark_streamed_block(StreamedFrames& frames, std::uint64_t b) noexcept;

bool streamed_block_done(const StreamedFrames& frames, std::uint64_t b) noexcept;

// Whether the frames that sampling at `position` needs are done (true past
// the end).
// Realtime-safe: yes.
bool streamed_ready(const StreamedFrames& frames, double position) noexcept;

// Whether sampling at `position` gives sound: the frames are done, or the
// source stands in for them.
// Realtime-safe: yes.
bool streamed_playable(const StreamedFrames& frames, double position) noexcept;

// Names the block under `position` as the one playback needs next.
// Thread: audio. Realtime-safe: yes.
void want_streamed_frames(StreamedFrames& frames, double position) noexcept;

}  // namespace mln::playback
