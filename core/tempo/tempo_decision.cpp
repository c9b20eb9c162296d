/*
 * Settles on one tempo and confidence from two estimators, one working on onset positions (legacy)
 * and one on spectral frames (tempogram). The legacy estimate runs first and its error ends the
 * call, while a tempogram failure is logged and leaves the legacy result to stand in. In
 * multi-resolution mode an ambiguous tempogram estimate may be replaced by a multi-resolution one
 * and then by one from the percussive part, each having to pass its own acceptance test. The
 * survivor is fused with the legacy estimate or, with fusion off, preferred to it. Along the way
 * the steps note in the shared TempoDecision what was tried.
 */
#include "core/tempo/tempo_decision.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "core/base/float_text.hpp"
#include "core/base/log.hpp"
#include "core/base/numeric.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/tempo/multi_resolution.hpp"
#include "core/tempo/onset_hfc_hpss.hpp"

namespace mln::tempo {

namespace {

constexpr std::string_view kTarget = log_target::kAnalysis;

void print_block(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string flag(bool b) { return b ? "true" : "false"; }

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Largest score of a candidate within tol of x; NaN scores are skipped.
float family_score(const std::vector<TempogramCandidate>& list, float x, float tol) {
  // Zero also stands for no candidate near x, so ambiguity_of tests a family score for being above
  // 0 before comparing it.
  float best = 0.0f;
  for (const TempogramCandidate& c : list) {
    if (std::fabs(c.bpm - x) <= tol && !std::isnan(c.score)) best = std::fmax(best, c.score);
  }
  return best;
}

// Expects a ratio of at least 1, as ratio_of gives it, so 2, 3/2 and 4/3 also cover their
// inverses. Equal tempos, with a ratio of 1, do not count as related.
bool within_family(float rel) {
  return std::fabs(rel - 2.0f) < 0.05f || std::fabs(rel - 1.5f) < 0.05f ||
         std::fabs(rel - 4.0f / 3.0f) < 0.05f;
}

// The larger tempo over the smaller, whichever way round they come: 60 and 120 give 2 in both
// orders. A base near 0 gives 1, which within_family rejects.
float ratio_of(float base, float other) {
  return base > 1e-6f ? std::fmax(other / base, base / other) : 1.0f;
}

// Saturates instead of wrapping, so a huge hop cannot turn into a small one.
std::uint32_t hop_u32(std::size_t hop) { return hop > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(hop); }

}  // namespace

// The debug track and reference tempo live in the analysis configuration, so they are copied over
// whatever the tempogram options held.
TempogramOptions tempogram_options_of(const AnalysisConfig& c) {
  TempogramOptions o = c.tempogram;
  o.debug_track_id = c.debug_track_id;
  o.debug_reference_bpm = c.debug_reference_bpm;
  return o;
}

// Collects the reasons to doubt a base estimate: its tempo lies in a range prone to octave errors,
// its half or double scores nearly as well, or its support is weak. The scores come from the
// candidate list, so this has to run while the estimate still holds it.
AmbiguitySignals ambiguity_of(const TempogramEstimate& b, float bpm_resolution) {
  AmbiguitySignals s;
  s.trap_low = b.bpm >= 55.0f && b.bpm <= 80.0f;
  s.trap_high = b.bpm >= 170.0f && b.bpm <= 200.0f;
  // Candidates are matched within at least 2 BPM, even on a finer tempo grid.
  const float tol = std::fmax(bpm_resolution, 2.0f);
  s.s_base = family_score(b.candidates, b.bpm, tol);
  s.s_2x = family_score(b.candidates, 2.0f * b.bpm, tol);
  s.s_half = family_score(b.candidates, 0.5f * b.bpm, tol);
  // With a base score of 0.5, a candidate at double or half the tempo competes from 0.45 up. The
  // tests for being above 0 keep an absent candidate from competing when the base score is 0 as
  // well.
  s.family_competes = (s.s_2x > 0.0f && s.s_2x >= 0.9f * s.s_base) ||
                      (s.s_half > 0.0f && s.s_half >= 0.9f * s.s_base);
  // True for a base of 85 to 100 BPM, whose double lands in the high trap zone.
  s.fold_into_trap = 2.0f * b.bpm >= 170.0f && 2.0f * b.bpm <= 200.0f;
  s.weak_base = b.confidence < 0.06f || b.method_agreement == 0;
  return s;
}

// Decides whether the multi-resolution estimate `m` replaces the base `b`; the signals must be
// those of the same base. There are three ways in: clearly higher confidence, more method
// agreement at little loss of confidence, or a related tempo that leads out of a trap zone.
bool multi_resolution_better(const TempogramEstimate& b, const TempogramEstimate& m,
                             const AmbiguitySignals& s) {
  const float rel = ratio_of(b.bpm, m.bpm);
  // A base at or below 180 BPM is never moved above 180, however confident the other estimate is.
  const bool forbid_promote_high = m.bpm > 180.0f && b.bpm <= 180.0f;
  if (forbid_promote_high) return false;
  // For a base confidence of 0.30 the bars are 0.35 outright, 0.27 with more agreement, and 0.264
  // for the trap-zone case. A base of 60 BPM with `m` at 120 meets the conditions of that last
  // case: low trap, ratio 2, result within 70 to 180.
  return m.confidence >= b.confidence + 0.05f ||
         (m.method_agreement > b.method_agreement && m.confidence >= 0.9f * b.confidence) ||
         (m.confidence >= 0.88f * b.confidence && (s.trap_low || s.trap_high) && within_family(rel) &&
          ((m.bpm >= 70.0f && m.bpm <= 180.0f) || b.bpm > 180.0f));
}

// The tempogram's tempo is kept whenever it is above 0, and the legacy estimate then moves the
// confidence but not the tempo. Without a usable tempogram the legacy estimate is passed on as it
// is, its confidence unclamped, even if its tempo is 0.
std::optional<FusedTempo> validator_fusion(const std::optional<TempogramEstimate>& t,
                                           const std::optional<LegacyBpmEstimate>& l) {
  const auto legacy_only = [&]() -> std::optional<FusedTempo> {
    if (!l) return std::nullopt;
    return FusedTempo{l->bpm, l->confidence};
  };
  if (!t || t->bpm <= 0.0f) return legacy_only();
  if (!l || l->bpm <= 0.0f) {
    log_debug(kTarget, [&] {
      return fmt::format("BPM fusion (validator): tempogram {} kept; no legacy estimate available; temp_agree={}",
                         plain_text(t->bpm), t->method_agreement);
    });
    return FusedTempo{t->bpm, clamp01(t->confidence)};
  }
  bool agree = false;
  // The legacy estimate agrees if it is within 2 BPM of the tempogram's tempo or of a simple
  // multiple. For 120 BPM that means close to 120, 60, 240, 80 or 180.
  for (const float f : {1.0f, 0.5f, 2.0f, 2.0f / 3.0f, 1.5f}) {
    if (std::fabs(l->bpm - f * t->bpm) <= 2.0f) {
      agree = true;
      break;
    }
  }
  // A tempogram confidence of 0.5 rises to 0.596 when a legacy estimate of confidence 0.8 agrees,
  // and falls to 0.45 when it disagrees.
  const float confidence = agree ? clamp01(clamp01(t->confidence) + 0.12f * clamp01(l->confidence))
                                 : clamp01(clamp01(t->confidence) * 0.9f);
  log_debug(kTarget, [&] {
    // The format string is picked at run time, so its placeholders are not checked at compile
    // time. Both texts must keep taking the same five arguments in the same order.
    return fmt::format(fmt::runtime(agree ? "BPM fusion (validator): tempogram {} kept; legacy {} validates (agree≈true); conf {}->{}; temp_agree={}"
                             : "BPM fusion (validator): tempogram {} kept; legacy {} disagrees; conf {}->{}; temp_agree={}"),
                       plain_text(t->bpm), plain_text(l->bpm), plain_text(t->confidence),
                       plain_text(confidence), t->method_agreement);
  });
  return FusedTempo{t->bpm, confidence};
}

namespace {

// The onset-interval estimate under the configured guardrails; none from
// fewer than two onsets.
Result<std::optional<LegacyBpmEstimate>, DspError> legacy_estimate(std::span<const std::uint64_t> onsets,
                                                                   std::uint32_t sample_rate,
                                                                   const AnalysisConfig& config,
                                                                   const TempoRange& range) {
  // Too few onsets is a success without an estimate, not an error, so the tempogram can still
  // decide.
  if (onsets.size() <= 1) return std::optional<LegacyBpmEstimate>();
  std::optional<LegacyGuardrails> guardrails;
  if (config.enable_legacy_guardrails) {
    // Filled by position: the preferred range, the soft range, then the three multipliers.
    guardrails = LegacyGuardrails{config.legacy_preferred_min, config.legacy_preferred_max,
                                  config.legacy_soft_min,      config.legacy_soft_max,
                                  config.legacy_preferred_multiplier, config.legacy_soft_multiplier,
                                  config.legacy_outside_multiplier};
  }
  auto l = estimate_bpm_legacy(onsets, sample_rate, config.hop_size, guardrails, range);
  // An estimator error is passed up and makes decide_tempo fail as a whole.
  if (!l) return std::unexpected(l.error());
  return std::optional<LegacyBpmEstimate>(*l);
}

void print_base_tempogram(const AnalysisConfig& config, const TempogramEstimate& b, const AmbiguitySignals& sig) {
  const bool ambiguous = sig.ambiguous();
  // Reads the track id without a check, so callers must have made sure that it is set.
  std::string s = fmt::format("\n=== DEBUG base tempogram (track_id={}) ===\n", *config.debug_track_id);
  if (config.debug_reference_bpm) s += fmt::format("GT bpm: {}\n", plain_text(*config.debug_reference_bpm));
  s += fmt::format("base_est: bpm={} conf={} agree={} (trap_low={} trap_high={} ambiguous={})\n",
                   plain_text(b.bpm), plain_text(b.confidence), b.method_agreement,
                   flag(sig.trap_low), flag(sig.trap_high), flag(ambiguous));
  s += fmt::format("ambiguity signals: family_competes={} (s_base={} s_2x={} s_half={}) weak_base={} fold_into_trap={}\n",
                   flag(sig.family_competes), plain_text(sig.s_base), plain_text(sig.s_2x),
                   plain_text(sig.s_half), flag(sig.weak_base), flag(sig.fold_into_trap));
  if (!ambiguous) s += "NOTE: multi-res not run (outside trap zones).\n";
  print_block(s);
}

// An ambiguous base estimate escalates to the multi-resolution one, which
// replaces `c` when it is better; whether it did.
bool escalate_to_multi_resolution(TempogramEstimate& c, std::span<const std::vector<float>> frames,
                                  std::span<const float> signal, std::uint32_t sample_rate, const TempoRange& range,
                                  const AnalysisConfig& config, const TempogramOptions& options,
                                  const AmbiguitySignals& sig) {
  const bool debug = config.debug_track_id.has_value();
  const float base_bpm = c.bpm;
  const float base_conf = c.confidence;
  const std::uint32_t base_agree = c.method_agreement;
  // Filled by position, with the weights in the order 512, 256, 1024.
  const MultiResolutionParams mp{config.weight_512, config.weight_256, config.weight_1024,
                                 config.debug_double_weight, config.anchor_share,
                                 config.margin_threshold, config.mid_range_nudge};
  // The shared spectrogram is the hop-512 one when its framing matches.
  const auto reuse = config.hop_size == 512 ? frames : std::span<const std::vector<float>>{};
  auto m = estimate_bpm_multi_resolution(signal, sample_rate, config.frame_size,
                                         config.multi_resolution_top_k, range, mp, &options,
                                         reuse);
  // Escalation is optional: on failure `c` is untouched and the base estimate carries on.
  if (!m) {
    log_debug(kTarget, [&] { return fmt::format("Multi-resolution escalation skipped (failed): {}", m.error().message()); });
    return false;
  }
  // The candidate list is left empty because the comparison reads just tempo, confidence and
  // agreement.
  TempogramEstimate base_copy{base_bpm, base_conf, base_agree, {}};
  const bool better = multi_resolution_better(base_copy, *m, sig);
  if (debug) {
    const float rel = ratio_of(base_bpm, m->bpm);
    std::string s = fmt::format("\n=== DEBUG multi-res decision (track_id={}) ===\n", *config.debug_track_id);
    if (config.debug_reference_bpm) s += fmt::format("GT bpm: {}\n", plain_text(*config.debug_reference_bpm));
    s += fmt::format("base_est: bpm={} conf={} agree={}\n", plain_text(base_bpm), plain_text(base_conf), base_agree);
    s += fmt::format("mr_est:   bpm={} conf={} agree={}\n", plain_text(m->bpm), plain_text(m->confidence), m->method_agreement);
    s += fmt::format("ambiguous(trap_low||trap_high)={}\n", flag(sig.trap_low || sig.trap_high));
    s += fmt::format("rel={} family_related={} forbid_promote_high={}\n", plain_text(rel),
                     flag(within_family(rel)), flag(m->bpm > 180.0f && base_bpm <= 180.0f));
    s += fmt::format("mr_better={} used_mr={}\n", flag(better), flag(better));
    print_block(s);
  }
  // This comes after the debug block, which still reads *m. The move brings the candidate list
  // along, so candidates emitted later belong to the estimate that won.
  if (better) c = std::move(*m);
  return better;
}

// In the low trap zone, the tempogram of the percussive part replaces `c`
// when it is related and about as strong; whether it did.
bool percussive_fallback(TempogramEstimate& c, std::span<const std::vector<float>> frames, std::uint32_t sample_rate,
                         std::uint32_t hop, std::size_t k, const TempoRange& range, const TempogramOptions* used,
                         const AnalysisConfig& config) {
  // A failed separation or percussive tempogram returns false with `c` unchanged, so the caller
  // goes on with the estimate it had.
  auto hpss = hpss_separate(frames, config.hpss_margin);
  if (!hpss) {
    log_debug(kTarget, [&] { return fmt::format("HPSS decomposition for percussive tempogram failed: {}", hpss.error().message()); });
    return false;
  }
  // From here just the percussive part is needed, so the harmonic frames are dropped before the
  // tempogram runs.
  hpss->harmonic = {};
  auto p = tempogram_estimate(hpss->percussive, sample_rate, hop, k, range, used);
  hpss->percussive = {};
  if (!p) {
    log_debug(kTarget, [&] { return fmt::format("Percussive tempogram fallback failed: {}", p.error().message()); });
    return false;
  }
  // Compared with the current `c`, which may already be the multi-resolution result and not the
  // base estimate that was in the trap zone.
  const float rel = ratio_of(c.bpm, p->bpm);
  bool related = within_family(rel);
  if (c.bpm <= 180.0f) related = related && p->bpm <= 180.0f;
  // For `c` at 65 BPM with confidence 0.40, a percussive estimate of 130 BPM with 0.35 is
  // accepted: the ratio is 2, the tempo lies within 70 to 180, and 0.35 reaches 0.85 * 0.40 =
  // 0.34.
  const bool accept = p->bpm >= 70.0f && p->bpm <= 180.0f && related &&
                      (p->confidence >= c.confidence + 0.04f || p->confidence >= 0.85f * c.confidence ||
                       (p->method_agreement > c.method_agreement && p->confidence >= 0.92f * c.confidence));
  if (accept) c = std::move(*p);
  return accept;
}

// The tempogram estimate with its escalations: multi-resolution for an
// ambiguous base, then the percussive fallback. Notes in `out` what was tried.
std::optional<TempogramEstimate> escalated_tempogram(std::span<const std::vector<float>> frames,
                                                     std::span<const float> signal, std::uint32_t sample_rate,
                                                     std::uint32_t hop, const TempoRange& range,
                                                     const AnalysisConfig& config, const TempogramOptions& options,
                                                     TempoDecision& out) {
  const TempogramOptions* used = options.in_effect() ? &options : nullptr;
  // At least 10 candidates are asked for even if both settings are lower, because the ambiguity
  // check looks for half and double tempos in the list.
  const std::size_t k =
      std::max({config.multi_resolution_top_k, config.tempogram_max_candidates, std::size_t{10}});
  auto base = tempogram_estimate(frames, sample_rate, hop, k, range, used);
  if (!base) {
    log_warn(kTarget, [&] { return fmt::format("Tempogram BPM detection failed: {}", base.error().message()); });
    return std::nullopt;
  }
  // Must be computed before `base` is moved into `c` below. The signals go on describing the base
  // estimate after `c` has been replaced.
  const AmbiguitySignals sig = ambiguity_of(*base, config.bpm_resolution);
  const bool ambiguous = sig.ambiguous();
  if (config.debug_track_id) print_base_tempogram(config, *base, sig);
  TempogramEstimate c = std::move(*base);
  bool used_mr = false;
  if (ambiguous) used_mr = escalate_to_multi_resolution(c, frames, signal, sample_rate, range, config, options, sig);
  // Written just when the fallback is enabled; otherwise the field keeps its initial value.
  if (config.enable_percussive_fallback) out.percussive_fallback_used = false;
  // Depends on the base estimate having been in the low trap zone, whether or not multi-resolution
  // has since replaced it.
  if (ambiguous && config.enable_percussive_fallback && sig.trap_low) {
    if (percussive_fallback(c, frames, sample_rate, hop, k, range, used, config)) out.percussive_fallback_used = true;
  }
  log_debug(kTarget, [&] {
    return fmt::format("Tempogram BPM estimate: {} (confidence: {}, method_agreement: {}, multi_res={})",
                       plain_text(c.bpm), plain_text(c.confidence), c.method_agreement, flag(ambiguous));
  });
  // Attempted follows from ambiguity alone, so it is true even if the multi-resolution estimator
  // failed; the flag after it tells whether its result was taken.
  out.multi_resolution_attempted = ambiguous;
  out.multi_resolution_used = used_mr;
  out.low_trap_zone = sig.trap_low;
  // Copied after both escalations, so the list matches the final estimate. It is then cleared from
  // `c`, since the fusion does not read it.
  if (config.emit_tempogram_candidates) out.candidates = c.candidates;
  c.candidates = {};
  return c;
}

// The tempogram's estimate as the configuration asks for it; none when it
// is not run or fails (a warning says why).
std::optional<TempogramEstimate> tempogram_tempo(std::span<const std::vector<float>> frames,
                                                 std::span<const float> signal, std::uint32_t sample_rate,
                                                 const AnalysisConfig& config, const TempoRange& range,
                                                 TempoDecision& out) {
  const std::uint32_t hop = hop_u32(config.hop_size);
  const TempogramOptions options = tempogram_options_of(config);
  const TempogramOptions* used = options.in_effect() ? &options : nullptr;
  // Comes before the check for empty frames, so forcing the legacy method does not also log a
  // warning about a missing spectrogram.
  if (config.force_legacy_bpm) {
    log_debug(kTarget, [] { return std::string("Forcing legacy BPM estimation (force_legacy_bpm=true)"); });
    return std::nullopt;
  }
  if (frames.empty()) {
    log_warn(kTarget, [] { return std::string("Could not compute STFT for tempogram"); });
    return std::nullopt;
  }
  // Takes precedence over the candidate branch below, because escalated_tempogram emits candidates
  // itself when asked to.
  if (config.enable_multi_resolution) {
    return escalated_tempogram(frames, signal, sample_rate, hop, range, config, options, out);
  }
  if (config.emit_tempogram_candidates) {
    // The configured limit is used as it stands here, without the floor of 10 that the escalating
    // path applies.
    auto e = tempogram_estimate(frames, sample_rate, hop, config.tempogram_max_candidates, range, used);
    if (!e) {
      log_warn(kTarget, [&] { return fmt::format("Tempogram BPM detection failed: {}", e.error().message()); });
      return std::nullopt;
    }
    log_debug(kTarget, [&] {
      return fmt::format("Tempogram BPM estimate: {} (confidence: {}, method_agreement: {}, candidates_emitted={})",
                         plain_text(e->bpm), plain_text(e->confidence), e->method_agreement, e->candidates.size());
    });
    out.candidates = std::move(e->candidates);
    e->candidates = {};
    return std::move(*e);
  }
  // No candidate list is wanted on this path, so the call takes no candidate count.
  auto e = tempogram_bpm(frames, sample_rate, hop, range, used);
  if (!e) {
    log_warn(kTarget, [&] { return fmt::format("Tempogram BPM detection failed: {}", e.error().message()); });
    return std::nullopt;
  }
  log_debug(kTarget, [&] {
    return fmt::format("Tempogram BPM estimate: {} (confidence: {}, method_agreement: {})",
                       plain_text(e->bpm), plain_text(e->confidence), e->method_agreement);
  });
  return std::move(*e);
}

}  // namespace

Result<TempoDecision, DspError> decide_tempo(std::span<const std::uint64_t> onsets,
                                             std::span<const std::vector<float>> frames,
                                             std::span<const float> signal,
                                             std::uint32_t sample_rate,
                                             const AnalysisConfig& config) {
  const TempoRange range{config.min_bpm, config.max_bpm, config.bpm_resolution};
  TempoDecision out;

  // Runs whatever the mode, so its error ends the call even when the tempogram alone would have
  // decided.
  auto legacy_result = legacy_estimate(onsets, sample_rate, config, range);
  if (!legacy_result) return std::unexpected(legacy_result.error());
  const std::optional<LegacyBpmEstimate> legacy = *legacy_result;
  // `out` is passed along to collect the candidates and escalation notes; the tempo itself is
  // written further down.
  const std::optional<TempogramEstimate> tempogram = tempogram_tempo(frames, signal, sample_rate, config, range, out);

  std::optional<FusedTempo> final_tempo;
  // Without fusion the tempogram wins if there is one, with its confidence unclamped, and legacy
  // fills in. When legacy is forced, tempogram_tempo has already returned nothing.
  if (config.force_legacy_bpm || !config.enable_bpm_fusion) {
    if (!config.force_legacy_bpm && tempogram) {
      final_tempo = FusedTempo{tempogram->bpm, tempogram->confidence};
    } else if (legacy) {
      final_tempo = FusedTempo{legacy->bpm, legacy->confidence};
    }
  } else {
    final_tempo = validator_fusion(tempogram, legacy);
  }
  if (final_tempo) {
    out.bpm = final_tempo->bpm;
    out.confidence = final_tempo->confidence;
  }
  // Tested on the value and not on whether final_tempo is set, because a legacy estimate of 0 BPM
  // can come through the fusion. Failure is reported by a flag in a successful result, so the
  // notes gathered in `out` still reach the caller.
  if (out.bpm == 0.0f) {
    log_warn(kTarget, [] { return std::string("Could not estimate BPM: tempogram and legacy methods both failed"); });
    out.failed = true;
  } else {
    log_debug(kTarget, [&] {
      return fmt::format("Estimated BPM: {} (confidence: {})", plain_text(out.bpm), plain_text(out.confidence));
    });
  }
  return out;
}

}  // namespace mln::tempo
