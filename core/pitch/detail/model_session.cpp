/*
 * Prepares ONNX model runs: picks a thread count, binds the runtime library, opens a session from
 * a model file and ties a cancellation token to a call's run options. Binding and session errors
 * become backend_unavailable, a failure to create run options analysis_failed.
 */
#include "core/pitch/detail/model_session.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>


namespace mln::pitch::detail {

namespace {

PitchError unavailable(const onnx::ModelRuntimeError& e) { return PitchError::backend_unavailable(e.message()); }

}  // namespace

int intra_op_threads(std::optional<std::uint32_t> cpus, int cap) noexcept {
  const std::uint32_t n = cpus.value_or(2);
  // Half the CPUs, at least 2, but the cap wins: 8 CPUs under a cap of 3 give 3. The cap must not
  // be negative, as the cast would turn it into a huge limit.
  return static_cast<int>(std::min<std::uint32_t>(std::max<std::uint32_t>(n / 2, 2), static_cast<std::uint32_t>(cap)));
}

Result<void, PitchError> bind_runtime(const onnx::ExactRuntimeLibrary& library) {
  auto bound = onnx::ensure_onnx_runtime_bound(library);
  if (!bound) return std::unexpected(unavailable(bound.error()));
  return {};
}

Result<onnx::Session, PitchError> build_model_session(const std::filesystem::path& model_path, int threads) {
  auto builder = onnx::build_session_builder({}, threads);
  if (!builder) return std::unexpected(unavailable(builder.error()));
  auto session = onnx::commit_model_file(std::move(*builder), model_path);
  if (!session) return std::unexpected(unavailable(session.error()));
  return std::move(*session);
}

Result<TerminableRun, PitchError> TerminableRun::start(const cancel::CancellationToken& token) {
  auto options = onnx::RunOptions::create();
  if (!options) return std::unexpected(PitchError::analysis_failed(options.error().text));
  TerminableRun run;
  run.options_ = std::make_shared<onnx::RunOptions>(std::move(*options));
  // The weak pointer keeps the callback from extending the options' life; once they are gone, a
  // cancel does nothing here.
  run.registration_ = token.register_cancel_callback([weak = std::weak_ptr<onnx::RunOptions>(run.options_)] {
    // A refusal only means the call runs to its end; the run checks the
    // token right after it.
    if (auto shared = weak.lock()) (void)shared->set_terminate();
  });
  return run;
}

std::string shape_text(std::span<const std::int64_t> shape) { return fmt::format("[{}]", fmt::join(shape, ", ")); }

}  // namespace mln::pitch::detail
