#pragma once
// Silence schedules: chosen tracks muted over chosen frame ranges,
// sample-exactly. A schedule is checked and converted to the output rate
// before the first block, then each track's SilenceGate answers, per frame,
// whether the track is silent there and whether playback has just entered a
// region (so a track effect chain can start afresh).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace mln::playback {

// [start, end) in frames.
struct SilenceRegion {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const SilenceRegion&, const SilenceRegion&) = default;
};

struct TrackSilence {
  std::uint64_t track_index = 0;
  std::vector<SilenceRegion> regions;
};

struct SilenceSchedule {
  std::uint32_t source_rate = 0;  // the rate the region frames are counted in
  std::vector<TrackSilence> entries;  // at most one per track
};

inline constexpr std::uint64_t max_silence_regions = 65536;

// Regions at the output rate, sorted, disjoint and not touching.
struct SilenceGate {
  std::vector<SilenceRegion> regions;
  bool has_last = false;
  double last_position = 0.0;
  std::uint64_t last_index = 0;  // regions starting at or before last_position
};

struct SilenceScheduleError {
  enum class Kind : std::uint8_t {
    NonPositiveRates,      // source, output
    ConversionOverflow,    //
    RepeatedTrack,         // track
    AfterFirstRender,      //
    TrackIndexOutOfRange,  // index, prepared
    TooManyRegions,        // count, maximum
    InvalidRegion,         // region, start, end, frames
  };
  Kind kind = Kind::ConversionOverflow;
  std::uint64_t a = 0, b = 0, c = 0, d = 0;  // the data, in the order above

  std::string message() const;
  friend bool operator==(const SilenceScheduleError&, const SilenceScheduleError&) = default;
};

// Every bound x becomes (x x output + source / 2) / source, rounded down.
// Thread: any. Realtime-safe: no.
std::expected<std::vector<SilenceRegion>, SilenceScheduleError> convert_silence_regions(
    std::span<const SilenceRegion> regions, std::uint32_t source_rate, std::uint32_t output_rate);

// Checks (at most 65536 regions, each non-empty and within `frames`), sorts
// and merges overlapping and touching regions.
// Thread: any. Realtime-safe: no.
std::expected<std::vector<SilenceRegion>, SilenceScheduleError> prepare_silence_regions(
    std::vector<SilenceRegion> regions, std::uint64_t frames);

// How many regions start at or before `position` (0 for NaN).
// Realtime-safe: yes.
std::uint64_t count_region_starts(std::span<const SilenceRegion> regions, double position) noexcept;

struct GateAnswer {
  bool silent = false;
  bool entered = false;  // a region start was crossed going forward, or a jump landed inside one
};

// Realtime-safe: yes.
GateAnswer silence_gate_lookup(SilenceGate& gate, double position) noexcept;

// Forgets the previous lookup.
inline void clear_gate_lookup(SilenceGate& gate) noexcept {
  gate.has_last = false;
  gate.last_position = 0.0;
  gate.last_index = 0;
}

}  // namespace mln::playback
