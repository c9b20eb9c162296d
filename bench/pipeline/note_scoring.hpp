#pragma once
// Note transcription scores as the MIREX note tasks count them: an estimate
// matches a reference note when its onset lies within 50 ms and its MIDI
// pitch is the same (and, for the offset score, its offset lies within
// max(50 ms, 20 % of the reference note's length)); each note matches at
// most once, and the matching is a maximum one.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace mln::bench {

struct ScoredNote {
  double onset_s = 0.0;
  double offset_s = 0.0;
  int pitch = 0;  // MIDI
};

struct NoteScores {
  double precision = 0.0;
  double recall = 0.0;
  double f = 0.0;
  std::size_t matched = 0;
};

NoteScores score_notes(std::span<const ScoredNote> reference, std::span<const ScoredNote> estimate,
                       bool with_offsets);

// The first three columns (onset_s, offset_s, midi_pitch) of a CSV file with
// a header line; none when the file cannot be read.
std::optional<std::vector<ScoredNote>> read_note_csv(const std::filesystem::path& path);

}  // namespace mln::bench
