#pragma once
// The background job the window waits for. Idle while the label is none.

#include <optional>
#include <string>

#include "core/cancel/cancellation_token.hpp"
#include "engine/service/worker_jobs.hpp"

namespace mln::app {

struct CurrentJob {
  service::JobId id{};
  std::optional<cancel::CancellationToken> token;  // the transcription's only
  float progress = 0.0f;                           // 0..1
  std::optional<std::string> label;

  bool running() const noexcept { return label.has_value(); }
};

}  // namespace mln::app
