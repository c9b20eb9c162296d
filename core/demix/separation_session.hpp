#pragma once
// The ONNX Runtime session of one separation call: built once, run for
// every segment, dropped when the call returns (the model holds about 2 GB
// while loaded, so it is not kept between songs).
//
// While the session exists, cancelling the call's token terminates its run
// in progress; dropping the session withdraws that callback.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/cancel/cancellation_token.hpp"
#include "core/demix/separation_error.hpp"
#include "core/demix/separation_progress.hpp"
#include "core/onnx/session.hpp"

namespace mln::demix {

// The session and the run options its runs use, behind one shared handle;
// the cancel callback holds only a weak one.
struct SeparationRuntime {
  onnx::Session session;
  onnx::RunOptions run_options;
};

class SeparationSession {
 public:
  const std::string& input_name() const noexcept { return input_name_; }
  const std::string& output_name() const noexcept { return output_name_; }

  // One run with `input` fed to the input name; every output of the model.
  Result<onnx::RunOutputs, TextError> run(const onnx::Value& input);

 private:
  friend Result<SeparationSession, SeparationError> build_separation_session(const std::filesystem::path&,
                                                                             const SeparationContext&);
  SeparationSession() = default;  // only ever built complete
  std::shared_ptr<SeparationRuntime> runtime_;
  std::string input_name_;
  std::string output_name_;
  // Declared last so it is withdrawn first.
  cancel::CancelRegistration registration_;
};

// At most 8 intra-op threads, and graph optimisations off (level 0).
// Beside busy programs a run lasts as long as its calling thread's CPU time
// (the runtime's serial kernels, the loop blocks it takes itself): other
// pool sizes, finer blocks and the parallel executor measured no better.
inline constexpr int kMaxSeparationThreads = 8;

// The CPUs the process may use (1 when unknown), at most 8.
int separation_threads();

// Builds the session from a plain or packed model file. The runtime must
// already be bound. Errors: Inference with the runtime's text, "model has
// no inputs", "model has no outputs"; Cancelled when the token is cancelled
// once the model is loaded or while registering.
Result<SeparationSession, SeparationError> build_separation_session(const std::filesystem::path& model_path,
                                                                    const SeparationContext& context);

// "mix" when present, else the first; Inference "model has no inputs".
Result<std::string, SeparationError> select_input_name(std::span<const std::string> inputs);
// "stems" when present, else the first; Inference "model has no outputs".
Result<std::string, SeparationError> select_output_name(std::span<const std::string> outputs);

// Finds and binds a runtime library near the model (when the call was given
// no exact library); Inference with the runtime error's text.
Result<void, SeparationError> locate_runtime_near_model(const std::filesystem::path& model_path);

}  // namespace mln::demix
