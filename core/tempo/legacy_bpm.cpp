/*
 * Runs two tempo estimators over the same onsets, merges their candidate lists, reweights the
 * merged confidences by tempo range and returns the front entry. The first autocorrelation tempo
 * inside the preferred range is noted before the merge, which consumes both lists, and is brought
 * to the front after the weighting and sorting, so it overrides the confidence order. One set of
 * ordered ranges serves both the weighting and that lookup. The log text, including the reasons
 * for the win, is built on the side and does not change the result.
 */
#include "core/tempo/legacy_bpm.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/float_text.hpp"
#include "core/base/log.hpp"
#include "core/tempo/candidate_filter.hpp"
#include "core/tempo/float_order.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/tempo/period_autocorrelation.hpp"
#include "core/tempo/period_comb_filter.hpp"

namespace mln::tempo {

namespace {

constexpr std::string_view kTarget = log_target::kPeriod;

// min and max that ignore a NaN operand.
float min_of(float a, float b) { return std::fmin(a, b); }
float max_of(float a, float b) { return std::fmax(a, b); }

// The zero floor matters because a negative factor would turn the confidence order round when the
// merged list is sorted.
float usable_multiplier(float m) { return std::isfinite(m) ? std::fmax(m, 0.0f) : 0.0f; }

void log_ranked(std::span<const BpmCandidate> list) {
  for (std::size_t i = 0; i < std::min<std::size_t>(5, list.size()); ++i) {
    log_debug(kTarget, [&] {
      return fmt::format("  {}. {} BPM (confidence: {})", i + 1, plain_text(list[i].bpm),
                         plain_text(list[i].confidence));
    });
  }
}

std::string merged_line(std::size_t rank, const BpmEstimate& e) {
  return fmt::format("  {}. {} BPM (confidence: {}, agreement: {})", rank, plain_text(e.bpm),
                     plain_text(e.confidence), e.method_agreement);
}

}  // namespace

LegacyRanges legacy_ranges(const std::optional<LegacyGuardrails>& g) {
  LegacyRanges r;
  if (!g) return r;
  // The two bounds may come in either order: 168 and 72 still give pl 72 and ph 168. With one NaN
  // bound both ends take the other value, so the range shrinks to a single tempo.
  r.pl = min_of(g->preferred_low, g->preferred_high);
  r.ph = max_of(g->preferred_low, g->preferred_high);
  // The soft range is widened until it contains the preferred one: preferred 72-168 with soft
  // 80-150 gives 72-168. The tests elsewhere rely on this nesting.
  r.sl = min_of(r.pl, min_of(g->soft_low, g->soft_high));
  r.sh = max_of(r.ph, max_of(g->soft_low, g->soft_high));
  return r;
}

float guardrail_multiplier(float bpm, const LegacyGuardrails& g, const LegacyRanges& r) {
  if (!std::isfinite(bpm)) return 0.0f;
  // The preferred range has to be tested first, because the soft range contains it. Both ends are
  // inclusive: with the default guardrails 168 BPM gets 1.3, 169 gets 0.7 and 211 gets 0.01.
  if (r.pl <= bpm && bpm <= r.ph) return usable_multiplier(g.preferred_multiplier);
  if (r.sl <= bpm && bpm <= r.sh) return usable_multiplier(g.soft_multiplier);
  return usable_multiplier(g.outside_multiplier);
}

std::vector<std::string> legacy_win_reasons(const LegacyBpmEstimate& w,
                                            const std::optional<LegacyGuardrails>& guardrails) {
  const LegacyRanges r = legacy_ranges(guardrails);
  std::vector<std::string> reasons;
  if (guardrails) {
    if (r.pl <= w.bpm && w.bpm <= r.ph) {
      reasons.push_back(fmt::format("in preferred range ({}-{} BPM)", plain_text(r.pl), plain_text(r.ph)));
    } else if (r.sl <= w.bpm && w.bpm <= r.sh) {
      reasons.push_back(fmt::format("in soft range ({}-{} BPM)", plain_text(r.sl), plain_text(r.sh)));
    } else {
      reasons.push_back(fmt::format("OUTSIDE soft range ({}-{} BPM)", plain_text(r.sl), plain_text(r.sh)));
    }
  } else if (60.0f <= w.bpm && w.bpm <= 180.0f) {
    reasons.push_back("in reasonable range (60-180 BPM)");
  }
  // The comparison is strict, so an agreement of 4 gives no reason and 5 does.
  if (w.agreement > 4) reasons.push_back(fmt::format("high method agreement ({})", w.agreement));
  if (w.confidence > 1.0f) reasons.push_back(fmt::format("boosted confidence ({})", plain_text(w.confidence)));
  if (!guardrails && (w.bpm < 60.0f || w.bpm > 180.0f)) reasons.push_back("OUT OF RANGE (penalized)");
  return reasons;
}

Result<std::optional<LegacyBpmEstimate>, DspError> estimate_bpm_legacy(
    std::span<const std::uint64_t> onsets, std::uint32_t sample_rate, std::uint64_t hop_size,
    const std::optional<LegacyGuardrails>& guardrails, const TempoRange& range) {
  // Autocorrelation runs first and a failure ends the call, so its error is the one returned even
  // if the comb filter would have failed too.
  auto ac = autocorrelation_tempo_candidates(onsets, sample_rate, hop_size, range.min_bpm,
                                             range.max_bpm);
  if (!ac) return std::unexpected(ac.error());
  auto comb = comb_filter_tempo_candidates(onsets, sample_rate, range.min_bpm, range.max_bpm,
                                           range.resolution);
  if (!comb) return std::unexpected(comb.error());
  if (log_enabled(LogLevel::Debug)) {
    log_debug(kTarget, [] { return std::string("=== BPM CANDIDATES BEFORE MERGING ==="); });
    log_debug(kTarget, [] { return std::string("Autocorrelation top 5:"); });
    log_ranked(*ac);
    log_debug(kTarget, [] { return std::string("Comb filter top 5:"); });
    log_ranked(*comb);
  }

  const LegacyRanges r = legacy_ranges(guardrails);
  const float pl = r.pl, ph = r.ph;
  std::optional<float> preferred;
  // Takes the first match in list order and does not compare confidences. Without guardrails the
  // range is 60-180, so this preference also works when no weighting is done.
  for (const BpmCandidate& c : *ac) {
    if (pl <= c.bpm && c.bpm <= ph) {
      preferred = c.bpm;
      break;
    }
  }
  log_debug(kTarget, [&] {
    return fmt::format("Autocorr top preferred BPM before merge (range {}-{}): {}", plain_text(pl),
                       plain_text(ph),
                       preferred ? fmt::format("Some({})", plain_text(*preferred)) : "None");
  });

  // Both lists are moved from here, so the lookup and the logging that read them must stay above
  // this line.
  std::vector<BpmEstimate> merged = merge_bpm_candidates(std::move(*ac), std::move(*comb), 50.0f);
  if (log_enabled(LogLevel::Debug)) {
    log_debug(kTarget, [] { return std::string("=== MERGED BPM ESTIMATES ==="); });
    for (std::size_t i = 0; i < std::min<std::size_t>(5, merged.size()); ++i) {
      log_debug(kTarget, [&] { return merged_line(i + 1, merged[i]); });
    }
  }
  if (guardrails && !merged.empty()) {
    // With the default multipliers, 0.8 at 120 BPM becomes 1.04 and 0.9 at 200 BPM becomes 0.63,
    // so the order can change and the list has to be sorted again.
    for (BpmEstimate& e : merged) {
      const float m = guardrail_multiplier(e.bpm, *guardrails, r);
      const float old = e.confidence;
      e.confidence *= m;
      log_debug(kTarget, [&] {
        return fmt::format("Legacy guardrail multiplier applied: {} BPM (confidence {} * {} -> {})",
                           plain_text(e.bpm), plain_text(old), plain_text(m),
                           plain_text(e.confidence));
      });
    }
    if (merged.size() >= 2) {
      // A stable sort keeps the merge's order among equal confidences.
      std::stable_sort(merged.begin(), merged.end(), [](const BpmEstimate& a, const BpmEstimate& b) {
        return greater_nan_last(a.confidence, b.confidence);
      });
    }
  }
  if (preferred) {
    // The merged tempo may differ a little from the autocorrelation one, so a distance below 2 BPM
    // counts as the same: 120 matches 121.5 but not 122.
    const auto it = std::find_if(merged.begin(), merged.end(), [&](const BpmEstimate& e) {
      return std::fabs(e.bpm - *preferred) < 2.0f;
    });
    if (it != merged.end()) {
      // The rotation moves the entry to the front and shifts those before it down by one, keeping
      // their order. Its confidence is left alone, so the winner can have a lower one than the
      // runner-up.
      std::rotate(merged.begin(), it, it + 1);
      log_debug(kTarget, [&] {
        return fmt::format("Preferring autocorr top preferred result: {} BPM", plain_text(merged[0].bpm));
      });
    }
  }
  if (merged.empty()) return std::optional<LegacyBpmEstimate>{};
  // This reference points into the merged list, which must not be changed from here on.
  const BpmEstimate& w = merged[0];
  if (log_enabled(LogLevel::Debug)) {
    log_debug(kTarget, [] { return std::string("=== FINAL BPM SELECTION ==="); });
    log_debug(kTarget, [&] {
      return fmt::format("Winner: {} BPM (confidence: {}, agreement: {})", plain_text(w.bpm),
                         plain_text(w.confidence), w.method_agreement);
    });
    if (merged.size() >= 2) {
      log_debug(kTarget, [] { return std::string("Runners-up:"); });
      for (std::size_t i = 1; i < std::min<std::size_t>(5, merged.size()); ++i) {
        log_debug(kTarget, [&] { return merged_line(i + 1, merged[i]); });
      }
    }
    const std::vector<std::string> reasons =
        legacy_win_reasons({w.bpm, w.confidence, w.method_agreement}, guardrails);
    log_debug(kTarget, [&] {
      if (reasons.empty()) return std::string("  → Won: highest confidence");
      return fmt::format("  → Won because: {}", fmt::join(reasons, ", "));
    });
  }
  return std::optional<LegacyBpmEstimate>{LegacyBpmEstimate{w.bpm, w.confidence, w.method_agreement}};
}

}  // namespace mln::tempo
