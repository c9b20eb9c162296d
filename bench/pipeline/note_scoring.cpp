/*
 * Scores an estimated list of notes against a reference list and reads such lists from CSV files.
 * score_notes first collects, for each reference note, the estimates close enough to match, then
 * has augment grow a one-to-one matching one reference at a time, and derives the ratios from its
 * size. est_match carries the matching between those calls: the index of the reference each
 * estimate is paired with, or -1.
 */
#include "bench/pipeline/note_scoring.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

namespace mln::bench {

namespace {

constexpr double kOnsetTolerance = 0.05;
constexpr double kOffsetRatio = 0.2;
constexpr double kOffsetMinTolerance = 0.05;

// Distances are compared after rounding to 7 decimals, so a note exactly on
// the tolerance counts whatever the float error of the subtraction.
double rounded(double v) { return std::round(v * 1e7) / 1e7; }

// Kuhn's augmenting paths: the size of a maximum matching is unique.
bool augment(std::size_t r, const std::vector<std::vector<std::size_t>>& edges, std::vector<std::ptrdiff_t>& est_match,
             std::vector<char>& seen) {
  for (std::size_t e : edges[r]) {
    if (seen[e]) continue;
    // A taken estimate is freed if its holder can move: when reference 0 may use estimates 0 and 1
    // but reference 1 only 0, reference 0 shifts to 1. Marking it first stops the recursion from
    // circling.
    seen[e] = 1;
    if (est_match[e] < 0 || augment(static_cast<std::size_t>(est_match[e]), edges, est_match, seen)) {
      est_match[e] = static_cast<std::ptrdiff_t>(r);
      return true;
    }
  }
  return false;
}

}  // namespace

NoteScores score_notes(std::span<const ScoredNote> reference, std::span<const ScoredNote> estimate,
                       bool with_offsets) {
  std::vector<std::vector<std::size_t>> edges(reference.size());
  for (std::size_t r = 0; r < reference.size(); ++r) {
    const ScoredNote& ref = reference[r];
    // A 1 s note allows 0.2 s; a 0.1 s note would allow 0.02 s, so the 0.05 s floor applies.
    const double offset_tolerance = std::max(kOffsetRatio * (ref.offset_s - ref.onset_s), kOffsetMinTolerance);
    for (std::size_t e = 0; e < estimate.size(); ++e) {
      const ScoredNote& est = estimate[e];
      if (est.pitch != ref.pitch) continue;
      if (rounded(std::abs(est.onset_s - ref.onset_s)) > kOnsetTolerance) continue;
      if (with_offsets && rounded(std::abs(est.offset_s - ref.offset_s)) > offset_tolerance) continue;
      edges[r].push_back(e);
    }
  }
  std::vector<std::ptrdiff_t> est_match(estimate.size(), -1);
  NoteScores s;
  for (std::size_t r = 0; r < reference.size(); ++r) {
    std::vector<char> seen(estimate.size(), 0);
    if (augment(r, edges, est_match, seen)) ++s.matched;
  }
  // Leaves the ratios at 0 and avoids dividing by zero.
  if (reference.empty() || estimate.empty()) return s;
  s.precision = static_cast<double>(s.matched) / static_cast<double>(estimate.size());
  s.recall = static_cast<double>(s.matched) / static_cast<double>(reference.size());
  if (s.precision + s.recall > 0.0) s.f = 2.0 * s.precision * s.recall / (s.precision + s.recall);
  return s;
}

std::optional<std::vector<ScoredNote>> read_note_csv(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);  // header
  std::vector<ScoredNote> out;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    char* cursor = line.data();
    ScoredNote n;
    // strtod stops at the first character it cannot use, so a missing comma there rejects the
    // whole file.
    n.onset_s = std::strtod(cursor, &cursor);
    if (*cursor++ != ',') return std::nullopt;
    n.offset_s = std::strtod(cursor, &cursor);
    if (*cursor++ != ',') return std::nullopt;
    n.pitch = static_cast<int>(std::strtol(cursor, &cursor, 10));
    out.push_back(n);
  }
  return out;
}

}  // namespace mln::bench
