#pragma once
// MIDI velocities from how loud each candidate is against the others of the
// same recording: the recording's dynamic range is spread over 34..125.
//
// Thread: any (each reads only its inputs).

#include <span>
#include <vector>

#include "core/pcm/audio_buffer.hpp"
#include "core/pitch/crepe_refinement.hpp"
#include "core/pitch/note_decoding.hpp"

namespace mln::service {

// Loudness of the whole note from the CREPE track's levels, its first 130 ms
// weighted. Nothing happens without candidates or track frames.
void velocities_from_track(std::vector<pitch::NoteCandidate>& candidates,
                           std::span<const pitch::CrepeTrackFrame> track);

// Loudness of the first 160 ms of each note from the audio itself. Nothing
// happens without candidates or samples.
void velocities_from_audio(std::vector<pitch::NoteCandidate>& candidates, const pcm::AudioBuffer& audio);

// One loudness in dB per candidate (extra values on either side are ignored):
// 1.5 dB under the 10th percentile gives 34, 1 dB over max(p95, p10 + 6)
// gives 125.
void assign_velocities(std::vector<pitch::NoteCandidate>& candidates, std::span<const float> loudness_db);

}  // namespace mln::service
