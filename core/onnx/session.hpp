#pragma once
// Model sessions on the bound ONNX Runtime (bind first, runtime_library.hpp).
//
//   auto builder = build_session_builder({}, threads);
//   builder->set_graph_optimization_level(0);
//   auto session = commit_model_file(std::move(*builder), model_path);
//   auto input = Value::borrow_floats(samples, shape);
//   auto outputs = session->run(&run_options, {{"x", &*input}});
//
// Errors that carry the runtime's own text are TextError; building and
// committing give ModelRuntimeError (Unavailable with that text). While
// commit_model_file builds the session, its thread is in an uncancellable
// step (core/cancel/thread_cancel.hpp): nothing can stop the runtime there.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/onnx/model_runtime_error.hpp"

namespace mln::onnx {

namespace detail {
struct OrtSessionOptions;
struct OrtSession;
struct OrtRunOptions;
struct OrtValue;
}  // namespace detail

class Session;

// An execution provider a caller adds ahead of the default CPU one.
struct ExecutionProvider {
  enum class Kind { Cpu };
  Kind kind = Kind::Cpu;
  bool use_arena = false;
};

class SessionBuilder {
 public:
  SessionBuilder(SessionBuilder&&) noexcept;
  SessionBuilder& operator=(SessionBuilder&&) noexcept;
  ~SessionBuilder();

  // 0 disables all graph optimisations; 1, 2 and 99 (all) as the runtime has them.
  Result<void, ModelRuntimeError> set_graph_optimization_level(int level);

 private:
  friend Result<SessionBuilder, ModelRuntimeError> build_session_builder(std::span<const ExecutionProvider>,
                                                                         int);
  friend Result<Session, ModelRuntimeError> commit_model_file(SessionBuilder&&, const std::filesystem::path&);
  explicit SessionBuilder(detail::OrtSessionOptions* options) : options_(options) {}
  detail::OrtSessionOptions* options_ = nullptr;
};

// Terminates session runs that use it; safe to call from any thread while a
// run is in progress.
class RunOptions {
 public:
  static Result<RunOptions, TextError> create();
  RunOptions(RunOptions&&) noexcept;
  RunOptions& operator=(RunOptions&&) noexcept;
  ~RunOptions();

  Result<void, TextError> set_terminate();
  Result<void, TextError> unset_terminate();

 private:
  friend class Session;
  explicit RunOptions(detail::OrtRunOptions* options) : options_(options) {}
  detail::OrtRunOptions* options_ = nullptr;
};

// A float tensor read out of a value: dimensions and the values, row-major.
// The values belong to the value they were read from.
struct FloatTensorView {
  std::vector<std::int64_t> shape;
  std::span<const float> data;
};

// An ONNX Runtime value (a tensor given to or returned by a run).
class Value {
 public:
  // A float tensor over `data`, which must outlive the value (no copy).
  static Result<Value, TextError> borrow_floats(std::span<const float> data, std::span<const std::int64_t> shape);

  Value(Value&&) noexcept;
  Value& operator=(Value&&) noexcept;
  ~Value();

  // Refused when the value is not a tensor of 32-bit floats.
  Result<FloatTensorView, TextError> float_tensor() const;

 private:
  friend class Session;
  explicit Value(detail::OrtValue* value) : value_(value) {}
  detail::OrtValue* value_ = nullptr;
};

struct NamedInput {
  std::string_view name;
  const Value* value = nullptr;
};

struct NamedOutput {
  std::string name;
  Value value;
};

class RunOutputs {
 public:
  explicit RunOutputs(std::vector<NamedOutput> outputs) : outputs_(std::move(outputs)) {}
  // Null when the run has no output of that name.
  const Value* find(std::string_view name) const;
  std::span<const NamedOutput> all() const noexcept { return outputs_; }

 private:
  std::vector<NamedOutput> outputs_;
};

class Session {
 public:
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();

  const std::vector<std::string>& input_names() const noexcept { return input_names_; }
  const std::vector<std::string>& output_names() const noexcept { return output_names_; }

  // Runs once and returns every output of the model, in the model's order.
  // One run at a time per session; `options` may be null.
  Result<RunOutputs, TextError> run(const RunOptions* options, std::span<const NamedInput> inputs);

 private:
  friend Result<Session, ModelRuntimeError> commit_model_file(SessionBuilder&&, const std::filesystem::path&);
  explicit Session(detail::OrtSession* session) : session_(session) {}
  detail::OrtSession* session_ = nullptr;
  std::vector<std::string> input_names_;
  std::vector<std::string> output_names_;
};

// Session options: memory pattern off, the caller's providers then the CPU
// provider with its arena off, intra-op threads max(n, 1), inter-op 1, idle
// pool threads that spin while the CPUs of the affinity mask have room and
// sleep beside other busy programs (detail/pool_spinning.hpp), and parallel
// loops cut into shrinking blocks, several per thread, so that no one thread
// holds a step.
Result<SessionBuilder, ModelRuntimeError> build_session_builder(std::span<const ExecutionProvider> providers,
                                                                int intra_op_threads);

// Loads a plain model from its path, a packed one from memory after
// unpacking; either may stand at `model_path` or at its packed sibling.
Result<Session, ModelRuntimeError> commit_model_file(SessionBuilder&& builder,
                                                     const std::filesystem::path& model_path);

}  // namespace mln::onnx
