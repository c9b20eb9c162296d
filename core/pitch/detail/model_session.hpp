#pragma once
// What the Basic Pitch and CREPE runs share: binding the runtime, building a
// session, the run options a cancellation terminates, and shape text.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/base/result.hpp"
#include "core/cancel/cancellation_token.hpp"
#include "core/onnx/runtime_library.hpp"
#include "core/onnx/session.hpp"
#include "core/pitch/pitch_error.hpp"

namespace mln::pitch::detail {

// min(max(n / 2, 2), cap) for n CPUs in the affinity mask, 2 when unknown:
// half the machine, so the two models never starve the rest of the program.
int intra_op_threads(std::optional<std::uint32_t> cpus, int cap) noexcept;

// Binds exactly `library`.
Result<void, PitchError> bind_runtime(const onnx::ExactRuntimeLibrary& library);

// A session at the runtime's default optimisation level, no providers of our
// own, the model plain or packed.
Result<onnx::Session, PitchError> build_model_session(const std::filesystem::path& model_path, int threads);

// The run options of one run, shared with a callback on the token that
// terminates the current session call when the token is cancelled. The
// callback holds them only weakly, so a cancel after the run finds nothing.
// Dropping withdraws the callback first, then lets go of the options.
class TerminableRun {
 public:
  static Result<TerminableRun, PitchError> start(const cancel::CancellationToken& token);

  const onnx::RunOptions* options() const noexcept { return options_.get(); }

 private:
  TerminableRun() = default;
  std::shared_ptr<onnx::RunOptions> options_;
  cancel::CancelRegistration registration_;  // declared last: dropped first
};

// "[1, 172, 88, 1]"
std::string shape_text(std::span<const std::int64_t> shape);

}  // namespace mln::pitch::detail
