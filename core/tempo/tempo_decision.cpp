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
  float best = 0.0f;
  for (const TempogramCandidate& c : list) {
    if (std::fabs(c.bpm - x) <= tol && !std::isnan(c.score)) best = std::fmax(best, c.score);
  }
  return best;
}

bool within_family(float rel) {
  return std::fabs(rel - 2.0f) < 0.05f || std::fabs(rel - 1.5f) < 0.05f ||
         std::fabs(rel - 4.0f / 3.0f) < 0.05f;
}

float ratio_of(float base, float other) {
  return base > 1e-6f ? std::fmax(other / base, base / other) : 1.0f;
}

std::uint32_t hop_u32(std::size_t hop) { return hop > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(hop); }

}  // namespace

TempogramOptions tempogram_options_of(const AnalysisConfig& c) {
  TempogramOptions o = c.tempogram;
  o.debug_track_id = c.debug_track_id;
  o.debug_reference_bpm = c.debug_reference_bpm;
  return o;
}

AmbiguitySignals ambiguity_of(const TempogramEstimate& b, float bpm_resolution) {
  AmbiguitySignals s;
  s.trap_low = b.bpm >= 55.0f && b.bpm <= 80.0f;
  s.trap_high = b.bpm >= 170.0f && b.bpm <= 200.0f;
  const float tol = std::fmax(bpm_resolution, 2.0f);
  s.s_base = family_score(b.candidates, b.bpm, tol);
  s.s_2x = family_score(b.candidates, 2.0f * b.bpm, tol);
  s.s_half = family_score(b.candidates, 0.5f * b.bpm, tol);
  s.family_competes = (s.s_2x > 0.0f && s.s_2x >= 0.9f * s.s_base) ||
                      (s.s_half > 0.0f && s.s_half >= 0.9f * s.s_base);
  s.fold_into_trap = 2.0f * b.bpm >= 170.0f && 2.0f * b.bpm <= 200.0f;
  s.weak_base = b.confidence < 0.06f || b.method_agreement == 0;
  return s;
}

bool multi_resolution_better(const TempogramEstimate& b, const TempogramEstimate& m,
                             const AmbiguitySignals& s) {
  const float rel = ratio_of(b.bpm, m.bpm);
  const bool forbid_promote_high = m.bpm > 180.0f && b.bpm <= 180.0f;
  if (forbid_promote_high) return false;
  return m.confidence >= b.confidence + 0.05f ||
         (m.method_agreement > b.method_agreement && m.confidence >= 0.9f * b.confidence) ||
         (m.confidence >= 0.88f * b.confidence && (s.trap_low || s.trap_high) && within_family(rel) &&
          ((m.bpm >= 70.0f && m.bpm <= 180.0f) || b.bpm > 180.0f));
}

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
  for (const float f : {1.0f, 0.5f, 2.0f, 2.0f / 3.0f, 1.5f}) {
    if (std::fabs(l->bpm - f * t->bpm) <= 2.0f) {
      agree = true;
      break;
    }
  }
  const float confidence = agree ? clamp01(clamp01(t->confidence) + 0.12f * clamp01(l->confidence))
                                 : clamp01(clamp01(t->confidence) * 0.9f);
  log_debug(kTarget, [&] {
    return fmt::format(fmt::runtime(agree ? "BPM fusion (validator): tempogram {} kept; legacy {} validates (agree≈true); conf {}->{}; temp_agree={}"
                             : "BPM fusion (validator): tempogram {} kept; legacy {} disagrees; conf {}->{}; temp_agree={}"),
                       plain_text(t->bpm), plain_text(l->bpm), plain_text(t->confidence),
                       plain_text(confidence), t->method_agreement);
  });
  return FusedTempo{t->bpm, confidence};
}

Result<TempoDecision, DspError> decide_tempo(std::span<const std::uint64_t> onsets,
                                             std::span<const std::vector<float>> frames,
                                             std::span<const float> signal,
                                             std::uint32_t sample_rate,
                                             const AnalysisConfig& config) {
  const TempoRange range{config.min_bpm, config.max_bpm, config.bpm_resolution};
  const std::uint32_t hop = hop_u32(config.hop_size);
  TempoDecision out;

  std::optional<LegacyBpmEstimate> legacy;
  if (onsets.size() > 1) {
    std::optional<LegacyGuardrails> guardrails;
    if (config.enable_legacy_guardrails) {
      guardrails = LegacyGuardrails{config.legacy_preferred_min, config.legacy_preferred_max,
                                    config.legacy_soft_min,      config.legacy_soft_max,
                                    config.legacy_preferred_multiplier, config.legacy_soft_multiplier,
                                    config.legacy_outside_multiplier};
    }
    auto l = estimate_bpm_legacy(onsets, sample_rate, config.hop_size, guardrails, range);
    if (!l) return std::unexpected(l.error());
    legacy = *l;
  }

  const TempogramOptions options = tempogram_options_of(config);
  const TempogramOptions* used = options.in_effect() ? &options : nullptr;
  const bool debug = config.debug_track_id.has_value();
  std::optional<TempogramEstimate> tempogram;

  if (config.force_legacy_bpm) {
    log_debug(kTarget, [] { return std::string("Forcing legacy BPM estimation (force_legacy_bpm=true)"); });
  } else if (frames.empty()) {
    log_warn(kTarget, [] { return std::string("Could not compute STFT for tempogram"); });
  } else if (config.enable_multi_resolution) {
    const std::size_t k =
        std::max({config.multi_resolution_top_k, config.tempogram_max_candidates, std::size_t{10}});
    auto base = tempogram_estimate(frames, sample_rate, hop, k, range, used);
    if (!base) {
      log_warn(kTarget, [&] { return fmt::format("Tempogram BPM detection failed: {}", base.error().message()); });
    } else {
      const TempogramEstimate& b = *base;
      const AmbiguitySignals sig = ambiguity_of(b, config.bpm_resolution);
      const bool ambiguous = sig.ambiguous();
      if (debug) {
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
      TempogramEstimate c = std::move(*base);
      const TempogramEstimate& base_ref = c;  // c is b until replaced
      const float base_bpm = base_ref.bpm;
      const float base_conf = base_ref.confidence;
      const std::uint32_t base_agree = base_ref.method_agreement;
      bool used_mr = false;
      if (ambiguous) {
        const MultiResolutionParams mp{config.weight_512, config.weight_256, config.weight_1024,
                                       config.debug_double_weight, config.anchor_share,
                                       config.margin_threshold, config.mid_range_nudge};
        // The shared spectrogram is the hop-512 one when its framing matches.
        const auto reuse = config.hop_size == 512 ? frames : std::span<const std::vector<float>>{};
        auto m = estimate_bpm_multi_resolution(signal, sample_rate, config.frame_size,
                                               config.multi_resolution_top_k, range, mp, &options,
                                               reuse);
        if (!m) {
          log_debug(kTarget, [&] { return fmt::format("Multi-resolution escalation skipped (failed): {}", m.error().message()); });
        } else {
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
          if (better) {
            c = std::move(*m);
            used_mr = true;
          }
        }
      }
      if (config.enable_percussive_fallback) out.percussive_fallback_used = false;
      if (ambiguous && config.enable_percussive_fallback && sig.trap_low) {
        auto hpss = hpss_separate(frames, config.hpss_margin);
        if (!hpss) {
          log_debug(kTarget, [&] { return fmt::format("HPSS decomposition for percussive tempogram failed: {}", hpss.error().message()); });
        } else {
          hpss->harmonic = {};
          auto p = tempogram_estimate(hpss->percussive, sample_rate, hop, k, range, used);
          hpss->percussive = {};
          if (!p) {
            log_debug(kTarget, [&] { return fmt::format("Percussive tempogram fallback failed: {}", p.error().message()); });
          } else {
            const float rel = ratio_of(c.bpm, p->bpm);
            bool related = within_family(rel);
            if (c.bpm <= 180.0f) related = related && p->bpm <= 180.0f;
            const bool accept = p->bpm >= 70.0f && p->bpm <= 180.0f && related &&
                                (p->confidence >= c.confidence + 0.04f || p->confidence >= 0.85f * c.confidence ||
                                 (p->method_agreement > c.method_agreement && p->confidence >= 0.92f * c.confidence));
            if (accept) {
              c = std::move(*p);
              out.percussive_fallback_used = true;
            }
          }
        }
      }
      log_debug(kTarget, [&] {
        return fmt::format("Tempogram BPM estimate: {} (confidence: {}, method_agreement: {}, multi_res={})",
                           plain_text(c.bpm), plain_text(c.confidence), c.method_agreement, flag(ambiguous));
      });
      out.multi_resolution_attempted = ambiguous;
      out.multi_resolution_used = used_mr;
      out.low_trap_zone = sig.trap_low;
      if (config.emit_tempogram_candidates) out.candidates = c.candidates;
      c.candidates = {};
      tempogram = std::move(c);
    }
  } else if (config.emit_tempogram_candidates) {
    auto e = tempogram_estimate(frames, sample_rate, hop, config.tempogram_max_candidates, range, used);
    if (!e) {
      log_warn(kTarget, [&] { return fmt::format("Tempogram BPM detection failed: {}", e.error().message()); });
    } else {
      log_debug(kTarget, [&] {
        return fmt::format("Tempogram BPM estimate: {} (confidence: {}, method_agreement: {}, candidates_emitted={})",
                           plain_text(e->bpm), plain_text(e->confidence), e->method_agreement, e->candidates.size());
      });
      out.candidates = std::move(e->candidates);
      e->candidates = {};
      tempogram = std::move(*e);
    }
  } else {
    auto e = tempogram_bpm(frames, sample_rate, hop, range, used);
    if (!e) {
      log_warn(kTarget, [&] { return fmt::format("Tempogram BPM detection failed: {}", e.error().message()); });
    } else {
      log_debug(kTarget, [&] {
        return fmt::format("Tempogram BPM estimate: {} (confidence: {}, method_agreement: {})",
                           plain_text(e->bpm), plain_text(e->confidence), e->method_agreement);
      });
      tempogram = std::move(*e);
    }
  }

  std::optional<FusedTempo> final_tempo;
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
