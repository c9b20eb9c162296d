#pragma once
// From decoded note candidates to the bass part: the fusion of the raw and
// the enhanced Basic Pitch runs, one note per onset, same-pitch fragments
// merged back unless they are real re-articulations, and every note placed
// on a string and fret with an id.
//
// Thread: any (each reads only its inputs).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/pitch/basic_pitch.hpp"
#include "core/pitch/crepe_refinement.hpp"
#include "core/pitch/note_decoding.hpp"
#include "engine/domain/fingering.hpp"
#include "engine/domain/note.hpp"
#include "engine/domain/tuning.hpp"

namespace mln::service {

// A candidate while clustering; confidence always within 0..1.
struct NoteSpan {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::uint32_t pitch = 0;  // MIDI
  std::uint8_t velocity = 0;
  float confidence = 0.0f;

  friend bool operator==(const NoteSpan&, const NoteSpan&) = default;
};

// Note evidence of the raw run, raised where the enhanced run agrees; onsets
// only where both runs see one. Fails when the runs differ in frames.
Result<pitch::BasicPitchActivations, TextError> fuse_basic_pitch_activations(
    pitch::BasicPitchActivations raw, pitch::BasicPitchActivations enhanced);

// None for an empty span, a pitch outside low..high, or (unless keep_all) a
// short or unsure candidate. A non-finite confidence counts as 0.
std::optional<NoteSpan> filter_note_candidates(const pitch::NoteCandidate& candidate, std::uint8_t low,
                                               std::uint8_t high, bool keep_all);

// The most confident span of a non-empty cluster; ties to the lower pitch,
// then to the later span.
NoteSpan pick_cluster_representative(std::span<const NoteSpan> cluster);

// None when the span is empty.
std::optional<domain::FingeringInput> to_fingering_inputs(const NoteSpan& span);

// One note per onset: spans starting within 70 ms of a cluster's first start
// are one cluster; each cluster's representative is cut at the next one's
// start. Ordered by start.
std::vector<domain::FingeringInput> cluster_note_onsets(std::vector<pitch::NoteCandidate> candidates,
                                                        std::uint8_t low, std::uint8_t high, bool keep_all);

// Same-pitch notes at most 90 ms apart become one note unless the later one
// has both a strong onset and an energy dip before it.
std::vector<domain::FingeringInput> merge_rearticulated_notes(std::vector<domain::FingeringInput> inputs,
                                                              const pitch::BasicPitchActivations& activations,
                                                              std::span<const pitch::CrepeTrackFrame> track,
                                                              std::uint8_t low, std::uint8_t high);

// The largest onset value within 40 ms of t_ms over pitches low..high; at least 0.
float max_onset_activation_near(const pitch::BasicPitchActivations& activations, std::uint64_t t_ms,
                                std::uint8_t low, std::uint8_t high);

// Whether the CREPE level dips (to 0.9 of the lower neighbour or less) in the
// 80 ms before t_ms between louder stretches before and after.
bool has_energy_dip_before(std::span<const pitch::CrepeTrackFrame> track, std::uint64_t t_ms);

// The pitch of each onset below `low` (never kept, only counted for the
// user): an onset peak of at least 0.35 whose note activation over the next
// 93 ms averages 0.15 or more and beats the lowest kept pitch's (so the
// lower edge of an in-range note is no note). Peaks within 60 ms are one
// onset, and a peak within 150 ms of one a semitone or less away is the same
// note struck once. In time order.
struct LowOnset {
  double time_s = 0.0;
  std::uint8_t pitch = 0;
};
std::vector<LowOnset> low_onsets_below_range(const pitch::BasicPitchActivations& activations, std::uint8_t low);
// Their pitches alone.
std::vector<std::uint8_t> onsets_below_range(const pitch::BasicPitchActivations& activations, std::uint8_t low);

// Places every input with the fingering cost model, in input order, and
// returns the notes in editor order with ids from "note-2".
std::vector<domain::Note> build_fingered_notes(std::span<const domain::FingeringInput> inputs,
                                               domain::Tuning tuning);

}  // namespace mln::service
