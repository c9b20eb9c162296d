#pragma once
// The background job the window waits for. Idle while the label is none.

#include <optional>
#include <string>

#include "core/cancel/cancellation_token.hpp"
#include "engine/domain/session_document.hpp"
#include "engine/infra/playback_session.hpp"
#include "engine/service/worker_jobs.hpp"

namespace mln::app {

// What a transcription changes before it completes (the analysis and the
// stems arrive on the way), put back when it ends cancelled or failed.
struct TranscriptionStash {
  std::optional<float> tempo_bpm;
  std::uint64_t bar_origin_ms = 0;
  std::vector<double> beat_grid_ms;
  std::vector<harmony::ChordRegion> chord_regions;
  std::optional<harmony::KeySignature> key_signature;
  bool stems_available = false;
  bool dirty = false;
  std::optional<infra::PlaybackSession> playback_session;  // shares its audio, copies nothing
  bool stems_replaced = false;  // new stems are playing
};

struct CurrentJob {
  service::JobId id{};
  std::optional<cancel::CancellationToken> token{};  // the transcription's only
  float progress = 0.0f;                             // 0..1
  std::optional<std::string> label;
  std::optional<TranscriptionStash> stash{};  // the transcription's only

  bool running() const noexcept { return label.has_value(); }
};

}  // namespace mln::app
