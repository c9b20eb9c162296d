/*
 * Builds tracks from checked buffers, pages or streamed blocks, and samples them at fractional
 * positions. On the worker side a buffer is wrapped with a DirectReader when its rate equals the
 * output rate, and converted to prepared frames otherwise. On the audio side track_sample_at picks
 * the reading path from the kind the track holds. Paged and streamed tracks get their frames while
 * they play: request_pages and want_streamed_frames publish where playback is, and deliver_page
 * and mark_streamed_block hand finished frames back. Those positions are relaxed hints; the
 * mailboxes and the done flags are what order access to the samples.
 */
#include "core/playback/player_track.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/base/numeric.hpp"
#include "core/resample/playback_frames.hpp"
#include "core/sync/invariant.hpp"

namespace mln::playback {

// Cuts both sides to the shorter one, so sides of 100 and 98 frames become 98, and frame_count()
// can go by the left side alone.
PlayerTrack::PlayerTrack(PreparedFrames frames) {
  const std::size_t n = std::min(frames.left.size(), frames.right.size());
  frames.left.resize(n);
  frames.right.resize(n);
  kind_ = std::move(frames);
}

// paged_frame divides by page_frames and indexes the slots by page modulo four without checking
// either, so both conditions must hold before the track exists.
PlayerTrack::PlayerTrack(PagedSource source) {
  if (source.page_frames == 0) sync::invariant_failure("paged track with pages of 0 frames");
  if (source.slots.size() < paged_track_slots) sync::invariant_failure("paged track with fewer than four slots");
  kind_ = std::move(source);
}

std::uint64_t PlayerTrack::frame_count() const noexcept {
  if (const auto* p = prepared()) return p->left.size();
  if (const auto* o = owned()) return o->reader.frame_count;
  if (const auto* g = paged()) return g->frame_count;
  // The frames pointer is followed unchecked here and while sampling. make_streamed_frames can
  // return nullptr, so its result must be tested before a track is built on it.
  if (const auto* t = streamed()) return t->frames->frame_count;
  // The other four kinds are ruled out by now. A new kind in the variant needs its own test above,
  // or std::get would throw inside a noexcept function and end the program.
  return std::get<SharedSource>(kind_).reader.frame_count;
}

DirectReader direct_reader_for(const pcm::AudioBuffer& buffer) noexcept {
  const std::uint64_t samples = buffer.samples.size();
  const std::uint64_t channels = buffer.layout.channel_count();
  DirectReader r;
  r.channel_count = channels;
  // A layout with 0 or 1 channels also reads as mono, with the channel count set to 1, so the
  // divisions below never see zero.
  if (buffer.layout.is_mono() || channels <= 1) {
    r.mode = ReaderMode::MonoCopy;
    r.channel_count = 1;
    r.frame_count = samples;
  } else if (channels == 2) {
    r.mode = buffer.planar ? ReaderMode::PlanarStereo : ReaderMode::InterleavedStereo;
    // Integer division drops an incomplete last frame: 7 stereo samples give 3 frames, and each
    // index the reader forms stays inside the samples.
    r.frame_count = samples / 2;
  } else {
    r.mode = buffer.planar ? ReaderMode::PlanarDownmix : ReaderMode::InterleavedDownmix;
    r.frame_count = samples / channels;
    // Even channels go left and odd ones right, and each weight averages its side. With 5 channels
    // the left takes 3 at a weight of 1/3 and the right takes 2 at 1/2.
    r.left_weight = 1.0f / static_cast<float>((channels + 1) / 2);
    r.right_weight = 1.0f / static_cast<float>(std::max<std::uint64_t>(channels / 2, 1));
  }
  return r;
}

namespace {

// The audio foundation's errors map one to one onto playback's.
PlaybackError from_resample_error(const resample::ResampleError& e) {
  using K = resample::ResampleErrorKind;
  // Each case follows get_if without a null test, so it relies on the payload type agreeing with
  // kind().
  switch (e.kind()) {
    case K::UnsupportedSampleRate:
      return PlaybackError::unsupported_sample_rate(e.get_if<resample::UnsupportedSampleRate>()->rate);
    case K::UnsupportedChannelLayout:
      return PlaybackError::unsupported_channel_layout(e.get_if<resample::UnsupportedChannelLayout>()->text);
    case K::Resample: return PlaybackError::resample(e.get_if<resample::ResampleFailed>()->text);
    case K::AllocationFailed: {
      const auto* a = e.get_if<resample::AllocationFailed>();
      // A byte count too large for 64 bits is reported as the largest value instead of wrapping to
      // a small one.
      const std::uint64_t bytes =
          a->bytes > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(a->bytes);
      return PlaybackError::allocation_failed(a->what, bytes);
    }
    case K::BackendUnavailable:
      return PlaybackError::backend_unavailable(e.get_if<resample::BackendUnavailable>()->text);
  }
  return PlaybackError::resample(e.message());
}

}  // namespace

std::expected<void, PlaybackError> check_player_source(const pcm::AudioBuffer& buffer) {
  if (auto ok = resample::check_playback_source(buffer); !ok) {
    return std::unexpected(from_resample_error(ok.error()));
  }
  return {};
}

std::expected<PreparedFrames, PlaybackError> prepare_player_track(const pcm::AudioBuffer& buffer,
                                                                  std::uint32_t output_rate) {
  auto frames = resample::prepare_playback_frames(buffer, output_rate);
  if (!frames) return std::unexpected(from_resample_error(frames.error()));
  PreparedFrames out{std::move(frames->left), std::move(frames->right)};
  // Shortens the longer side here as well as in the PlayerTrack constructor, because callers can
  // use these frames without building a track from them.
  const std::size_t n = std::min(out.left.size(), out.right.size());
  out.left.resize(n);
  out.right.resize(n);
  return out;
}

StereoSample read_direct_frame(const DirectReader& reader, std::span<const float> samples,
                               std::uint64_t n) noexcept {
  // Every read goes through this bounds check, so a reader paired with samples it was not made for
  // stops the program instead of reading past them.
  auto at = [&](std::uint64_t i) {
    if (i >= samples.size()) sync::invariant_failure("direct frame index outside the samples");
    return samples[i];
  };
  const std::uint64_t f = reader.frame_count;
  const std::uint64_t c = reader.channel_count;
  switch (reader.mode) {
    case ReaderMode::MonoCopy: return {at(n), at(n)};
    case ReaderMode::InterleavedStereo: return {at(2 * n), at(2 * n + 1)};
    // The right plane starts at sample f. With 100 frames, frame 3 reads samples 3 and 103.
    case ReaderMode::PlanarStereo: return {at(n), at(n + f)};
    case ReaderMode::InterleavedDownmix: {
      float l = 0.0f, r = 0.0f;
      // Sums first and weights afterwards. With 3 channels, frame 2 covers samples 6, 7 and 8: 6
      // and 8 add to the left, 7 to the right.
      for (std::uint64_t k = 0; k < c; ++k) ((k % 2 == 0) ? l : r) += at(n * c + k);
      return {reader.left_weight * l, reader.right_weight * r};
    }
    case ReaderMode::PlanarDownmix: {
      float l = 0.0f, r = 0.0f;
      for (std::uint64_t k = 0; k < c; ++k) ((k % 2 == 0) ? l : r) += at(n + k * f);
      return {reader.left_weight * l, reader.right_weight * r};
    }
  }
  return {};
}

namespace {
// Accepts positions from 0 up to, but not including, the length. Callers test this before
// converting the position to an integer, since converting NaN or an out-of-range double is
// undefined. A position of 9.5 in 10 frames is inside, and callers hold the last frame there.
bool outside(double position, std::uint64_t length) noexcept {
  return length == 0 || !std::isfinite(position) || position < 0.0 ||
         position >= static_cast<double>(length);
}
}  // namespace

float interpolate_sample(std::span<const float> values, double position) noexcept {
  if (outside(position, values.size())) return 0.0f;
  const std::size_t last = values.size() - 1;
  const std::size_t i = std::min(static_cast<std::size_t>(std::floor(position)), last);
  // Clamping the neighbour holds the last value over the final fraction. Elsewhere the two are
  // blended: values 0.2 and 0.6 at position 0.25 give 0.25 x 0.6 + 0.75 x 0.2 = 0.3.
  const std::size_t j = std::min(i + 1, last);
  const float t = static_cast<float>(position - static_cast<double>(i));
  return t * values[j] + (1.0f - t) * values[i];
}

namespace {

StereoSample direct_sample_at(const DirectReader& reader, std::span<const float> samples,
                              double position) noexcept {
  const std::uint64_t frames = reader.frame_count;
  if (outside(position, frames)) return {};
  const double floor_position = std::floor(position);
  const std::uint64_t i = std::min(static_cast<std::uint64_t>(floor_position), frames - 1);
  const StereoSample a = read_direct_frame(reader, samples, i);
  // Past the start of the last frame there is no neighbour, and asking read_direct_frame for one
  // would stop the program.
  if (floor_position >= static_cast<double>(frames - 1)) return a;
  const StereoSample b = read_direct_frame(reader, samples, i + 1);
  const float t = static_cast<float>(position - static_cast<double>(i));
  return {a.left + (b.left - a.left) * t, a.right + (b.right - a.right) * t};
}

StereoSample paged_sample_at(const PagedSource& track, double position) noexcept {
  const auto i = saturating_cast<std::uint64_t>(position);
  if (i >= track.frame_count) return {};
  const std::optional<StereoSample> a = paged_frame(track, i);
  if (!a) return {};
  const float t = static_cast<float>(position - std::trunc(position));
  // A whole position needs one frame only, which is also what paged_ready tests, so the next page
  // may still be absent.
  if (t == 0.0f) return *a;
  // If the next frame's page is not resident, the current frame is held. With pages of 100 frames,
  // position 99.5 needs pages 0 and 1, and without page 1 it plays frame 99.
  const StereoSample b = paged_frame(track, std::min(track.frame_count - 1, i + 1)).value_or(*a);
  return {a->left + (b.left - a->left) * t, a->right + (b.right - a->right) * t};
}

StereoSample streamed_sample_at(const StreamedFrames& frames, double position) noexcept {
  if (outside(position, frames.frame_count)) return {};
  // This test must come before the reads of left and right below. Its acquire loads make the
  // filler's writes visible, and the arrays hold unset memory until then.
  if (!streamed_ready(frames, position)) {
    if (!frames.source) return {};
    // Converts the output position to a source position: at a step of 0.5, output frame 101 reads
    // the source at 50.5, halfway between frames 50 and 51.
    return direct_sample_at(frames.source_reader, frames.source->buffer().samples, position * frames.source_step);
  }
  const std::uint64_t last = frames.frame_count - 1;
  const std::uint64_t i = std::min(static_cast<std::uint64_t>(position), last);
  const std::uint64_t j = std::min(i + 1, last);
  const float t = static_cast<float>(position - static_cast<double>(i));
  return {t * frames.left[j] + (1.0f - t) * frames.left[i], t * frames.right[j] + (1.0f - t) * frames.right[i]};
}

}  // namespace

StereoSample track_sample_at(const PlayerTrack& track, double position) noexcept {
  if (const PreparedFrames* p = track.prepared()) {
    return {interpolate_sample(p->left, position), interpolate_sample(p->right, position)};
  }
  if (const SharedSource* s = track.shared()) {
    return direct_sample_at(s->reader, s->audio.buffer().samples, position);
  }
  if (const OwnedSource* o = track.owned()) return direct_sample_at(o->reader, o->buffer.samples, position);
  if (const StreamedSource* t = track.streamed()) return streamed_sample_at(*t->frames, position);
  // Paged is the one kind left, so the pointer is not null here.
  return paged_sample_at(*track.paged(), position);
}

std::shared_ptr<StreamedFrames> make_streamed_frames(std::uint64_t frame_count, std::uint64_t block_frames) {
  if (block_frames == 0) sync::invariant_failure("streamed track with blocks of 0 frames");
  auto frames = std::make_shared<StreamedFrames>();
  frames->frame_count = frame_count;
  frames->block_frames = block_frames;
  // Rounds up so a partial last block counts: 1000 frames in blocks of 300 make 4 blocks. Adding
  // the remainder test to the quotient cannot overflow, as adding block_frames - 1 first could.
  frames->block_count = frame_count / block_frames + (frame_count % block_frames != 0);
  const std::uint64_t room = std::max<std::uint64_t>(frame_count, 1);
  // Left unset: pages are committed as the filler reaches them, and nothing
  // reads a frame before its block is done.
  frames->left.reset(new (std::nothrow) float[room]);
  frames->right.reset(new (std::nothrow) float[room]);
  // The trailing parentheses set every flag to false. Without them the flags would rest on the
  // element's default constructor, and a flag that read true would expose unset frames.
  frames->done.reset(new (std::nothrow) std::atomic<bool>[std::max<std::uint64_t>(frames->block_count, 1)]());
  if (!frames->left || !frames->right || !frames->done) return nullptr;
  return frames;
}

void mark_streamed_block(StreamedFrames& frames, std::uint64_t b) noexcept {
  // The release store pairs with the acquire load in streamed_block_done, so every frame of block
  // b must be written before this call. A number past the last block is ignored.
  if (b < frames.block_count) frames.done[b].store(true, std::memory_order_release);
}

bool streamed_block_done(const StreamedFrames& frames, std::uint64_t b) noexcept {
  return b < frames.block_count && frames.done[b].load(std::memory_order_acquire);
}

bool streamed_ready(const StreamedFrames& frames, double position) noexcept {
  const auto i = saturating_cast<std::uint64_t>(position);
  // Also covers a track of 0 frames, for which the subtraction below would wrap.
  if (i >= frames.frame_count) return true;
  const std::uint64_t j = std::min(frames.frame_count - 1, i + 1);
  // Both neighbours are required even at a whole position, because streamed_sample_at reads both.
  // With blocks of 100 frames, position 99 needs blocks 0 and 1.
  return streamed_block_done(frames, i / frames.block_frames) && streamed_block_done(frames, j / frames.block_frames);
}

bool streamed_playable(const StreamedFrames& frames, double position) noexcept {
  return frames.source.has_value() || streamed_ready(frames, position);
}

void want_streamed_frames(StreamedFrames& frames, double position) noexcept {
  // Positions past the end are clamped to frame_count, so the result can equal block_count: 1000
  // frames in blocks of 250 give block 4, while the blocks run from 0 to 3. Whoever reads
  // wanted_block must allow for that.
  const std::uint64_t i = std::min(saturating_cast<std::uint64_t>(position), frames.frame_count);
  frames.wanted_block.store(i / frames.block_frames, std::memory_order_relaxed);
}

std::optional<StereoSample> paged_frame(const PagedSource& track, std::uint64_t n) noexcept {
  const std::uint64_t p = n / track.page_frames;
  const sync::Lease<TrackPage>& resident = track.slots[p % paged_track_slots].resident;
  // Pages four apart share a slot, so the slot alone proves nothing. With pages of 100 frames,
  // frame 523 is in page 5 and looks in slot 1, where page 1 or 9 may still sit.
  if (!resident || resident.value()->page_index != p) return std::nullopt;
  const std::vector<float>& samples = resident.value()->samples;
  // Samples are interleaved, so frame 523 is the 23rd after its page's start and reads samples 46
  // and 47.
  const std::uint64_t j = 2 * (n % track.page_frames);
  // A page shorter than page_frames is the loader's fault; its missing frames
  // count as not delivered.
  if (j + 1 >= samples.size()) return std::nullopt;
  return StereoSample{samples[j], samples[j + 1]};
}

bool paged_ready(const PagedSource& track, double position) noexcept {
  const auto i = saturating_cast<std::uint64_t>(position);
  if (i >= track.frame_count) return true;
  if (!paged_frame(track, i)) return false;
  if (position == std::trunc(position)) return true;
  return paged_frame(track, std::min(track.frame_count - 1, i + 1)).has_value();
}

void request_pages(PagedSource& track, double position) noexcept {
  // Relaxed is enough because only a page number travels here; the page contents come through the
  // mailbox.
  track.page_request->store(saturating_cast<std::uint64_t>(position) / track.page_frames,
                            std::memory_order_relaxed);
  for (PageSlot& slot : track.slots) {
    sync::Lease<TrackPage> page = sync::claim_lease(slot.mailbox);
    if (!page) continue;
    // The new page is claimed while the old one is still held, which is why each mailbox has two
    // leases. Releasing the old one sends it back to the loader and frees a lease for the next
    // delivery.
    sync::release_lease(slot.resident);
    slot.resident = std::move(page);
  }
}

std::pair<PlayerTrack, PagedLoader> make_paged_track(std::uint64_t frame_count, std::uint64_t page_frames) {
  // Both sides hold the same counter. It starts at 0, so the loader sees page 0 requested before
  // the first request_pages call.
  auto request = std::make_shared<std::atomic<std::uint64_t>>(0);
  PagedSource source;
  PagedLoader loader;
  source.page_request = request;
  loader.page_request = request;
  source.frame_count = loader.frame_count = frame_count;
  source.page_frames = loader.page_frames = page_frames;
  for (std::size_t i = 0; i < paged_track_slots; ++i) {
    // Two leases: the resident page and a newer one arriving beside it.
    auto [owner, consumer] = sync::make_lease_mailbox<TrackPage>(2);
    // Owner and consumer of one mailbox must land at the same index, since deliver_page and
    // paged_frame each work out the slot from the page number.
    loader.slots.push_back(std::move(owner));
    source.slots.push_back(PageSlot{std::move(consumer), {}});
  }
  return {PlayerTrack(std::move(source)), std::move(loader)};
}

bool deliver_page(PagedLoader& loader, TrackPage page) {
  // Must use the same modulo as paged_frame, or a delivered page would never be found.
  const std::size_t slot = page.page_index % paged_track_slots;
  return sync::lease_mailbox_publish(loader.slots[slot], std::move(page));
}

std::expected<PlayerTrack, PlaybackError> player_track_from_shared(const pcm::SharedAudio& audio,
                                                                   std::uint32_t output_rate) {
  const pcm::AudioBuffer& buffer = audio.buffer();
  // Checked before the rates are compared, because a buffer whose rate matches skips the
  // conversion and its own checks.
  if (auto ok = check_player_source(buffer); !ok) return std::unexpected(ok.error());
  if (buffer.sample_rate != output_rate) {
    auto prepared = prepare_player_track(buffer, output_rate);
    if (!prepared) return std::unexpected(prepared.error());
    return PlayerTrack(std::move(*prepared));
  }
  return PlayerTrack(SharedSource{audio, direct_reader_for(buffer)});
}

std::expected<PlayerTrack, PlaybackError> prepare_owned_track(pcm::AudioBuffer buffer,
                                                              std::uint32_t output_rate) {
  auto prepared = prepare_player_track(buffer, output_rate);
  if (!prepared) return std::unexpected(prepared.error());
  return PlayerTrack(std::move(*prepared));
}

std::expected<PlayerTrack, PlaybackError> player_track_from_owned(pcm::AudioBuffer buffer,
                                                                  std::uint32_t output_rate) {
  if (auto ok = check_player_source(buffer); !ok) return std::unexpected(ok.error());
  if (buffer.sample_rate != output_rate) return prepare_owned_track(std::move(buffer), output_rate);
  // The reader is taken before the buffer is moved, since braces evaluate left to right and a
  // moved-from buffer could give wrong counts. It holds counts and weights, not pointers, so it
  // stays valid after the move.
  const DirectReader reader = direct_reader_for(buffer);
  return PlayerTrack(OwnedSource{std::move(buffer), reader});
}

}  // namespace mln::playback
