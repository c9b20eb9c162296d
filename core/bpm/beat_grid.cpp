#include "core/bpm/beat_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/base/log.hpp"

namespace mln::bpm {
namespace {

bool positive_finite(double v) noexcept { return v > 0.0 && std::isfinite(v); }

float clamp_unit(float v) noexcept { return std::clamp(v, 0.0f, 1.0f); }

bool strictly_increasing(std::span<const BeatMark> beats) noexcept {
  for (std::size_t i = 1; i < beats.size(); ++i) {
    // Written as a negation so that a NaN on either side breaks the order.
    if (!(beats[i].time_s > beats[i - 1].time_s)) return false;
  }
  return true;
}

// A step back or a NaN; equal neighbours are left to the thinning.
bool steps_back(std::span<const BeatMark> beats) noexcept {
  for (std::size_t i = 1; i < beats.size(); ++i) {
    if (!(beats[i].time_s >= beats[i - 1].time_s)) return true;
  }
  return false;
}

std::vector<float> usable_onsets(std::span<const float> onsets_s) {
  std::vector<float> out;
  out.reserve(onsets_s.size());
  for (const float t : onsets_s) {
    if (std::isfinite(t) && t >= 0.0f) out.push_back(t);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A grid that leaves music without beats: a hole longer than 1.5 periods
// ("gap"), or no beat within a period of the first or the last onset
// ("coverage"); or one with beats closer than 0.6 periods ("duplicate"):
// stretches tracked again at another phase, both kept.
std::optional<std::string_view> coverage_fault(std::span<const BeatMark> beats, float expected,
                                               std::span<const float> onsets) {
  if (!(expected > 0.0f) || beats.empty()) return std::nullopt;
  for (std::size_t i = 1; i < beats.size(); ++i) {
    if (beats[i].time_s - beats[i - 1].time_s > 1.5f * expected) return "gap";
    if (beats[i].time_s - beats[i - 1].time_s < 0.6f * expected) return "duplicate";
  }
  if (!onsets.empty() &&
      (beats.front().time_s > onsets.front() + expected || beats.back().time_s < onsets.back() - expected)) {
    return "coverage";
  }
  return std::nullopt;
}

// Whether the onsets hold `moved` (the grid moved by part of a beat) at least
// 0.4 times as well as the grid's beats: only then may the drums' accents
// move it. On the development songs the ratio for the "and"s ran from 0.03
// to 1.1 on grids in phase and on grids on the "and" alike; a bass on
// nothing but the beat (below 0.1) is kept.
bool onsets_leave_phase_open(std::span<const float> onsets, std::span<const float> beats,
                             std::span<const float> moved) {
  if (onsets.empty() || beats.size() < 2) return true;
  std::vector<Accent> marks;
  marks.reserve(onsets.size());
  for (const float t : onsets) marks.push_back({t, 1.0f});
  const double period = static_cast<double>(beats.back() - beats.front()) / static_cast<double>(beats.size() - 1);
  const double reach = std::min(0.06, 0.2 * period);
  return accent_support(marks, moved, reach) >= 0.4 * accent_support(marks, beats, reach);
}

// The times of the drums' strong accents (strength 0.5 or more) in either
// band, ascending.
std::vector<float> strong_accent_times(const BeatAccents& accents) {
  std::vector<float> out;
  for (const auto* band : {&accents.low, &accents.snare}) {
    for (const Accent& a : *band) {
      if (a.strength >= 0.5f && std::isfinite(a.time_s) && a.time_s >= 0.0f) out.push_back(a.time_s);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct FittedGrid {
  double interval_s = 0.0;
  double phase_s = 0.0;  // of the first beat at or after 0 s
  // For the log: what set the period, and how many onsets (by nearness) the
  // chosen period and the tempo's own hold at their best phases.
  std::string_view evidence = "onsets";
  double held = 0.0;
  double own_held = 0.0;
};

// Signed distance from t to the nearest beat of phase + k x interval.
double beat_distance(double t, double interval, double phase) {
  const double x = (t - phase) / interval;
  return (x - std::round(x)) * interval;
}

// How many of the times lie near a beat of the grid, each counted by how
// near (1 on the beat, 0 at `reach` and beyond).
double support(std::span<const float> times, double interval, double phase, double reach) {
  double sum = 0.0;
  for (const float t : times) {
    const double d = beat_distance(static_cast<double>(t), interval, phase) / reach;
    if (d > -1.0 && d < 1.0) sum += 1.0 - d * d;
  }
  return sum;
}

// Least squares line through (beat number, time) over the times within
// `reach` of a beat of the grid anchor + k x interval, numbers counted from
// the anchor, again until it settles (4 rounds at most): the period held
// within `slack` of `interval`. Returns the period and a beat of the line
// (in phase_s), not yet folded to the first beat after 0 s.
FittedGrid least_squares_grid(std::span<const float> times, double interval, double anchor, double reach,
                              double slack) {
  const double searched = interval;
  for (int round = 0; round < 4; ++round) {
    double sk = 0.0, st = 0.0, skk = 0.0, skt = 0.0, n = 0.0;
    for (const float t : times) {
      const double rel = static_cast<double>(t) - anchor;
      const double k = std::round(rel / interval);
      if (std::abs(rel - k * interval) >= reach) continue;
      sk += k;
      st += rel;
      skk += k * k;
      skt += k * rel;
      n += 1.0;
    }
    if (n < 2.0) break;
    const double denominator = n * skk - sk * sk;
    double next = interval;
    if (denominator > 0.0) next = (n * skt - sk * st) / denominator;
    next = std::clamp(next, (1.0 - slack) * searched, (1.0 + slack) * searched);
    const double shift = (st - next * sk) / n;
    const bool settled = std::abs(shift) < 1e-6 && std::abs(next - interval) < 1e-9;
    interval = next;
    anchor += shift;
    if (settled) break;
  }
  return {interval, anchor};
}

// The uniform grid that follows the onsets: a search over the period
// (within 2 % of the tempo's, or 6 % when the best lies at the edge: a
// decided tempo a few percent off must not leave the true period outside)
// and, for each period, every phase, for the grid most onsets lie near; then
// least squares of the onset-to-nearest-beat distances over the onsets near
// a beat, held within 0.3 % of the search's period. Onsets on subdivisions
// would otherwise pull a plain least-squares fit a quarter period off, or
// walk it along the song. The tracker's beats add nothing: they are slots
// laid from the onsets, no evidence of their own. Dense subdivisions let a
// drifting grid collect nearly as many onsets as the true one over the whole
// song, so a period other than the tempo's must hold a tenth more onsets
// than the tempo's own period at its best phase, and the onsets of the
// song's first third and of its last third alike (within 5 %) as well as
// that; else the tempo's own period stands. Sparse onsets a few tens of ms
// off their beats let a period 2 % off pass those tests, so such a period
// must also hold the drums' strong accents (`accents`, ascending, timed
// within a few ms), at their own best phase, as well as the tempo's own
// period over the song, and within 5 % in its first and last third.
std::optional<FittedGrid> fit_uniform_grid(std::span<const float> onsets, float tempo_bpm,
                                           std::span<const float> accents) {
  if (!positive_finite(tempo_bpm)) return std::nullopt;
  const double nominal = 60.0 / static_cast<double>(tempo_bpm);
  if (!positive_finite(nominal)) return std::nullopt;
  const double reach = std::min(0.06, 0.2 * nominal);

  const double first = static_cast<double>(onsets.front());
  const double last = static_cast<double>(onsets.back());
  const double centre = 0.5 * (first + last);
  struct Found {
    double score = -1.0;
    double interval = 0.0;
    double anchor = 0.0;  // a beat of the grid
    int step = 0;
  };
  // The best phase of the period nominal x (1 + 0.05 % x step).
  const auto at_period = [&](int step) {
    constexpr int kPhaseSteps = 64;
    const double interval = nominal * (1.0 + 0.0005 * step);
    Found best{.interval = interval, .anchor = centre, .step = step};
    for (int f = 0; f < kPhaseSteps; ++f) {
      const double anchor = centre + interval * static_cast<double>(f) / kPhaseSteps;
      const double score = support(onsets, interval, anchor, reach);
      if (score > best.score) best = {score, interval, anchor, step};
    }
    return best;
  };
  const Found own = at_period(0);
  // The onsets of the song's first and last third, and how well the tempo's
  // own period holds each at its best phase over the song.
  const double third = (last - first) / 3.0;
  const auto early_end = std::upper_bound(onsets.begin(), onsets.end(), static_cast<float>(first + third));
  const auto late_begin = std::lower_bound(onsets.begin(), onsets.end(), static_cast<float>(last - third));
  const std::span<const float> early(onsets.begin(), early_end);
  const std::span<const float> late(late_begin, onsets.end());
  const double own_early = support(early, own.interval, own.anchor, reach);
  const double own_late = support(late, own.interval, own.anchor, reach);
  // A grid that drifts collects onsets where its phase passes the beat and
  // loses them at one end or the other.
  const auto holds_along = [&](const Found& f) {
    return support(early, f.interval, f.anchor, reach) >= 0.95 * own_early &&
           support(late, f.interval, f.anchor, reach) >= 0.95 * own_late;
  };
  // The same for the accents, each period at the accents' own best phase.
  const auto accents_at = [&](double interval) {
    constexpr int kPhaseSteps = 64;
    double score = -1.0, anchor = centre;
    for (int f = 0; f < kPhaseSteps; ++f) {
      const double a = centre + interval * static_cast<double>(f) / kPhaseSteps;
      const double s = support(accents, interval, a, reach);
      if (s > score) {
        score = s;
        anchor = a;
      }
    }
    return std::pair{score, anchor};
  };
  const std::span<const float> accents_early(
      accents.begin(), std::upper_bound(accents.begin(), accents.end(), static_cast<float>(first + third)));
  const std::span<const float> accents_late(
      std::lower_bound(accents.begin(), accents.end(), static_cast<float>(last - third)), accents.end());
  const auto [own_accents, own_accent_anchor] = accents_at(own.interval);
  const double own_accents_early = support(accents_early, own.interval, own_accent_anchor, reach);
  const double own_accents_late = support(accents_late, own.interval, own_accent_anchor, reach);
  const auto accents_hold = [&](const Found& f) {
    if (accents.size() < 8) return true;  // too few to speak
    const auto [score, anchor] = accents_at(f.interval);
    return score >= own_accents && support(accents_early, f.interval, anchor, reach) >= 0.95 * own_accents_early &&
           support(accents_late, f.interval, anchor, reach) >= 0.95 * own_accents_late;
  };
  // The best of the periods within `steps` that hold along the song and
  // hold a tenth more onsets than the tempo's own: noise in a song's onsets
  // tips a period either side by a few percent.
  const auto search = [&](int steps) {
    Found best = own;
    for (int p = -steps; p <= steps; ++p) {
      if (p == 0) continue;
      const Found f = at_period(p);
      if (f.score > best.score && f.score >= 1.1 * own.score && holds_along(f)) best = f;
    }
    return best;
  };
  constexpr int kNear = 40;   // 2 %
  constexpr int kWide = 120;  // 6 %
  constexpr std::size_t kDrumsTellPeriod = 16;
  Found best = search(kNear);
  if (std::abs(best.step) == kNear) {
    // The wide search must win clearly and inside its own window.
    const Found wide = search(kWide);
    best = std::abs(wide.step) < kWide && wide.score > 1.1 * best.score ? wide : own;
  }
  // Whichever search found it, a period other than the tempo's own must
  // hold the drums as well.
  if (best.step != 0 && !accents_hold(best)) best = own;
  // Onsets blurred by a pad or a held pedal may favour no period; the drums
  // then tell it. A period whose grid holds their strong accents half as
  // well again as the tempo's own, in the song's first and last thirds
  // alike, stands where the onsets do not plainly contradict it, and the
  // accents then place it.
  std::span<const float> placing = onsets;
  std::string_view evidence = best.step == 0 ? "onsets, the tempo's own period" : "onsets";
  if (best.step == 0 && accents.size() >= kDrumsTellPeriod) {
    Found drums = own;
    double drums_score = own_accents;
    for (int p = -kNear; p <= kNear; ++p) {
      if (p == 0) continue;
      const double interval = nominal * (1.0 + 0.0005 * p);
      const auto [score, anchor] = accents_at(interval);
      if (score > drums_score) {
        drums = {0.0, interval, anchor, p};
        drums_score = score;
      }
    }
    const bool along = support(accents_early, drums.interval, drums.anchor, reach) >= own_accents_early &&
                       support(accents_late, drums.interval, drums.anchor, reach) >= own_accents_late;
    if (drums.step != 0 && drums_score >= 1.5 * own_accents && along &&
        at_period(drums.step).score >= 0.85 * own.score) {
      best = drums;
      placing = accents;
      evidence = "the drums' strong accents";
    }
  }
  const double held = placing.data() == onsets.data() ? best.score : at_period(best.step).score;
  const FittedGrid fitted = least_squares_grid(placing, best.interval, best.anchor, reach, 0.003);
  const double best_interval = fitted.interval_s;
  const double best_anchor = fitted.phase_s;
  const double phase = best_anchor - std::floor(best_anchor / best_interval) * best_interval;
  return FittedGrid{best_interval, std::max(phase, 0.0), evidence, held, own.score};
}

// A tracked grid laid at one period: the library lays its beats at its
// coarse reading (in steps of about half a percent), and such a grid walks
// off the song's beat by the period's error at every beat, a second over 4
// minutes. Its beats on one line (each within 5 ms of the least-squares line
// through them) mark it; the onsets near its beats then refine it as they do
// a fitted grid, within 1 % of its period, when the refined grid holds them
// at least as well and its period walks from the tracked one by more than
// 20 ms over the grid. A grid whose
// intervals follow the music (a tempo that moves) stays as tracked.
std::optional<std::vector<BeatMark>> refined_tracked_grid(std::span<const BeatMark> beats,
                                                          std::span<const float> onsets, double duration_s) {
  constexpr std::size_t kMinBeats = 8;
  constexpr double kOnLine = 0.005;
  constexpr double kSlack = 0.01;
  constexpr double kWalk = 0.02;
  if (beats.size() < kMinBeats || onsets.size() < kMinBeats) return std::nullopt;
  // The beats' own line: time = first + k x interval.
  double sk = 0.0, st = 0.0, skk = 0.0, skt = 0.0;
  const auto n = static_cast<double>(beats.size());
  for (std::size_t i = 0; i < beats.size(); ++i) {
    const auto k = static_cast<double>(i);
    const double t = static_cast<double>(beats[i].time_s);
    sk += k;
    st += t;
    skk += k * k;
    skt += k * t;
  }
  const double interval = (n * skt - sk * st) / (n * skk - sk * sk);
  const double first = (st - interval * sk) / n;
  if (!positive_finite(interval)) return std::nullopt;
  for (std::size_t i = 0; i < beats.size(); ++i) {
    const double line = first + static_cast<double>(i) * interval;
    if (std::abs(static_cast<double>(beats[i].time_s) - line) > kOnLine) return std::nullopt;
  }
  const double reach = std::min(0.06, 0.2 * interval);
  const FittedGrid refined = least_squares_grid(onsets, interval, first, reach, kSlack);
  if (!positive_finite(refined.interval_s) || !std::isfinite(refined.phase_s)) return std::nullopt;
  if (support(onsets, refined.interval_s, refined.phase_s, reach) < support(onsets, interval, first, reach)) {
    return std::nullopt;
  }
  // The onsets lie a few ms before the tracker's beats; a period that walks
  // less than kWalk over the grid is left as tracked.
  if (std::abs(refined.interval_s - interval) * (n - 1.0) <= kWalk) return std::nullopt;
  std::vector<BeatMark> out;
  out.reserve(beats.size());
  for (std::size_t i = 0; i < beats.size(); ++i) {
    const double t = refined.phase_s + static_cast<double>(i) * refined.interval_s;
    if (t < 0.0 || t > duration_s) return std::nullopt;
    out.push_back({beats[i].index, static_cast<float>(t), beats[i].strength});
  }
  return out;
}

// Beats at i x interval + phase up to the duration; the loop also stops when
// a step no longer moves the time forward.
std::vector<BeatMark> uniform_grid_with_period(std::uint64_t sample_count, std::uint32_t sample_rate,
                                               double interval, float confidence, double phase) {
  std::vector<BeatMark> out;
  if (sample_rate == 0 || !positive_finite(interval)) return out;
  const double duration = static_cast<double>(sample_count) / static_cast<double>(sample_rate);
  const float strength = clamp_unit(confidence);
  for (std::uint64_t i = 0;; ++i) {
    const double t = static_cast<double>(i) * interval + phase;
    if (t > duration) break;
    out.push_back({i, static_cast<float>(t), strength});
    const double next = static_cast<double>(i + 1) * interval + phase;
    if (!(next > t)) break;
  }
  return out;
}

// The uniform grid keeps the anchor's phase but reaches back to 0 s.
std::vector<BeatMark> anchored_uniform_grid(std::uint64_t sample_count, std::uint32_t sample_rate,
                                            float tempo_bpm, float confidence, float anchor_s) {
  if (sample_rate == 0 || !positive_finite(tempo_bpm)) return {};
  const double interval = 60.0 / static_cast<double>(tempo_bpm);
  if (!positive_finite(interval)) return {};
  const double duration = static_cast<double>(sample_count) / static_cast<double>(sample_rate);
  const double start = std::isfinite(anchor_s) ? std::clamp(static_cast<double>(anchor_s), 0.0, duration) : 0.0;
  const double phase = std::max(start - std::floor(start / interval) * interval, 0.0);
  return uniform_grid_with_period(sample_count, sample_rate, interval, confidence, phase);
}

std::vector<BeatMark> uniform_grid(std::uint64_t sample_count, std::uint32_t sample_rate, float tempo_bpm,
                                   float confidence, double phase) {
  if (!positive_finite(tempo_bpm)) return {};
  return uniform_grid_with_period(sample_count, sample_rate, 60.0 / static_cast<double>(tempo_bpm), confidence,
                                  phase);
}

// The evidence behind a move of the phase, for the log: the onsets and
// the drums' accents each grid holds, and the two-beat pattern of each.
std::string phase_move_evidence(double share, std::span<const float> onsets, const BeatAccents& accents,
                                std::span<const float> beats, std::span<const float> moved) {
  const double period = static_cast<double>(beats.back() - beats.front()) / static_cast<double>(beats.size() - 1);
  const double reach = std::min(0.06, 0.2 * period);
  std::vector<Accent> marks;
  marks.reserve(onsets.size());
  for (const float t : onsets) marks.push_back({t, 1.0f});
  return fmt::format("grid: moved {:.3f} of a beat later: onsets held {:.1f} -> {:.1f}, low accents {:.1f} -> {:.1f}, "
                     "snare accents {:.1f} -> {:.1f}, two-beat pattern {:.2f} -> {:.2f} over {} beats",
                     share, accent_support(marks, beats, reach), accent_support(marks, moved, reach),
                     accent_support(accents.low, beats, reach), accent_support(accents.low, moved, reach),
                     accent_support(accents.snare, beats, reach), accent_support(accents.snare, moved, reach),
                     two_beat_pattern(accents, beats, reach), two_beat_pattern(accents, moved, reach), beats.size());
}

}  // namespace

std::vector<BeatMark> uniform_grid_from_zero(std::uint64_t sample_count, std::uint32_t sample_rate,
                                             float tempo_bpm, float confidence) {
  return uniform_grid(sample_count, sample_rate, tempo_bpm, confidence, 0.0);
}

float grid_regularity(std::span<const BeatMark> beats, float expected_interval_s) noexcept {
  if (beats.size() < 2) return 0.0f;
  if (beats.size() == 2 || !(expected_interval_s > 0.0f)) return 0.5f;
  float deviation_sum = 0.0f;
  std::size_t count = 0;
  for (std::size_t i = 1; i < beats.size(); ++i) {
    const float interval = beats[i].time_s - beats[i - 1].time_s;
    if (!positive_finite(interval)) continue;
    deviation_sum += std::min(std::abs(interval - expected_interval_s) / expected_interval_s, 1.0f);
    ++count;
  }
  if (count == 0) return 0.0f;
  return clamp_unit(1.0f - deviation_sum / static_cast<float>(count));
}

GridResult sanitize_beat_grid(std::vector<BeatMark> proposed, std::uint64_t sample_count,
                              std::uint32_t sample_rate, bool tempo_corrected, float tempo_bpm,
                              float confidence, std::span<const float> onsets_s, const BeatAccents& accents) {
  const float expected = tempo_bpm > 0.0f ? 60.0f / tempo_bpm : 0.0f;
  const float duration_s =
      sample_rate != 0 ? static_cast<float>(sample_count) / static_cast<float>(sample_rate) : 0.0f;
  // A repeated time is a duplicate to thin, not disorder.
  const bool unsorted = steps_back(proposed);
  const std::size_t input_count = proposed.size();

  std::vector<BeatMark> usable;
  usable.reserve(proposed.size());
  for (const BeatMark& b : proposed) {
    if (std::isfinite(b.time_s) && b.time_s >= 0.0f) usable.push_back(b);
  }
  proposed = {};
  std::stable_sort(usable.begin(), usable.end(),
                   [](const BeatMark& a, const BeatMark& b) { return a.time_s < b.time_s; });

  // Of two beats closer than a quarter of a beat the stronger stays (the
  // earlier on a tie): two onsets on one beat make one beat. The beat is the
  // tempo's or the kept beats' mean interval, whichever is longer: the editor
  // keeps a grid by its mean (a beat closer than a quarter of it goes), so
  // what is kept here it keeps as well. Thinning lengthens the mean, so it
  // runs until it drops nothing.
  std::vector<BeatMark> retained = std::move(usable);
  for (int round = 0; round < 8; ++round) {
    const std::size_t before = retained.size();
    const float mean = before >= 2 ? (retained.back().time_s - retained.front().time_s) / static_cast<float>(before - 1)
                                   : 0.0f;
    const float min_gap = std::max({0.25f * expected, 0.25f * mean, 0.02f});
    std::vector<BeatMark> thinned;
    thinned.reserve(before);
    for (const BeatMark& b : retained) {
      if (thinned.empty() || b.time_s - thinned.back().time_s >= min_gap) {
        thinned.push_back(b);
      } else if (b.strength > thinned.back().strength) {
        thinned.back() = b;
      }
    }
    retained = std::move(thinned);
    if (retained.size() == before) break;
  }
  for (std::size_t i = 0; i < retained.size(); ++i) retained[i].index = i;

  const bool changed = retained.size() != input_count;
  const float regularity = grid_regularity(retained, expected);
  const std::vector<float> onsets = usable_onsets(onsets_s);

  GridResult out;
  std::optional<std::string> uniform_note;
  if (unsorted || tempo_corrected || retained.size() < 2) {
    uniform_note = tempo_corrected ? "corrected" : retained.size() < 2 ? "fallback" : "remap";
  } else if (regularity < 0.15f) {
    uniform_note = changed ? "duplicate" : "fallback";
  } else if (const auto gap = coverage_fault(retained, expected, onsets)) {
    uniform_note = std::string(*gap);
  }
  if (uniform_note) {
    const std::optional<FittedGrid> fitted =
        onsets.size() >= 2 ? fit_uniform_grid(onsets, tempo_bpm, strong_accent_times(accents)) : std::nullopt;
    if (fitted) {
      out.beats = uniform_grid_with_period(sample_count, sample_rate, fitted->interval_s, confidence,
                                           fitted->phase_s);
      out.grid_source = tempo_corrected ? kCorrectedGrid : kFittedGrid;
      log_debug(kGridLogTarget, [&] {
        return fmt::format("grid: the tracked beats set aside ({}); a uniform grid fitted by the {}: period {:.2f} ms "
                           "(the tempo's {:.2f}), first beat {:.3f} s; onsets held {:.1f} (the tempo's period {:.1f})",
                           *uniform_note, fitted->evidence, 1000.0 * fitted->interval_s, 1000.0 * expected,
                           fitted->phase_s, fitted->held, fitted->own_held);
      });
    } else {
      const float anchor = retained.empty() ? 0.0f : std::min(retained.front().time_s, duration_s);
      out.beats = anchored_uniform_grid(sample_count, sample_rate, tempo_bpm, confidence, anchor);
      out.grid_source = tempo_corrected ? kCorrectedGrid : kFallbackGrid;
      log_debug(kGridLogTarget, [&] {
        return fmt::format("grid: the tracked beats set aside ({}); a uniform grid at the tempo's period {:.2f} ms "
                           "from the first beat at {:.3f} s (fewer than 2 onsets)",
                           *uniform_note, 1000.0 * expected, anchor);
      });
    }
    out.grid_note = std::move(uniform_note);
    out.grid_changed = true;
  } else {
    out.grid_source = kSanitizedGrid;
    if (changed) out.grid_note = "duplicate";
    out.grid_changed = changed;
    if (auto refined = refined_tracked_grid(retained, onsets, duration_s)) {
      log_debug(kGridLogTarget, [&] {
        const auto period = [](std::span<const BeatMark> b) {
          return 1000.0 * static_cast<double>(b.back().time_s - b.front().time_s) / static_cast<double>(b.size() - 1);
        };
        return fmt::format("grid: the tracked beats, on one line, refined to the onsets: period {:.2f} -> {:.2f} ms, "
                           "first beat {:.3f} -> {:.3f} s",
                           period(retained), period(*refined), retained.front().time_s, refined->front().time_s);
      });
      retained = std::move(*refined);
      out.grid_changed = true;
    }
    out.beats = std::move(retained);
  }

  // The onsets of a bass playing as often on the "and" as on the beat leave
  // the phase to chance; the kick and the snare do not. On a shuffle the
  // swung "and"s can hold the most onsets, under sixteenth hats a quarter
  // of the beat between the drums as many; the drums say where the beat is.
  if (out.beats.size() >= 4) {
    std::vector<float> times;
    times.reserve(out.beats.size());
    for (const BeatMark& b : out.beats) times.push_back(b.time_s);
    std::vector<float> moved = halfway_beats(times, duration_s);
    double share = 0.5;
    bool move = onsets_leave_phase_open(onsets, times, moved) && prefer_half_beat(accents, times, duration_s);
    for (const double third : {1.0 / 3.0, 2.0 / 3.0}) {
      if (move) break;
      moved = shifted_beats(times, third, duration_s);
      share = third;
      move = onsets_leave_phase_open(onsets, times, moved) && prefer_third_beat(accents, times, moved);
    }
    for (const double quarter : {0.25, 0.75}) {
      if (move) break;
      moved = shifted_beats(times, quarter, duration_s);
      share = quarter;
      move = onsets_leave_phase_open(onsets, times, moved) && prefer_quarter_beat(accents, times, moved);
    }
    if (move) {
      log_debug(kGridLogTarget, [&] { return phase_move_evidence(share, onsets, accents, times, moved); });
      const float strength = out.beats.front().strength;
      out.beats.clear();
      for (std::size_t i = 0; i < moved.size(); ++i) out.beats.push_back({i, moved[i], strength});
      out.grid_changed = true;
    }
  }

  out.beat_interval_s = expected;
  out.first_beat_s = out.beats.empty() ? 0.0f : out.beats.front().time_s;
  out.grid_confidence = grid_regularity(out.beats, expected);
  out.grid_monotonic = strictly_increasing(out.beats);
  return out;
}

std::vector<BeatSegment> beat_segments(std::optional<std::span<const BeatMark>> grid, float duration_s,
                                       float min_window_s) {
  std::vector<BeatSegment> out;
  if (grid && grid->size() >= 2) {
    const auto beats = *grid;
    out.reserve(beats.size());
    for (std::size_t k = 0; k + 1 < beats.size(); ++k) out.push_back({beats[k].time_s, beats[k + 1].time_s});
    const float last = beats.back().time_s;
    if (std::isfinite(duration_s) && duration_s - last > 0.05f) out.push_back({last, duration_s});
    return out;
  }
  if (!positive_finite(duration_s)) return out;
  // fmax: a NaN minimum falls back to the half-second floor.
  const float window = std::fmax(min_window_s, 0.5f);
  if (std::isinf(window)) {
    out.push_back({0.0f, duration_s});
    return out;
  }
  for (float c = 0.0f; c < duration_s; c += window) {
    out.push_back({c, std::min(c + window, duration_s)});
    if (!(c + window > c)) break;
  }
  return out;
}

}  // namespace mln::bpm
