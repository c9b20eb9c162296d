#include "core/bpm/beat_accents.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/fft/biquad.hpp"

namespace mln::bpm {
namespace {

constexpr double kStepS = 0.01;       // one level reading per 10 ms
constexpr double kMinGapS = 0.06;     // two attacks of one band at least this far apart
constexpr double kMinRiseDb = 3.0;
constexpr double kFloorDb = -70.0;    // below the band's loudest step
constexpr double kMaxEnergy = 4.0;    // one crash or drop must not outweigh a song of hits
// The two-beat pattern that decides the phase alone, in the bands' loud
// power a beat: the kick's and the snare's together a tenth at least, or
// the kick's alone 0.15, either three times what the other phase holds; a
// snare's band a quarter as strong the other way round is against the kick.
constexpr double kBackbeatFloor = 0.1;
constexpr double kKickFloor = 0.15;
constexpr double kPatternMargin = 3.0;
constexpr double kSnareAgainst = 0.25;

struct Stage {
  fft::BiquadCoefficients c;
  fft::BiquadState s;

  double run(double x) noexcept { return fft::run_biquad(c, s, x); }
};

// Samples per level reading: 10 ms, rounded (220.5 at 22.05 kHz reads 221).
std::size_t step_samples(double rate) { return static_cast<std::size_t>(std::max(1.0, std::round(rate * kStepS))); }

// Level in dB of one band, in steps of step_samples over windows of two steps.
std::vector<double> band_levels(std::span<const float> mono, double rate, std::vector<Stage> stages) {
  const std::size_t hop = step_samples(rate);
  const std::size_t steps = mono.size() / hop;
  std::vector<double> energy(steps, 0.0);
  for (std::size_t i = 0; i < steps * hop; ++i) {
    double y = static_cast<double>(mono[i]);
    if (!std::isfinite(y)) y = 0.0;
    for (Stage& stage : stages) y = stage.run(y);
    energy[i / hop] += y * y;
  }
  std::vector<double> level(steps, 0.0);
  double loudest = -300.0;
  for (std::size_t k = 0; k < steps; ++k) {
    const double e = energy[k] + (k > 0 ? energy[k - 1] : 0.0);
    level[k] = 10.0 * std::log10(e / static_cast<double>(2 * hop) + 1e-20);
    loudest = std::max(loudest, level[k]);
  }
  for (double& l : level) l = std::max(l, loudest + kFloorDb);
  return level;
}

// The rise of the level at each step, its peaks, their strengths: the rise
// against the band's strong rises, times the level reached against the
// band's loud level (a faint leak rising out of silence is no accent); and
// their energies, the power added over the step before against that loud
// level.
std::vector<Accent> attacks(const std::vector<double>& level, double step_s) {
  if (level.size() < 3) return {};
  std::vector<double> sorted = level;
  const std::size_t loud_at = sorted.size() * 19 / 20;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(loud_at), sorted.end());
  const double loud = sorted[loud_at];
  std::vector<double> rise(level.size(), 0.0);
  for (std::size_t k = 1; k < level.size(); ++k) rise[k] = std::max(0.0, level[k] - level[k - 1]);
  const auto gap = static_cast<std::size_t>(std::round(kMinGapS / kStepS));
  std::vector<std::pair<std::size_t, double>> peaks;
  for (std::size_t k = 1; k + 1 < rise.size(); ++k) {
    if (rise[k] < kMinRiseDb || rise[k] < rise[k - 1] || rise[k] < rise[k + 1]) continue;
    if (!peaks.empty() && k - peaks.back().first < gap) {
      if (rise[k] > peaks.back().second) peaks.back() = {k, rise[k]};
      continue;
    }
    peaks.emplace_back(k, rise[k]);
  }
  if (peaks.empty()) return {};
  // Strength against the strong attacks of the band (its 90th percentile).
  std::vector<double> heights;
  heights.reserve(peaks.size());
  for (const auto& p : peaks) heights.push_back(p.second);
  const std::size_t at = heights.size() * 9 / 10;
  std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(at), heights.end());
  const double strong = std::max(heights[at], kMinRiseDb);
  std::vector<Accent> out;
  out.reserve(peaks.size());
  // A window of two steps first holds an attack 1.5 steps before its end.
  for (const auto& [k, h] : peaks) {
    const double reached = std::max(level[k], level[k + 1]);
    const double loudness = std::min(std::pow(10.0, (reached - loud) / 20.0), 1.0);
    const double power_rise = std::pow(10.0, (reached - loud) / 10.0) - std::pow(10.0, (level[k - 1] - loud) / 10.0);
    out.push_back({static_cast<float>((static_cast<double>(k) - 0.5) * step_s),
                   static_cast<float>(std::min(h / strong, 1.0) * loudness),
                   static_cast<float>(std::clamp(power_rise, 0.0, kMaxEnergy))});
  }
  return out;
}

// The two parts of the two-beat pattern: the low accents on the even beats
// less those on the odd ones, and the snare's on the odd beats less those on
// the even ones. A kick on 1 and 3 with a snare on 2 and 4 makes both
// positive (or, a beat later, both negative).
struct PatternParts {
  double low = 0.0;
  double snare = 0.0;
};

// `weight` reads each accent's strength or its energy.
double support_by(std::span<const Accent> accents, std::span<const float> beats, double reach,
                  float Accent::*weight) {
  if (beats.empty() || !(reach > 0.0)) return 0.0;
  double sum = 0.0;
  for (const Accent& a : accents) {
    const auto next = std::lower_bound(beats.begin(), beats.end(), a.time_s);
    double d = reach;
    if (next != beats.end()) d = std::min(d, static_cast<double>(*next - a.time_s));
    if (next != beats.begin()) d = std::min(d, static_cast<double>(a.time_s - *(next - 1)));
    const double x = d / reach;
    if (x < 1.0) sum += static_cast<double>(a.*weight) * (1.0 - x * x);
  }
  return sum;
}

PatternParts pattern_parts(const BeatAccents& accents, std::span<const float> beats, double reach,
                           float Accent::*weight = &Accent::strength,
                           std::vector<Accent> BeatAccents::*upper = &BeatAccents::snare) {
  std::array<std::vector<float>, 2> by_parity;
  for (std::size_t i = 0; i < beats.size(); ++i) by_parity[i % 2].push_back(beats[i]);
  const auto held = [&](std::span<const Accent> band, std::size_t parity) {
    return support_by(band, by_parity[parity], reach, weight);
  };
  return {held(accents.low, 0) - held(accents.low, 1), held(accents.*upper, 1) - held(accents.*upper, 0)};
}

// The pattern the kick and the snare make together: twice the smaller part
// when both lie the same way round, else 0. A snare's band louder on
// alternate beats against the kick is no backbeat.
double together(const PatternParts& p) {
  if (p.low > 0.0 && p.snare > 0.0) return 2.0 * std::min(p.low, p.snare);
  if (p.low < 0.0 && p.snare < 0.0) return 2.0 * std::min(-p.low, -p.snare);
  return 0.0;
}

double kick_and_snare_pattern(const BeatAccents& accents, std::span<const float> beats, double reach) {
  return together(pattern_parts(accents, beats, reach));
}

// Whether the low band puts the beat on `to` rather than on `from` (the same
// grid half a beat apart): it holds `to` half as much again as `from`, a
// fifth of an accent a beat at least, while the snare's band holds `from` by
// no more than a quarter more than `to` (a backbeat or a comp there speaks
// for `from`), and `from` holds no pattern of kick and snare together that
// `to` lacks.
bool kick_holds(const BeatAccents& accents, std::span<const float> to, std::span<const float> from, double reach) {
  const double low_to = accent_support(accents.low, to, reach);
  const double low_from = accent_support(accents.low, from, reach);
  const double beats = static_cast<double>(std::min(to.size(), from.size()));
  return low_to >= 1.5 * low_from && low_to >= 0.2 * beats &&
         accent_support(accents.snare, to, reach) >= 0.8 * accent_support(accents.snare, from, reach) &&
         kick_and_snare_pattern(accents, from, reach) <= kick_and_snare_pattern(accents, to, reach);
}

// Which of two grids the drums' two-beat pattern, weighed by the power each
// attack adds, puts the beat on: +1 for `a`, -1 for `b`, 0 when it holds
// neither clearly. Capped strengths make a snare under sixteenth hats and
// pops no stronger than the hats; the power it adds is. The kick and the
// snare together speak first. Where a guitar on every "and" drowns the
// snare's band, the kick with the snare's rattle above the guitar speaks
// next (popped octaves low enough to bury the kick leave it faint), then the
// kick on 1 and 3 alone, as long as the snare's band does not hold the other
// parity against it.
int drums_decide(const BeatAccents& accents, std::span<const float> a, std::span<const float> b, double reach) {
  if (a.empty() || b.empty()) return 0;
  const PatternParts on_a = pattern_parts(accents, a, reach, &Accent::energy);
  const PatternParts on_b = pattern_parts(accents, b, reach, &Accent::energy);
  const auto per_beat = [](double v, std::span<const float> grid) { return v / static_cast<double>(grid.size()); };
  const auto backbeat = [&](const PatternParts& p, std::span<const float> grid) { return per_beat(together(p), grid); };
  const double backbeat_a = backbeat(on_a, a);
  const double backbeat_b = backbeat(on_b, b);
  if (backbeat_a >= kBackbeatFloor && backbeat_a >= kPatternMargin * backbeat_b) return 1;
  if (backbeat_b >= kBackbeatFloor && backbeat_b >= kPatternMargin * backbeat_a) return -1;
  // A guitar on every "and" owns the snare's band; the snare's rattle
  // above the guitar's harmonics still marks 2 and 4.
  const double high_a = backbeat(pattern_parts(accents, a, reach, &Accent::energy, &BeatAccents::high), a);
  const double high_b = backbeat(pattern_parts(accents, b, reach, &Accent::energy, &BeatAccents::high), b);
  if (high_a >= kBackbeatFloor && high_a >= kPatternMargin * high_b) return 1;
  if (high_b >= kBackbeatFloor && high_b >= kPatternMargin * high_a) return -1;
  const auto kick_alone = [&](const PatternParts& p, std::span<const float> grid, const PatternParts& other,
                              std::span<const float> other_grid) {
    const double kick = std::abs(per_beat(p.low, grid));
    const bool snare_against = p.low * p.snare < 0.0 && std::abs(p.snare) >= kSnareAgainst * std::abs(p.low);
    return kick >= kKickFloor && kick >= kPatternMargin * std::abs(per_beat(other.low, other_grid)) && !snare_against;
  };
  if (kick_alone(on_a, a, on_b, b)) return 1;
  if (kick_alone(on_b, b, on_a, a)) return -1;
  return 0;
}

}  // namespace

BeatAccents beat_accents(std::span<const float> mono, std::uint32_t sample_rate) {
  BeatAccents out;
  if (sample_rate == 0 || mono.empty()) return out;
  const double rate = sample_rate;
  const auto low_pass = [&](double f) { return Stage{fft::design_low_pass(f, rate, 0.707), {}}; };
  const auto high_pass = [&](double f) { return Stage{fft::design_high_pass(f, rate, 0.707), {}}; };
  // The step's own length: a rounded step counted as 10 ms walks the
  // accents off the beats (0.2 % at 22.05 kHz, 120 ms after a minute).
  const double step_s = static_cast<double>(step_samples(rate)) / rate;
  out.low = attacks(band_levels(mono, rate, {low_pass(150.0), low_pass(150.0)}), step_s);
  out.snare = attacks(band_levels(mono, rate, {high_pass(1000.0), high_pass(1000.0), low_pass(4000.0), low_pass(4000.0)}),
                      step_s);
  out.high = attacks(band_levels(mono, rate, {high_pass(5000.0), high_pass(5000.0)}), step_s);
  return out;
}

double accent_support(std::span<const Accent> accents, std::span<const float> beats, double reach) {
  return support_by(accents, beats, reach, &Accent::strength);
}

std::vector<float> shifted_beats(std::span<const float> beats, double fraction, double end_s) {
  std::vector<float> out;
  if (beats.size() < 2) return out;
  out.reserve(beats.size() + 1);
  const double lead = static_cast<double>(beats[0]) - (1.0 - fraction) * static_cast<double>(beats[1] - beats[0]);
  if (lead >= -0.001) out.push_back(static_cast<float>(std::max(lead, 0.0)));
  for (std::size_t i = 1; i < beats.size(); ++i) {
    out.push_back(static_cast<float>(static_cast<double>(beats[i - 1]) +
                                     fraction * static_cast<double>(beats[i] - beats[i - 1])));
  }
  const std::size_t n = beats.size();
  const double tail = static_cast<double>(beats[n - 1]) + fraction * static_cast<double>(beats[n - 1] - beats[n - 2]);
  if (tail <= end_s) out.push_back(static_cast<float>(tail));
  return out;
}

std::vector<float> halfway_beats(std::span<const float> beats, double end_s) {
  return shifted_beats(beats, 0.5, end_s);
}

double two_beat_pattern(const BeatAccents& accents, std::span<const float> beats, double reach) {
  const PatternParts parts = pattern_parts(accents, beats, reach);
  return std::abs(parts.low + parts.snare);
}

bool prefer_half_beat(const BeatAccents& accents, std::span<const float> beats, double end_s) {
  if (beats.size() < 4 || accents.low.size() + accents.snare.size() < 8) return false;
  const double period = static_cast<double>(beats.back() - beats.front()) / static_cast<double>(beats.size() - 1);
  const double reach = std::min(0.06, 0.2 * period);
  const std::vector<float> half = halfway_beats(beats, end_s);
  // A kick on 1 and 3 with a snare on 2 and 4 that one phase holds and the
  // other does not settles it, whatever the attacks between add up to.
  if (const int drums = drums_decide(accents, half, beats, reach); drums != 0) return drums > 0;
  // A kick on every beat (train beats, four on the floor) cancels in the
  // two-beat pattern, and a snare on every "and", louder on alternate ones,
  // then makes a pattern of the snare alone. The low band speaks first: the
  // kick and the bass's low notes sit on beats.
  if (kick_holds(accents, half, beats, reach)) return true;
  if (kick_holds(accents, beats, half, reach)) return false;
  const double on = two_beat_pattern(accents, beats, reach);
  const double off = two_beat_pattern(accents, half, reach);
  // A pattern worth a tenth of an accent a beat at least: a few stray
  // attacks are no drums.
  if (off > 1.25 * on && off >= 0.1 * static_cast<double>(beats.size())) return true;
  // Drums whose kick also sounds in the snare's band show a weak pattern;
  // then the attacks' sum may move the grid, but never against the pattern.
  const auto held = [&](std::span<const float> grid) {
    return accent_support(accents.low, grid, reach) + accent_support(accents.snare, grid, reach);
  };
  return off > on && held(half) > 1.25 * held(beats);
}

bool prefer_quarter_beat(const BeatAccents& accents, std::span<const float> beats, std::span<const float> moved) {
  if (beats.size() < 4 || accents.low.size() + accents.snare.size() < 8) return false;
  const double period = static_cast<double>(beats.back() - beats.front()) / static_cast<double>(beats.size() - 1);
  return drums_decide(accents, moved, beats, std::min(0.06, 0.2 * period)) > 0;
}

bool prefer_third_beat(const BeatAccents& accents, std::span<const float> beats, std::span<const float> moved) {
  if (beats.size() < 4 || accents.low.size() + accents.snare.size() < 8) return false;
  const double period = static_cast<double>(beats.back() - beats.front()) / static_cast<double>(beats.size() - 1);
  const double reach = std::min(0.06, 0.2 * period);
  if (drums_decide(accents, beats, moved, reach) > 0) return false;
  const double snare_moved = accent_support(accents.snare, moved, reach);
  return two_beat_pattern(accents, moved, reach) > 1.25 * two_beat_pattern(accents, beats, reach) &&
         snare_moved >= 2.0 * accent_support(accents.snare, beats, reach) &&
         snare_moved >= 0.2 * static_cast<double>(beats.size()) &&
         accent_support(accents.low, moved, reach) >= 0.8 * accent_support(accents.low, beats, reach);
}

}  // namespace mln::bpm
