/*
 * Builds the ONNX Runtime session for one separation call and chooses the tensor names its runs
 * use. build_separation_session loads the model, moves session and run options into one shared
 * runtime, ties the token's cancel callback to that runtime, then resolves the names. run feeds
 * one tensor through those same run options, which is how a cancel from another thread reaches a
 * run in progress. A runtime library has to be bound before building; locate_runtime_near_model is
 * one way to do it.
 */
#include "core/demix/separation_session.hpp"

#include <algorithm>

#include "core/base/cpu_count.hpp"
#include "core/onnx/runtime_near_model.hpp"

namespace mln::demix {

namespace fs = std::filesystem;

namespace {

// The fallback to the first name lets a model with other tensor names work: {"audio"} gives
// "audio" when "mix" is preferred. The empty list is refused first because front() needs an
// element.
Result<std::string, SeparationError> select_name(std::span<const std::string> names, std::string_view preferred,
                                                 const char* none) {
  if (names.empty()) return std::unexpected(SeparationError::inference(none));
  const auto it = std::find(names.begin(), names.end(), preferred);
  return it != names.end() ? *it : names.front();
}

// Runs on the cancelling thread; the runtime may be gone already.
void terminate_separation_on_cancel(const std::weak_ptr<SeparationRuntime>& weak) {
  // lock() keeps the runtime alive for the length of this block, even if the session is dropped on
  // its own thread meanwhile.
  if (const std::shared_ptr<SeparationRuntime> runtime = weak.lock()) {
    (void)runtime->run_options.set_terminate();  // a failed request changes nothing we could act on
  }
}

}  // namespace

int separation_threads() {
  return static_cast<int>(std::min<std::uint32_t>(affinity_cpu_count().value_or(1), kMaxSeparationThreads));
}

Result<std::string, SeparationError> select_input_name(std::span<const std::string> inputs) {
  return select_name(inputs, "mix", "model has no inputs");
}

Result<std::string, SeparationError> select_output_name(std::span<const std::string> outputs) {
  return select_name(outputs, "stems", "model has no outputs");
}

Result<void, SeparationError> locate_runtime_near_model(const fs::path& model_path) {
  auto found = onnx::bind_runtime_near_model(model_path);
  if (!found) return std::unexpected(SeparationError::inference(found.error().message()));
  return {};
}

Result<onnx::RunOutputs, TextError> SeparationSession::run(const onnx::Value& input) {
  const onnx::NamedInput inputs[] = {{input_name_, &input}};
  // ONNX Runtime keeps the terminate flag set until it is unset, so after a cancel later runs with
  // these options fail too.
  return runtime_->session.run(&runtime_->run_options, inputs);
}

Result<SeparationSession, SeparationError> build_separation_session(const fs::path& model_path,
                                                                    const SeparationContext& context) {
  auto builder = onnx::build_session_builder({}, separation_threads());
  if (!builder) return std::unexpected(SeparationError::inference(builder.error().message()));
  if (auto level = builder->set_graph_optimization_level(0); !level) {
    return std::unexpected(SeparationError::inference(level.error().message()));
  }
  auto session = onnx::commit_model_file(std::move(*builder), model_path);
  if (!session) return std::unexpected(SeparationError::inference(session.error().message()));
  // The commit is not given the context, so a cancel that came while the model loaded is first
  // noticed here.
  if (context.cancelled()) return std::unexpected(SeparationError::cancelled());
  auto run_options = onnx::RunOptions::create();
  if (!run_options) return std::unexpected(SeparationError::inference(run_options.error().text));

  SeparationSession built;
  built.runtime_ = std::make_shared<SeparationRuntime>(SeparationRuntime{std::move(*session), std::move(*run_options)});
  if (context.token) {
    // A strong pointer in the callback would keep the loaded model alive for as long as the
    // callback exists.
    std::weak_ptr<SeparationRuntime> weak = built.runtime_;
    built.registration_ =
        context.token->register_cancel_callback([weak = std::move(weak)] { terminate_separation_on_cancel(weak); });
    // Catches a cancel that landed between the poll above and the registration. Returning drops
    // `built`, and the registration with it.
    if (context.token->is_cancelled()) return std::unexpected(SeparationError::cancelled());
  }
  // The names come from the shared runtime because the local session has been moved from.
  auto input = select_input_name(built.runtime_->session.input_names());
  if (!input) return std::unexpected(std::move(input.error()));
  auto output = select_output_name(built.runtime_->session.output_names());
  if (!output) return std::unexpected(std::move(output.error()));
  built.input_name_ = std::move(*input);
  built.output_name_ = std::move(*output);
  return built;
}

}  // namespace mln::demix
