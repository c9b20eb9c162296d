/*
 * Merges two lists of tempo candidates into one ranked list of estimates. Autocorrelation tempi
 * are first corrected by octaves against the leading comb tempi, then shortened to a limited list
 * and clustered with the comb candidates. The scored clusters become estimates whose confidences
 * are multiplied where the two lists agree, and a last boost may lift a tempo in the range 60..180
 * BPM. Ranking comes last because it has to see all boosts. The order of the input lists matters
 * throughout, since the steps take leading entries or the first match.
 */
#include "core/tempo/candidate_filter.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "core/base/float_text.hpp"
#include "core/base/log.hpp"
#include "core/tempo/float_order.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/tempo/shared_features.hpp"

namespace mln::tempo {

namespace {

constexpr auto kTarget = log_target::kCandidateFilter;

// Both limits belong to the range; a NaN tempo is outside it.
bool in_range(float bpm) noexcept { return bpm >= 60.0f && bpm <= 180.0f; }

// The result is a view into `v`, so the vector must outlive it and must not reallocate meanwhile.
// Asking for more entries than exist gives the whole list.
std::span<const BpmCandidate> first_n(const std::vector<BpmCandidate>& v, std::size_t n) {
  return std::span<const BpmCandidate>(v.data(), std::min(n, v.size()));
}

// One pass over the autocorrelation candidates: each takes the tempo of the
// first comb candidate that `matches` it, with `ratio` shown in the log.
template <class Matches, class Ratio>
void correct_octave_pass(std::vector<BpmCandidate>& autocorrelation,
                         std::span<const BpmCandidate> comb3, const char* kind, Matches matches,
                         Ratio ratio) {
  for (BpmCandidate& a : autocorrelation) {
    for (const BpmCandidate& c : comb3) {
      if (!matches(a.bpm, c.bpm)) continue;
      log_debug(kTarget, [&] {
        return fmt::format("Octave error detected ({}): autocorr={}, comb={}, ratio={}, "
                           "correcting to {}",
                           kind, plain_text(a.bpm), plain_text(c.bpm),
                           plain_text(ratio(a.bpm, c.bpm)), plain_text(c.bpm));
      });
      // Only the tempo is replaced; the candidate keeps its own confidence. Leaving the loop here
      // stops the new tempo from being matched again in the same pass.
      a.bpm = c.bpm;
      break;
    }
  }
}

// The second pass works on tempi the first has already changed, so their order affects the result.
// A tempo of 240 against a comb tempo of 120 is halved by the first pass, and 60 against 120 is
// doubled by the second.
void correct_octave_errors(std::vector<BpmCandidate>& autocorrelation,
                           std::span<const BpmCandidate> comb3, float tolerance) {
  correct_octave_pass(
      autocorrelation, comb3, "2x",
      [tolerance](float a, float c) {
        // A comb tempo outside 60..180 is accepted only if the autocorrelation tempo is itself
        // extreme. So 400 becomes 200 when the comb has 200, but 50 stays 50 when the comb has 25.
        return std::abs(a / c * 0.5f - 1.0f) < tolerance && (in_range(c) || a > 200.0f || a < 30.0f);
      },
      [](float a, float c) { return a / c; });
  correct_octave_pass(
      autocorrelation, comb3, "0.5x",
      [tolerance](float a, float c) { return std::abs(c / a * 0.5f - 1.0f) < tolerance && in_range(c); },
      [](float a, float c) { return c / a; });
}

// The first 10 autocorrelation candidates, then every later one in range
// that lies at least 1 BPM from all entries so far.
std::vector<BpmCandidate> limited_list(const std::vector<BpmCandidate>& autocorrelation) {
  // Both iterators come from views of the same vector, so they form a valid range.
  std::vector<BpmCandidate> limited(first_n(autocorrelation, 10).begin(),
                                    first_n(autocorrelation, 10).end());
  std::size_t added = 0;
  for (const BpmCandidate& a : autocorrelation) {
    if (!in_range(a.bpm)) continue;
    // The first ten entries meet themselves here at distance 0 and are not added twice. The check
    // also sees entries added by this loop: with 100 in the list, 100.5 is skipped, 101.2 is
    // added, and then 101.9 is skipped.
    const bool near = std::any_of(limited.begin(), limited.end(), [&](const BpmCandidate& l) {
      return std::abs(l.bpm - a.bpm) < 1.0f;
    });
    if (near) continue;
    limited.push_back(a);
    ++added;
  }
  if (added > 0) {
    log_debug(kTarget, [&] {
      return fmt::format(
          "Added {} reasonable-range autocorrelation candidates (60-180 BPM) to limited list",
          added);
    });
  }
  return limited;
}

// Clustering is greedy: a candidate joins the first cluster whose centre is within 2 BPM, or else
// starts a new one. The result therefore depends on the input order.
std::vector<CandidateCluster> cluster(std::span<const BpmCandidate> limited,
                                      std::span<const BpmCandidate> comb10) {
  std::vector<CandidateCluster> clusters;
  const auto join = [&clusters](const BpmCandidate& c) {
    for (CandidateCluster& k : clusters) {
      if (std::abs(k.bpm - c.bpm) <= 2.0f) {
        const float count = static_cast<float>(k.count);
        // The centre is the plain mean of the members' tempi, without confidence weights, and
        // moves with each one. After 120 and 121 it is 120.5, so 122.4 can still join although it
        // is 2.4 from the first member.
        k.bpm = (c.bpm + k.bpm * count) / (count + 1.0f);
        k.confidence_sum += c.confidence;
        k.count += 1;
        k.largest_confidence = std::max(k.largest_confidence, c.confidence);
        return;
      }
    }
    clusters.push_back({c.bpm, c.confidence, 1, c.confidence});
  };
  // The autocorrelation candidates go first and so set the initial centres that the comb
  // candidates may join.
  for (const BpmCandidate& c : limited) join(c);
  for (const BpmCandidate& c : comb10) join(c);
  return clusters;
}

bool direct_match(std::span<const BpmCandidate> list, float bpm) {
  return std::any_of(list.begin(), list.end(),
                     [&](const BpmCandidate& x) { return std::abs(x.bpm - bpm) < 2.5f; });
}

bool harmonic_match(std::span<const BpmCandidate> list, float bpm) {
  return std::any_of(list.begin(), list.end(), [&](const BpmCandidate& x) {
    // Dividing the larger by the smaller tempo makes the test work in both directions: 120 against
    // 60 gives 2, and 80 against 120 gives 1.5.
    const float h = std::max(x.bpm / bpm, bpm / x.bpm);
    return std::abs(h - 2.0f) < 0.1f || std::abs(h - 1.5f) < 0.1f;
  });
}

void boost(BpmEstimate& e, float factor, const char* kind) {
  const float before = e.confidence;
  e.confidence *= factor;
  log_debug(kTarget, [&] {
    return fmt::format("Consensus boost ({}): {} BPM (confidence: {} → {})", kind,
                       plain_text(e.bpm), plain_text(before), plain_text(e.confidence));
  });
}

// The boosts multiply. An in-range tempo found directly in both lists gains 1.5 * 1.4 = 2.1, so
// 0.5 becomes 1.05. Found directly in the comb list only, it gains up to 1.3 * 1.4 = 1.82. With
// the autocorrelation list alone, only the harmonic factor 1.3 can apply. A tempo with no direct
// match is left as it is.
void apply_consensus(BpmEstimate& e, std::span<const BpmCandidate> a5,
                     std::span<const BpmCandidate> c5) {
  const bool direct_a = direct_match(a5, e.bpm);
  const bool direct_c = direct_match(c5, e.bpm);
  if (direct_a && direct_c) {
    boost(e, 1.5f, "direct");
    if (in_range(e.bpm)) boost(e, 1.4f, "reasonable range");
  } else if (direct_a) {
    if (harmonic_match(c5, e.bpm)) boost(e, 1.3f, "harmonic");
  } else if (direct_c) {
    if (harmonic_match(a5, e.bpm)) boost(e, 1.3f, "harmonic");
    if (in_range(e.bpm)) boost(e, 1.4f, "reasonable range");
  }
}

void safety_check(std::vector<BpmEstimate>& estimates) {
  // The top five are counted in the order the scored clusters came in, since ranking has not
  // happened yet.
  const std::size_t top = std::min<std::size_t>(5, estimates.size());
  const auto in_top = std::count_if(estimates.begin(), estimates.begin() + static_cast<std::ptrdiff_t>(top),
                                    [](const BpmEstimate& e) { return in_range(e.bpm); });
  const auto total = std::count_if(estimates.begin(), estimates.end(),
                                   [](const BpmEstimate& e) { return in_range(e.bpm); });
  log_debug(kTarget, [&] {
    return fmt::format(
        "Safety check: {} reasonable candidates in top 5, {} total reasonable candidates in "
        "merged list",
        in_top, total);
  });
  if (total == 0) {
    log_warn(kTarget, [&] {
      return fmt::format(
          "No reasonable-range candidates (60-180 BPM) found in merged estimates! Total "
          "estimates: {}",
          estimates.size());
    });
    return;
  }
  if (in_top > 0) return;
  // The total is above zero at this point, so the search succeeds and `it` can be dereferenced.
  const auto it = std::find_if(estimates.begin(), estimates.end(),
                               [](const BpmEstimate& e) { return in_range(e.bpm); });
  log_debug(kTarget, [&] {
    return fmt::format("Safety boost: No reasonable-range candidate in top 5, boosting {} BPM (was "
                       "at position {}, confidence: {})",
                       plain_text(it->bpm), it - estimates.begin() + 1, plain_text(it->confidence));
  });
  it->confidence *= 2.0f;
}

// Halving out-of-range tempi affects the ranking only; the stored confidence is not changed.
float effective_confidence(const BpmEstimate& e) noexcept {
  return in_range(e.bpm) ? e.confidence : e.confidence * 0.5f;
}

// Whether `a` goes before `b`. Near-equal effective confidences favour the
// in-range tempo; this "near" is not transitive, so the ranking is not a
// strict weak order.
bool ranks_before(const BpmEstimate& a, const BpmEstimate& b) noexcept {
  const float ea = effective_confidence(a);
  const float eb = effective_confidence(b);
  // For example, 90 BPM at 0.3 goes before 200 BPM at 1.2: the latter counts as 0.6, and the gap
  // of 0.3 is below 0.5. A NaN confidence makes this test false and is left to the comparisons
  // below.
  if (std::abs(ea - eb) < 0.5f && in_range(a.bpm) != in_range(b.bpm)) return in_range(a.bpm);
  if (greater_nan_last(ea, eb)) return true;
  if (greater_nan_last(eb, ea)) return false;
  return a.method_agreement > b.method_agreement;
}

// A stable insertion sort: well defined for any comparison, where
// std::stable_sort needs a strict weak order. The lists hold some twenty
// estimates at most.
void rank(std::vector<BpmEstimate>& estimates) {
  for (std::size_t i = 1; i < estimates.size(); ++i) {
    const BpmEstimate moving = estimates[i];
    std::size_t j = i;
    // An estimate moves forward only past neighbours it ranks before, so ties keep their earlier
    // order.
    while (j > 0 && ranks_before(moving, estimates[j - 1])) {
      estimates[j] = estimates[j - 1];
      --j;
    }
    estimates[j] = moving;
  }
}

}  // namespace

std::vector<BpmEstimate> merge_bpm_candidates(std::vector<BpmCandidate> autocorrelation,
                                              std::vector<BpmCandidate> comb,
                                              float octave_tolerance_cents) {
  log_debug(kTarget, [&] {
    return fmt::format("Merging BPM candidates: {} autocorr, {} comb, octave_tolerance={} cents",
                       autocorrelation.size(), comb.size(), plain_text(octave_tolerance_cents));
  });
  if (autocorrelation.empty() && comb.empty()) return {};

  // Converts cents to a relative deviation: 50 cents give 2^(50/1200) - 1, about 0.029, so a
  // halved or doubled tempo may be off by about 2.9 %.
  const float tolerance = std::pow(2.0f, octave_tolerance_cents / 1200.0f) - 1.0f;
  if (!autocorrelation.empty() && !comb.empty()) {
    correct_octave_errors(autocorrelation, first_n(comb, 3), tolerance);
  }
  bool disagreement = false;
  if (!autocorrelation.empty() && !comb.empty()) {
    const float gap = std::abs(autocorrelation.front().bpm - comb.front().bpm);
    // Measured after the octave correction, so repaired octave errors no longer count. Leading
    // tempi of 120 and 135 disagree, while 120 and 60 do not because their gap is beyond the upper
    // limit.
    disagreement = gap > 10.0f && gap < 50.0f;
  }

  const std::vector<BpmCandidate> limited = limited_list(autocorrelation);
  const std::vector<CandidateCluster> clusters = cluster(limited, first_n(comb, 10));
  std::vector<BpmEstimate> estimates;
  estimates.reserve(clusters.size());
  for (const ScoredCluster& s : score_candidate_clusters(clusters, disagreement)) {
    estimates.push_back({s.bpm, s.confidence, s.count});
  }

  // Consensus looks at the five leading entries of each list only, fewer than were clustered.
  // These are views, so `limited` and `comb` must stay unchanged while they are used.
  const auto a5 = first_n(limited, 5);
  const auto c5 = first_n(comb, 5);
  for (BpmEstimate& e : estimates) apply_consensus(e, a5, c5);
  // Runs between the consensus boosts and the ranking, so that its doubled confidence still counts
  // in the final order.
  safety_check(estimates);
  rank(estimates);

  log_debug(kTarget, [&] {
    const BpmEstimate best = estimates.empty() ? BpmEstimate{} : estimates.front();
    return fmt::format("Merged to {} BPM estimates (best: {} BPM, confidence: {}, agreement: {})",
                       estimates.size(), plain_text(best.bpm), plain_text(best.confidence),
                       best.method_agreement);
  });
  return estimates;
}

}  // namespace mln::tempo
