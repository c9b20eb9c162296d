/*
 * Merges the four onset lists into ranked candidates in one sweep. The lists are flattened into
 * votes that carry a position and a detector number, the votes are sorted by position, and
 * neighbours within the tolerance are gathered into clusters. Each cluster then becomes one
 * candidate with a mean position, a confidence and a detector count. The sweep depends on the
 * sort, because a vote is only compared with the newest cluster.
 */
#include "core/tempo/onset_consensus.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/log.hpp"
#include "core/base/numeric.hpp"
#include "core/tempo/log_targets.hpp"

namespace mln::tempo {

namespace {

struct Vote {
  std::uint64_t position = 0;
  std::uint32_t detector = 0;
};

// Running totals of one candidate. The 128-bit sum keeps large 64-bit positions from wrapping
// before the mean is taken.
struct Cluster {
  uint128_t position_sum = 0;
  std::uint64_t members = 0;
  std::uint64_t newest = 0;  // the largest member position
  float weight_sum = 0.0f;
  std::uint32_t detectors = 0;  // bit per detector
};

}  // namespace

Result<std::vector<OnsetCandidate>, DspError> vote_onsets(OnsetLists lists,
                                                          const std::array<float, 4>& weights,
                                                          std::uint32_t tolerance_ms,
                                                          std::uint32_t sample_rate) {
  const auto target = log_target::kConsensus;
  if (sample_rate == 0) return invalid_input("Sample rate must be > 0");
  if (tolerance_ms == 0) return invalid_input("Tolerance must be > 0");
  for (const float w : weights) {
    if (w < 0.0f) return invalid_input("Weights must be non-negative");
  }
  log_debug(target, [&] {
    return fmt::format(
        "Voting on onsets: energy_flux={}, spectral_flux={}, hfc={}, hpss={}, tolerance={}ms",
        lists.energy_flux.size(), lists.spectral_flux.size(), lists.hfc.size(), lists.hpss.size(),
        tolerance_ms);
  });
  // The tolerance in samples, rounded down: 50 ms at 44100 Hz gives 2205.
  const std::uint64_t tolerance = saturating_cast<std::uint64_t>(
      static_cast<float>(tolerance_ms) / 1000.0f * static_cast<float>(sample_rate));

  std::vector<Vote> votes;
  votes.reserve(lists.energy_flux.size() + lists.spectral_flux.size() + lists.hfc.size() +
                lists.hpss.size());
  const std::array<const std::vector<std::uint64_t>*, 4> all = {
      &lists.energy_flux, &lists.spectral_flux, &lists.hfc, &lists.hpss};
  for (std::uint32_t d = 0; d < 4; ++d) {
    for (const std::uint64_t p : *all[d]) votes.push_back({p, d});
  }
  // The votes now hold everything needed, so the lists are released early. The pointers in `all`
  // see only empty lists from here on.
  lists = {};
  if (votes.empty()) return std::vector<OnsetCandidate>{};
  std::stable_sort(votes.begin(), votes.end(),
                   [](const Vote& a, const Vote& b) { return a.position < b.position; });

  // In position order a vote that misses the newest cluster misses every
  // older one too: each older cluster ended more than the tolerance before
  // the newest one began. So only the newest cluster is ever tried.
  std::vector<Cluster> clusters;
  for (const Vote& v : votes) {
    // The distance is measured from the newest member, not the first, so clusters can chain. With
    // a tolerance of 2205, votes at 0, 2000 and 4000 form one cluster with mean 2000. The
    // subtraction cannot wrap because the votes ascend.
    if (clusters.empty() || v.position - clusters.back().newest > tolerance) clusters.push_back({});
    Cluster& c = clusters.back();
    c.position_sum += v.position;
    ++c.members;
    c.newest = v.position;
    c.weight_sum += weights[v.detector];
    c.detectors |= 1u << v.detector;
  }
  const float total = weights[0] + weights[1] + weights[2] + weights[3];
  std::vector<OnsetCandidate> out;
  out.reserve(clusters.size());
  for (const Cluster& c : clusters) {
    OnsetCandidate o;
    o.sample_position = static_cast<std::uint64_t>(c.position_sum / c.members);
    o.time_seconds = static_cast<float>(o.sample_position) / static_cast<float>(sample_rate);
    // A detector with several votes in one cluster adds its weight for each of them, so the sum
    // can pass the total and is capped at 1. If all weights are zero, the confidence is 0 instead
    // of a division by zero.
    o.confidence = total > 0.0f ? std::clamp(c.weight_sum / total, 0.0f, 1.0f) : 0.0f;
    o.method_count = static_cast<std::uint32_t>(__builtin_popcount(c.detectors));
    out.push_back(o);
  }
  // The clusters were built in ascending position, and the stable sort keeps that order among
  // equal confidences.
  std::stable_sort(out.begin(), out.end(), [](const OnsetCandidate& a, const OnsetCandidate& b) {
    return a.confidence > b.confidence;
  });
  log_debug(target, [&] { return fmt::format("Consensus voting produced {} onset candidates", out.size()); });
  return out;
}

}  // namespace mln::tempo
