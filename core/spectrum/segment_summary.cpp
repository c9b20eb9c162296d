/*
 * Picks records by their time stamp and averages them per segment. Each segment scans the whole
 * coarse list and then the whole fine list, so the records need no sorting and overlapping
 * segments may use the same record. The scan sums full records, and the summary reads out just the
 * positions it needs as means.
 */
#include "core/spectrum/segment_summary.hpp"

#include "core/fft/mel_bands.hpp"

namespace mln::spectrum {

namespace {

// Half-open, so with segments 0-1 and 1-2 a record at 1.0 s counts in the second one only.
bool inside(const FrameFeatures& r, const Segment& s) noexcept {
  return r.time_s() >= s.start_s && r.time_s() < s.end_s;
}

// Sums of every record position over the records inside a segment.
struct Accumulator {
  std::array<float, FrameFeatures::kCount> sums{};
  std::size_t count = 0;

  void add(const FrameFeatures& r) noexcept {
    for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += r.values[i];
    ++count;
  }
  // Without the zero test a segment holding no records would yield NaN from 0 / 0.
  float mean(std::size_t position) const noexcept {
    return count == 0 ? 0.0f : sums[position] / static_cast<float>(count);
  }
};

Accumulator accumulate(std::span<const FrameFeatures> records, const Segment& s) noexcept {
  Accumulator a;
  for (const FrameFeatures& r : records) {
    if (inside(r, s)) a.add(r);
  }
  return a;
}

}  // namespace

std::vector<FrameFeatures> frames_in_range(std::span<const FrameFeatures> records,
                                           const Segment& segment) {
  std::vector<FrameFeatures> out;
  for (const FrameFeatures& r : records) {
    if (inside(r, segment)) out.push_back(r);
  }
  return out;
}

std::vector<SegmentSummary> summarize_segments(std::span<const Segment> segments,
                                               std::span<const FrameFeatures> fine,
                                               std::span<const FrameFeatures> coarse) {
  std::vector<SegmentSummary> out;
  for (std::size_t index = 0; index < segments.size(); ++index) {
    const Segment& s = segments[index];
    // This also drops reversed segments: 2.0 to 1.0 has length -1.
    if (s.end_s - s.start_s <= 0.001f) continue;

    SegmentSummary summary;
    summary.segment_index = index;
    summary.start_s = s.start_s;
    summary.end_s = s.end_s;

    const Accumulator tonal = accumulate(coarse, s);
    float chroma_sum = 0.0f;
    for (std::size_t i = 0; i < 12; ++i) {
      summary.chroma[i] = tonal.mean(FrameFeatures::kChroma + i);
      chroma_sum += summary.chroma[i];
    }
    // Class means of 1.5 and 0.5 sum to 2 and become 0.75 and 0.25. A silent or empty segment
    // keeps its near-zero chroma instead of dividing by about 0.
    if (chroma_sum > fft::kSpectrumEpsilon) {
      for (float& c : summary.chroma) c /= chroma_sum;
    }

    const Accumulator a = accumulate(fine, s);
    if (a.count > 0) {
      for (std::size_t i = 0; i < 4; ++i) summary.energy[i] = a.mean(FrameFeatures::kEnergy + i);
      for (std::size_t i = 0; i < 6; ++i) summary.timbre[i] = a.mean(FrameFeatures::kTimbre + i);
      summary.rms = a.mean(FrameFeatures::kRms);
      summary.flux_norm = a.mean(FrameFeatures::kFluxNorm);
      summary.low_band_ratio = a.mean(FrameFeatures::kLowBandRatio);
      summary.centroid_hz = a.mean(FrameFeatures::kCentroidHz);
      summary.rolloff_hz = a.mean(FrameFeatures::kRolloffHz);
      summary.tonalness = a.mean(FrameFeatures::kTonalness);
      summary.onset = a.mean(FrameFeatures::kOnset);
    } else {
      // The coarse accumulator is already filled for the chroma, so the fallback needs no further
      // scan.
      summary.rms = tonal.mean(FrameFeatures::kRms);
      summary.tonalness = tonal.mean(FrameFeatures::kTonalness);
    }
    out.push_back(summary);
  }
  return out;
}

}  // namespace mln::spectrum
