/*
 * Settles on one tempo from candidate lists made at hops of 256, 512 and 1024 samples. Each
 * hop-512 tempo is scored as itself, its double and its half with support from all three lists;
 * the winners are ranked and thinned, and the leader may then be halved, doubled or moved to a 3:2
 * or 4:3 relative before its confidence is computed. One part builds the lists and the novelty
 * curve from audio, and the fusion part works from these alone. Lists and lookup tolerance are
 * shared by all the fusion steps.
 */
#include "core/tempo/multi_resolution.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/base/float_text.hpp"
#include "core/base/numeric.hpp"
#include "core/base/saturating_sub.hpp"
#include "core/tempo/chroma_spectrogram.hpp"
#include "core/tempo/float_order.hpp"

namespace mln::tempo {

namespace {

using Candidates = std::vector<TempogramCandidate>;

// Each diagnostic block goes out in one write so that blocks of analyses on
// other threads do not interleave within it.
void print_block(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Returns the score of the nearest entry within the tolerance, not the strongest. For 120 with
// tolerance 2, entries at 119 (score 0.9) and 120.5 (score 0.4) give 0.4. The earlier entry wins
// an equal distance, and 0 means no entry was near enough.
float support(const Candidates& list, float x, float tol) {
  float best = 0.0f;
  float distance = 0.0f;
  bool found = false;
  for (const TempogramCandidate& c : list) {
    const float d = std::fabs(c.bpm - x);
    if (d <= tol && (!found || d < distance)) {
      distance = d;
      best = c.score;
      found = true;
    }
  }
  return best;
}

struct Support {
  float sum = 0.0f;
  std::uint32_t count = 0;
};

// The three lists with the tolerance that every lookup in them uses.
struct Lists {
  Candidates l256, l512, l1024;
  float tol = 2.0f;
  // Adds up the unweighted support of the three lists and counts those with a positive score, so
  // the count runs from 0 to 3.
  Support at(float x) const {
    Support s;
    for (const Candidates* l : {&l256, &l512, &l1024}) {
      const float v = support(*l, x, tol);
      s.sum += v;
      if (v > 0.0f) ++s.count;
    }
    return s;
  }
};

struct Hypothesis {
  float bpm = 0.0f;
  float score = 0.0f;
};

// Tempos outside 60 to 180 are marked down, with both limits themselves unaffected: 200 gets 0.9,
// 220 gets 0.8 and 50 gets 0.92. The 210 test must come first, or 220 would stop at 0.9.
float range_prior(float bpm) {
  if (bpm > 210.0f) return 0.8f;
  if (bpm > 180.0f) return 0.9f;
  if (bpm < 60.0f) return 0.92f;
  return 1.0f;
}

// The sort is stable, so equal scores keep the order of the hop-512 list.
void sort_hypotheses(std::vector<Hypothesis>& h) {
  std::stable_sort(h.begin(), h.end(), [](const Hypothesis& a, const Hypothesis& b) {
    return greater_nan_last(a.score, b.score);
  });
}

// Scores before the range prior. The two ratios are kept so that the diagnostics can print them.
struct FamilyScores {
  float t, double_t, half_t;
  float ratio_2t_256, ratio_half_1024;
};

// The three hypotheses of one hop-512 tempo. For the diagnostic printout the
// hop-1024 term of T also counts its double and the x0.9 rule is left out.
FamilyScores family_scores(const Lists& l, float t, const MultiResolutionParams& p, bool diagnostic) {
  const float tol = l.tol;
  const float s512_t = support(l.l512, t, tol);
  const float s256_t = support(l.l256, t, tol);
  const float s1024_t = support(l.l1024, t, tol);
  const float s512_2t = support(l.l512, 2.0f * t, tol);
  const float s256_2t = support(l.l256, 2.0f * t, tol);
  const float s1024_2t = support(l.l1024, 2.0f * t, tol);
  const float s512_h = support(l.l512, 0.5f * t, tol);
  const float s256_h = support(l.l256, 0.5f * t, tol);
  const float s1024_h = support(l.l1024, 0.5f * t, tol);
  FamilyScores f{};
  f.t = p.weight_512 * s512_t + p.weight_256 * s256_t +
        p.weight_1024 * (diagnostic ? s1024_t + p.debug_double_weight * s1024_2t : s1024_t);
  // Part of the hop-512 weight goes to T itself, the tempo that proposed this double. With an
  // anchor share of 0.25, support of 0.4 at 2T and 0.8 at T counts as 0.5.
  f.double_t = p.weight_1024 * s1024_2t +
               p.weight_512 * ((1.0f - p.anchor_share) * s512_2t + p.anchor_share * s512_t) +
               p.weight_256 * s256_2t;
  // The double loses a tenth when hop 1024 favours T by more than 2 percent.
  if (!diagnostic && s1024_2t * 1.02f < s1024_t) f.double_t *= 0.9f;
  // The small constants prevent a division by zero. With no hop-256 support at either tempo the
  // ratio is exactly 1, which triggers the first cut below but not the second.
  f.ratio_2t_256 = (s256_2t + 1e-6f) / (s256_t + 1e-6f);
  // The two cuts stack: a ratio of 1.05 multiplies the score by 0.75, a ratio of 0.9 by 0.5625.
  if (f.ratio_2t_256 < 1.1f) f.double_t *= 0.75f;
  if (f.ratio_2t_256 < 1.0f) f.double_t *= 0.75f;
  // The half is built like the double, but its ratio is taken at hop 1024 instead of 256.
  f.half_t = p.weight_1024 * s1024_h +
             p.weight_512 * ((1.0f - p.anchor_share) * s512_h + p.anchor_share * s512_t) +
             p.weight_256 * s256_h;
  if (!diagnostic && s1024_h * 1.02f < s1024_t) f.half_t *= 0.9f;
  f.ratio_half_1024 = (s1024_h + 1e-6f) / (s1024_t + 1e-6f);
  if (f.ratio_half_1024 < 1.1f) f.half_t *= 0.75f;
  if (f.ratio_half_1024 < 1.0f) f.half_t *= 0.75f;
  return f;
}

std::vector<std::pair<std::string_view, Hypothesis>> kept_hypotheses(float t, const FamilyScores& f,
                                                                     const TempoRange& range) {
  std::vector<std::pair<std::string_view, Hypothesis>> kept;
  const std::pair<std::string_view, Hypothesis> all[] = {
      {"T", {t, f.t}}, {"2T", {2.0f * t, f.double_t}}, {"T/2", {0.5f * t, f.half_t}}};
  for (const auto& [label, h] : all) {
    // Each tempo is tested on its own, so T can drop out while its double or half stays, and the
    // result can be empty.
    if (h.bpm >= range.min_bpm && h.bpm <= range.max_bpm) {
      kept.push_back({label, {h.bpm, h.score * range_prior(h.bpm)}});
    }
  }
  // Because the sort is stable, equal scores keep the order T, 2T, T/2, so T wins a tie.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return greater_nan_last(a.second.score, b.second.score);
  });
  return kept;
}

std::string debug_header(const TempogramOptions& o, std::string_view title) {
  // Reads the track id without a test, so callers must make sure it is set; fuse_resolutions does
  // so before it prints.
  std::string s = fmt::format("\n=== DEBUG {} (track_id={}) ===\n", title, *o.debug_track_id);
  if (o.debug_reference_bpm) s += fmt::format("GT bpm: {}\n", plain_text(*o.debug_reference_bpm));
  return s;
}

void print_diagnostics(const Lists& l, const TempogramOptions& o, const MultiResolutionParams& p,
                       const TempoRange& range) {
  std::string s = debug_header(o, "multi-res");
  const std::size_t k = std::max<std::size_t>(o.debug_top_k, 1);
  const std::pair<std::string_view, const Candidates*> lists[] = {
      {"hop=256", &l.l256}, {"hop=512", &l.l512}, {"hop=1024", &l.l1024}};
  for (const auto& [label, list] : lists) {
    s += fmt::format("{} top-{}:\n", label, k);
    for (std::size_t i = 0; i < std::min(k, list->size()); ++i) {
      s += fmt::format("  bpm={} score={}\n", plain_text((*list)[i].bpm), plain_text((*list)[i].score));
    }
  }
  if (o.debug_reference_bpm) {
    const float t = *o.debug_reference_bpm;
    s += fmt::format("Support near GT / family (lookup tol={}):\n", plain_text(l.tol));
    const std::pair<std::string_view, float> rows[] = {{"T    ", t}, {"2T   ", 2.0f * t}, {"T/2  ", 0.5f * t}};
    for (const auto& [label, x] : rows) {
      s += fmt::format("  {} @512={} @256={} @1024={}\n", label, plain_text(support(l.l512, x, l.tol)),
                       plain_text(support(l.l256, x, l.tol)), plain_text(support(l.l1024, x, l.tol)));
    }
    const FamilyScores f = family_scores(l, t, p, true);
    const auto kept = kept_hypotheses(t, f, range);
    s += "Fusion scores (T anchored at GT, after guardrails+prior):\n";
    for (const auto& [label, h] : kept) {
      s += fmt::format("  {} bpm={} score={}\n", label, plain_text(h.bpm), plain_text(h.score));
    }
    if (kept.size() >= 2) {
      s += fmt::format("  margin(best-second)={} (threshold={})\n",
                       plain_text(kept[0].second.score - kept[1].second.score),
                       plain_text(p.margin_threshold));
    }
    s += fmt::format("  ratio_2T_256={} ratio_half_1024={} (guardrails)\n", plain_text(f.ratio_2t_256),
                     plain_text(f.ratio_half_1024));
  }
  print_block(s);
}

Result<Candidates, DspError> tempogram_at_hop(std::span<const std::vector<float>> frames,
                                              std::uint32_t sample_rate, std::uint32_t hop,
                                              std::size_t limit, const TempoRange& range,
                                              const TempogramOptions* options) {
  // Options that are present but not in effect are passed on as null, just as if there were none.
  const TempogramOptions* used = options != nullptr && options->in_effect() ? options : nullptr;
  auto e = tempogram_estimate(frames, sample_rate, hop, limit, range, used);
  if (!e) return std::unexpected(e.error());
  // Only the candidate list is used; the tempo this hop would have chosen alone is dropped.
  return std::move(e->candidates);
}

// The largest value from two frames before q to two after, cut at the ends of the curve, so a peak
// slightly off the grid still counts. The position q must lie inside the curve.
float window_value(std::span<const float> curve, std::size_t q) {
  const std::size_t lo = saturating_sub(q, 2);
  const std::size_t hi = std::min(curve.size(), q + 3);
  float m = curve[lo];
  for (std::size_t i = lo + 1; i < hi; ++i) m = std::fmax(m, curve[i]);
  return m;
}

}  // namespace

// Lays a beat grid over the curve at every phase and returns the best contrast between beat
// positions and the points between them, relative to the curve's mean. The curve must have a hop
// of 512 samples, which the period formula assumes. Unusable input gives 0.
float beat_alignment_score(std::span<const float> curve, std::uint32_t sample_rate, float bpm) {
  if (curve.size() < 16 || !std::isfinite(bpm) || !(bpm > 0.0f) || sample_rate == 0) return 0.0f;
  // At 44100 Hz and 120 BPM the period is about 43.07 frames, rounded to 43 below.
  const float period = static_cast<float>(sample_rate) * 60.0f / (bpm * 512.0f);
  if (!std::isfinite(period) || !(period >= 3.0f)) return 0.0f;
  const std::size_t p = round_saturating<std::size_t>(period);
  if (p < 3 || p > 512) return 0.0f;
  const std::size_t len = curve.size();
  float sum = 0.0f;
  for (const float x : curve) sum += x;
  // The floor keeps the division defined for a silent curve.
  const float e = std::fmax(std::fmax(sum, 1e-6f) / static_cast<float>(len), 1e-6f);
  float best = -1e9f;
  for (std::size_t phase = 0; phase < p; ++phase) {
    float on = 0.0f, half = 0.0f, thirds = 0.0f;
    std::size_t n_on = 0, n_half = 0, n_thirds = 0;
    for (std::size_t q = phase; q < len; q += p) {
      on += window_value(curve, q);
      ++n_on;
      // Below 6 frames the half-beat point lies at most 2 frames away, inside the beat's own
      // window, so it could not be told from the beat.
      if (p >= 6) {
        if (q + p / 2 < len) {
          half += window_value(curve, q + p / 2);
          ++n_half;
        }
        if (p > 8) {
          // For a period of 43 the thirds are at offsets 14 and 28, with the half at 21. Energy
          // there speaks for a triplet pulse at another tempo.
          for (const std::size_t off : {p / 3, 2 * p / 3}) {
            if (q + off < len) {
              thirds += window_value(curve, q + off);
              ++n_thirds;
            }
          }
        }
      }
    }
    float score = 0.0f;
    if (n_on > 0) {
      const float mean_on = on / static_cast<float>(n_on);
      if (p < 6) {
        score = mean_on / e;
      } else {
        // Energy between the beats counts against the tempo: averages of 3 on the beat, 1 at the
        // half and 0.5 at the thirds, with a curve mean of 1, score 3 - 0.6 - 0.2 = 2.2.
        const float h = n_half > 0 ? half / static_cast<float>(n_half) * 0.6f : 0.0f;
        const float t = n_thirds > 0 ? thirds / static_cast<float>(n_thirds) * 0.4f : 0.0f;
        score = (mean_on - h - t) / e;
      }
      score = std::clamp(score, -10.0f, 10.0f);
    } else if (p < 6) {
      continue;  // no beat position: nothing to average
    }
    best = std::fmax(best, score);
  }
  return best;
}

Result<TempogramEstimate, DspError> estimate_bpm_multi_resolution(
    std::span<const float> samples, std::uint32_t sample_rate, std::size_t frame_size,
    std::size_t max_candidates, const TempoRange& range, const MultiResolutionParams& params,
    const TempogramOptions* options, std::span<const std::vector<float>> hop512) {
  if (samples.size() < frame_size) return invalid_input("Audio too short for STFT");
  const std::size_t k512 = std::max<std::size_t>(max_candidates, 1);
  // The other two hops only lend support to hop-512 tempos, so they get longer lists: 10
  // candidates become 40, 3 become 25 and 100 become 200.
  const std::size_t k_other = std::clamp<std::size_t>(4 * k512, 25, 200);
  Lists l;
  l.tol = std::fmax(range.resolution, 2.0f);

  // One spectrogram at a time: each is freed once its candidates are known,
  // and the hop-512 one is the caller's when it has it.
  Spectrogram own512;
  {
    auto s256 = magnitude_spectrogram(samples, frame_size, 256);
    if (!s256) return std::unexpected(s256.error());
    auto c = tempogram_at_hop(*s256, sample_rate, 256, k_other, range, options);
    if (!c) return std::unexpected(c.error());
    l.l256 = std::move(*c);
  }
  {
    if (hop512.empty()) {
      auto s = magnitude_spectrogram(samples, frame_size, 512);
      if (!s) return std::unexpected(s.error());
      own512 = std::move(*s);
      // The span now points into own512, which is declared outside this block because the novelty
      // curve below still reads it.
      hop512 = own512;
    }
    auto c = tempogram_at_hop(hop512, sample_rate, 512, k512, range, options);
    if (!c) return std::unexpected(c.error());
    l.l512 = std::move(*c);
  }
  {
    auto s1024 = magnitude_spectrogram(samples, frame_size, 1024);
    if (!s1024) return std::unexpected(s1024.error());
    auto c = tempogram_at_hop(*s1024, sample_rate, 1024, k_other, range, options);
    if (!c) return std::unexpected(c.error());
    l.l1024 = std::move(*c);
  }
  std::vector<float> curve;
  // A failed novelty curve is not an error. The curve stays empty, as it does without options, and
  // the fusion then skips its 3:2 and 4:3 step.
  if (options != nullptr) {
    auto c = combined_novelty(hop512, sample_rate, options);
    if (c) curve = std::move(*c);
  }
  // This may free the frames hop512 points to, so it has to follow the curve and hop512 must not
  // be read after it.
  own512 = {};
  return fuse_resolutions({std::move(l.l256), std::move(l.l512), std::move(l.l1024)}, curve, sample_rate,
                          range, params, options);
}

Result<TempogramEstimate, DspError> fuse_resolutions(ResolutionCandidates lists,
                                                     std::span<const float> curve,
                                                     std::uint32_t sample_rate, const TempoRange& range,
                                                     const MultiResolutionParams& params,
                                                     const TempogramOptions* options) {
  Lists l;
  // The tolerance is at least 2 BPM, even when the tempo grid is finer.
  l.tol = std::fmax(range.resolution, 2.0f);
  l.l256 = std::move(lists.hop256);
  l.l512 = std::move(lists.hop512);
  l.l1024 = std::move(lists.hop1024);
  const bool debug = options != nullptr && options->debug_track_id.has_value();
  if (debug) print_diagnostics(l, *options, params, range);

  std::vector<Hypothesis> fused;
  // Only hop-512 tempos propose hypotheses, and each adds at most one to the fused list.
  for (const TempogramCandidate& entry : l.l512) {
    const float t = entry.bpm;
    if (!std::isfinite(t) || !(t > 0.0f)) continue;
    const FamilyScores f = family_scores(l, t, params, false);
    const auto kept = kept_hypotheses(t, f, range);
    if (kept.empty()) continue;
    const Hypothesis best = kept[0].second;
    // A hypothesis without a rival is measured against 0, so its margin is its whole score.
    const float second = kept.size() > 1 ? kept[1].second.score : 0.0f;
    const float margin = best.score - second;
    Hypothesis result = best;
    // A double or half that wins too narrowly gives way to T: with a threshold of 0.1, 2T at 0.52
    // against T at 0.50 goes back to T. T then takes its score without the range prior.
    if (margin < params.margin_threshold && std::fabs(best.bpm - t) > 0.001f) result = {t, f.t};
    // The bonus needs a margin below both the threshold and 0.05, and the tempo tested is the one
    // left after the fallback above.
    if (margin < params.margin_threshold && params.mid_range_nudge && result.bpm >= 70.0f &&
        result.bpm <= 180.0f && margin < 0.05f) {
      result.score += 0.05f;
    }
    fused.push_back(result);
  }
  if (fused.empty()) return processing_error("Multi-resolution fusion produced no hypotheses");
  sort_hypotheses(fused);
  std::vector<Hypothesis> unique;
  // Goes from the best score down and skips anything within 0.75 BPM of a tempo already kept: 120,
  // 120.5 and 121 in that order leave 120 and 121. At most 8 remain.
  for (const Hypothesis& h : fused) {
    if (unique.size() == 8) break;
    const bool near = std::any_of(unique.begin(), unique.end(), [&](const Hypothesis& u) {
      return std::fabs(u.bpm - h.bpm) < 0.75f;
    });
    if (!near) unique.push_back(h);
  }
  Hypothesis chosen = unique[0];


  // Halves a fast tempo when all three lists support the half with at least 45 percent of the
  // original's support. For 174 BPM with support 1.2 and 0.6 at 87, the ratio is 0.5 and 87 is
  // taken. Above 240 the half would exceed 120, so nothing happens.
  if (chosen.bpm >= 170.0f) {
    const float x = chosen.bpm / 2.0f;
    if (x >= 70.0f && x <= 120.0f) {
      const Support sc = l.at(chosen.bpm);
      const Support sx = l.at(x);
      if (sc.sum > 0.0f && sx.count == 3 && sx.sum > 0.0f && sx.sum / sc.sum >= 0.45f) {
        if (debug) {
          print_block(fmt::format("DEBUG fold-down (track_id={}): {} -> {} (support ratio {}, agree {}->{}).\n",
                                  *options->debug_track_id, plain_text(chosen.bpm), plain_text(x),
                                  plain_text(sx.sum / sc.sum), sc.count, sx.count));
        }
        // From here the score is the plain support sum instead of the weighted one, and the
        // confidence at the end is computed from it.
        chosen = {x, sx.sum};
      }
    }
  }
  // The reverse step asks for two lists and 55 percent. It cannot undo the halving above, whose
  // result is at least 85 BPM.
  if (chosen.bpm <= 80.0f) {
    const float d = 2.0f * chosen.bpm;
    if (d >= 70.0f && d <= 180.0f) {
      const Support sc = l.at(chosen.bpm);
      const Support sd = l.at(d);
      if (sc.sum > 0.0f && sd.count >= 2 && sd.sum > 0.0f && sd.sum / sc.sum >= 0.55f) {
        if (debug) {
          print_block(fmt::format("DEBUG fold-up (track_id={}): {} -> {} (support ratio {}, agree {}->{}).\n",
                                  *options->debug_track_id, plain_text(chosen.bpm), plain_text(d),
                                  plain_text(sd.sum / sc.sum), sc.count, sd.count));
        }
        chosen = {d, sd.sum};
      }
    }
  }
  // Tries tempos related by 3:2 and 4:3, which the halving and doubling cannot reach. The novelty
  // curve decides between them, so without one the step is skipped.
  if (options != nullptr && chosen.bpm >= 70.0f && chosen.bpm <= 180.0f && !curve.empty()) {
    struct Record {
      std::string_view label;
      float bpm, support, alignment;
    };
    std::vector<Record> records;
    // A tempo of 100 gives 100, 150, 66.7, 133.3 and 75, of which 66.7 falls below the 70 BPM
    // floor and is dropped.
    const std::pair<float, std::string_view> ratios[] = {
        {1.0f, "T"}, {1.5f, "3/2"}, {0.6666667f, "2/3"}, {1.3333334f, "4/3"}, {0.75f, "3/4"}};
    for (const auto& [ratio, label] : ratios) {
      const float y = chosen.bpm * ratio;
      if (!std::isfinite(y) || y < range.min_bpm || y > range.max_bpm || y < 70.0f || y > 180.0f) continue;
      const Support sy = l.at(y);
      // Two of the three lists must support a tempo. This applies to the chosen tempo too, so it
      // may be absent from the records.
      if (sy.count < 2 || !(sy.sum > 0.0f)) continue;
      records.push_back({label, y, sy.sum, beat_alignment_score(curve, sample_rate, y)});
    }
    if (records.size() >= 2) {
      float v = 0.0f;
      for (const Record& r : records) v = std::fmax(v, r.support);
      v = std::fmax(v, 1e-6f);
      float w = 0.0f;
      // Finds the best support share among the real alternatives; records within 0.75 BPM of the
      // chosen tempo do not count. Below 0.45 no change is considered.
      for (const Record& r : records) {
        if (std::fabs(r.bpm - chosen.bpm) > 0.75f) w = std::fmax(w, r.support / v);
      }
      if (w >= 0.45f) {
        const Record* best = &records[0];
        float best_value = -1e30f;
        for (const Record& r : records) {
          // Support adds at most 0.35, so alignment mostly decides. A share of 1 with alignment
          // 1.2 gives 1.55, while a share of 0.6 with alignment 1.8 gives 2.01 and wins.
          const float value = std::clamp(r.support / v, 0.0f, 1.0f) * 0.35f + r.alignment;
          if (value > best_value) {
            best_value = value;
            best = &r;
          }
        }
        // Computed anew because the chosen tempo may have no record of its own.
        const float base_alignment = beat_alignment_score(curve, sample_rate, chosen.bpm);
        // The alternative must also beat the current alignment by 0.4, so a small gain does not
        // move the tempo: 1.8 against 1.2 passes, 1.5 does not.
        if (std::fabs(best->bpm - chosen.bpm) > 0.75f && best->alignment >= base_alignment + 0.4f) {
          if (debug) {
            print_block(fmt::format(
                "DEBUG triplet-family (track_id={}): {} -> {} ({}, support {}->{}, align {}->{})\n",
                *options->debug_track_id, plain_text(chosen.bpm), plain_text(best->bpm), best->label,
                plain_text(l.at(chosen.bpm).sum / v), plain_text(best->support / v),
                plain_text(base_alignment), plain_text(best->alignment)));
          }
          chosen = {best->bpm, best->support};
        }
      }
    }
  }

  // The runner-up is the second entry of the thinned list, whatever the steps above did to the
  // leader. Scores of 0.8 and 0.6 give a confidence of 0.25, and a runner-up with the higher score
  // gives 0.
  const float second = unique.size() > 1 ? unique[1].score : 0.0f;
  TempogramEstimate out;
  out.bpm = chosen.bpm;
  out.confidence = chosen.score > 1e-6f
                       ? std::clamp(std::fmax(chosen.score - second, 0.0f) / chosen.score, 0.0f, 1.0f)
                       : 0.0f;
  // Counts the lists that support the final tempo, so it has to run before the hop-512 list is
  // moved out below.
  for (const Candidates* list : {&l.l256, &l.l512, &l.l1024}) {
    if (support(*list, chosen.bpm, l.tol) > 0.0f) ++out.method_agreement;
  }
  out.candidates = std::move(l.l512);
  // Marks every hop-512 candidate within 0.75 BPM of the result. After a change of tempo there may
  // be none.
  for (TempogramCandidate& c : out.candidates) c.selected = std::fabs(c.bpm - chosen.bpm) < 0.75f;
  return out;
}

}  // namespace mln::tempo
