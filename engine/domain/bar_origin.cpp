#include "engine/domain/bar_origin.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/base/log.hpp"
#include "core/base/numeric.hpp"
#include "core/base/saturating_sub.hpp"

namespace mln::domain {
namespace {

struct Grid {
  std::vector<double> beats;  // finite, at least 0, ascending
  double period = 0.0;
};

Grid grid_of(std::span<const float> beat_times_s) {
  Grid g;
  for (const float b : beat_times_s) {
    if (std::isfinite(b) && b >= 0.0f) g.beats.push_back(b);
  }
  std::sort(g.beats.begin(), g.beats.end());
  if (g.beats.size() >= 2) {
    g.period = (g.beats.back() - g.beats.front()) / static_cast<double>(g.beats.size() - 1);
  }
  return g;
}

// The index of the beat within `reach` of t, if any (beat -1 is the step
// before the first beat).
std::optional<long> beat_at(const Grid& g, double t, double reach) {
  if (g.beats.size() < 2) return std::nullopt;
  const auto next = std::lower_bound(g.beats.begin(), g.beats.end(), t);
  long best = -1;
  double distance = std::abs(t - (g.beats.front() - g.period));
  for (auto it : {next, next == g.beats.begin() ? next : next - 1}) {
    if (it == g.beats.end()) continue;
    const double d = std::abs(*it - t);
    if (d < distance) {
      distance = d;
      best = static_cast<long>(it - g.beats.begin());
    }
  }
  if (distance > reach) return std::nullopt;
  return best;
}

int class_of(long index) { return static_cast<int>(((index % 4) + 4) % 4); }

// The first onset that is not alone: a note followed by nothing for more
// than two beats after it ends (a pad's note leaking into the stem long
// before the music) does not start the music. The chords start it as the
// notes do: a first bar the note detector missed (a soft pedal, a bass under
// a pad), or an intro of drums and chords before the bass, is the song's
// bar 1 all the same. A chord region shorter than a beat is no start.
std::optional<double> music_start(const BarEvidence& e, double beat_s) {
  struct Onset {
    double start_s;
    double end_s;
  };
  std::vector<Onset> onsets;
  for (const Note& n : e.notes) {
    onsets.push_back({static_cast<double>(n.start_ms) / 1000.0, static_cast<double>(std::max(n.end_ms, n.start_ms)) / 1000.0});
  }
  for (const float t : e.left_out_onsets_s) {
    if (std::isfinite(t) && t >= 0.0f) onsets.push_back({t, t});
  }
  // The accompaniment's strong low accents (a kick) start it too.
  for (std::size_t i = 0; i < e.beat_accents.size() && i < e.beat_times_s.size(); ++i) {
    const float t = e.beat_times_s[i];
    if (e.beat_accents[i] >= 0.5f && std::isfinite(t) && t >= 0.0f) onsets.push_back({t, t});
  }
  for (const harmony::ChordRegion& r : e.chord_regions) {
    const double start = static_cast<double>(r.start_ms) / 1000.0;
    const double end = static_cast<double>(r.end_ms) / 1000.0;
    if (r.chord && end - start >= beat_s) onsets.push_back({start, end});
  }
  if (onsets.empty()) return std::nullopt;
  std::sort(onsets.begin(), onsets.end(), [](const Onset& a, const Onset& b) { return a.start_s < b.start_s; });
  for (std::size_t i = 0; i + 1 < onsets.size(); ++i) {
    if (onsets[i + 1].start_s - onsets[i].end_s <= 2.0 * beat_s) return onsets[i].start_s;
  }
  return onsets.front().start_s;
}

// The chord root sounding at t, if any.
std::optional<int> root_at(std::span<const harmony::ChordRegion> regions, std::uint64_t t_ms) {
  for (const harmony::ChordRegion& r : regions) {
    if (r.start_ms <= t_ms && t_ms < r.end_ms && r.chord) return r.chord->root;
  }
  return std::nullopt;
}

}  // namespace

int downbeat_class(const BarEvidence& e) {
  const Grid g = grid_of(e.beat_times_s);
  if (g.beats.size() < 2 || !(g.period > 0.0)) return 0;
  const double reach = std::min(0.08, 0.2 * g.period);

  // Each kind of evidence shares one vote among the four classes.
  std::array<double, 4> chords{}, bass{}, accents{};
  const harmony::ChordRegion* previous = nullptr;
  for (const harmony::ChordRegion& r : e.chord_regions) {
    const bool change = !previous || !previous->chord || !r.chord || previous->chord->root != r.chord->root ||
                        previous->end_ms + 50 < r.start_ms;
    previous = &r;
    if (!change) continue;
    if (const auto i = beat_at(g, static_cast<double>(r.start_ms) / 1000.0, 0.3 * g.period)) {
      chords[static_cast<std::size_t>(class_of(*i))] += 1.0;
    }
  }
  for (const Note& n : e.notes) {
    const auto i = beat_at(g, static_cast<double>(n.start_ms) / 1000.0, reach);
    if (!i) continue;
    const double beats_long =
        std::min(static_cast<double>(saturating_sub(n.end_ms, n.start_ms)) / 1000.0 / g.period, 2.0);
    const auto root = root_at(e.chord_regions, n.start_ms + 30);
    const bool on_root = root && ((n.pitch % 12) + 12) % 12 == *root;
    bass[static_cast<std::size_t>(class_of(*i))] += (0.25 + beats_long) * (on_root ? 2.0 : 1.0);
  }
  for (const float t : e.left_out_onsets_s) {
    // Below the tuning: the lowest notes, most often the roots.
    if (const auto i = beat_at(g, t, reach)) bass[static_cast<std::size_t>(class_of(*i))] += 1.0;
  }
  for (std::size_t i = 0; i < e.beat_accents.size() && i < g.beats.size(); ++i) {
    const float a = e.beat_accents[i];
    if (std::isfinite(a) && a > 0.0f) accents[static_cast<std::size_t>(class_of(static_cast<long>(i)))] += a;
  }

  // Each kind weighs by how much of it there is: a few chord changes found
  // in a wash of pad are a weak vote.
  std::array<double, 4> score{};
  const auto add = [&](const std::array<double, 4>& votes, double weight, double enough) {
    double total = 0.0;
    for (const double v : votes) total += v;
    if (!(total > 0.0)) return;
    const double w = weight * std::min(total / enough, 1.0);
    for (std::size_t k = 0; k < 4; ++k) score[k] += w * votes[k] / total;
  };
  add(chords, 1.0, 12.0);
  add(bass, 1.0, 8.0);
  add(accents, 0.5, 4.0);
  const auto best = static_cast<std::size_t>(std::max_element(score.begin(), score.end()) - score.begin());
  // The beat the music starts on stays beat 1 unless the vote is clear.
  const auto start = music_start(e, g.period);
  const std::optional<long> start_beat = start ? beat_at(g, *start, 0.5 * g.period) : std::nullopt;
  int chosen = static_cast<int>(best);
  if (start_beat) {
    const auto first = static_cast<std::size_t>(class_of(*start_beat));
    if (!(score[best] >= 1.5 * score[first])) chosen = static_cast<int>(first);
  }
  log_debug(kBarOriginLogTarget, [&] {
    return fmt::format("bar 1: downbeats on beats {} mod 4; votes {:.2f} {:.2f} {:.2f} {:.2f} (chords, bass and "
                       "accents), the music's first beat {}",
                       chosen, score[0], score[1], score[2], score[3],
                       start_beat ? fmt::format("{} (class {})", *start_beat, class_of(*start_beat)) : "none");
  });
  return chosen;
}

std::uint64_t bar_origin_from_music(std::vector<float>& beat_times_s, BarEvidence e) {
  e.beat_times_s = beat_times_s;
  const Grid g = grid_of(beat_times_s);
  if (g.beats.empty()) return 0;
  if (g.beats.size() < 2 || !(g.period > 0.0)) return seconds_to_ms(g.beats.front());
  const int m = downbeat_class(e);
  // Beat index to time, the grid's step continuing before its first beat.
  const auto time_of = [&](long i) {
    return i >= 0 ? g.beats[static_cast<std::size_t>(std::min<long>(i, static_cast<long>(g.beats.size()) - 1))]
                  : g.beats.front() + static_cast<double>(i) * g.period;
  };
  const double slack = 0.15 * g.period;
  const std::optional<double> start = music_start(e, g.period);
  long bar_one = m;
  if (start) {
    // The downbeat at or before the start, reaching back before the grid
    // but not more than half a beat before 0 s.
    long at = m;
    while (time_of(at) > *start + slack && time_of(at - 4) >= -0.5 * g.period) at -= 4;
    while (at + 4 < static_cast<long>(g.beats.size()) && time_of(at + 4) <= *start + slack) at += 4;
    // A pickup starts in the bar's second half. Music heard first up to
    // 1.75 beats after the downbeat is that bar's own: its first beat or
    // two missed by the note detector, a soft pedal, a line that opens on
    // an "and" after a silent downbeat.
    const double late = (*start - time_of(at)) / g.period;
    bar_one = late < 1.75 ? at : at + 4;
    if (bar_one >= static_cast<long>(g.beats.size())) bar_one = at;
    log_debug(kBarOriginLogTarget, [&] {
      return fmt::format("bar 1: the music starts at {:.3f} s, {:.2f} beats after the downbeat at {:.3f} s: bar 1 on "
                         "beat {} ({})",
                         *start, late, time_of(at), bar_one, bar_one == at ? "that bar" : "a pickup before it");
    });
  }
  if (bar_one < 0) {
    // The grid gains the beats back to bar 1, the first at 0 s at the earliest.
    std::vector<float> before;
    for (long i = bar_one; i < 0; ++i) before.push_back(static_cast<float>(std::max(time_of(i), 0.0)));
    std::vector<float> grid(before.begin(), before.end());
    for (const double b : g.beats) grid.push_back(static_cast<float>(b));
    beat_times_s = std::move(grid);
  }
  return seconds_to_ms(std::max(time_of(bar_one), 0.0));
}

}  // namespace mln::domain
