#include "core/onnx/session.hpp"

#include <algorithm>
#include <fstream>
#include <utility>

#include <fmt/format.h>

#include "core/base/numeric.hpp"
#include "core/cancel/thread_cancel.hpp"
#include "core/onnx/detail/ort_api.hpp"
#include "core/onnx/detail/pool_spinning.hpp"
#include "core/onnx/packed_model.hpp"

namespace mln::onnx {

namespace fs = std::filesystem;
using detail::BoundRuntime;
using detail::OrtStatus;

namespace {

constexpr const char* kNotBound = "ONNX Runtime is not bound";

// Blocks per pool thread at the start of a parallel loop (see build_session_builder).
constexpr const char* kDynamicBlockBase = "4";

// Under ThreadSanitizer the runtime's pool threads only run its own prebuilt
// code, which TSan cannot judge (tests/sanitizers/tsan.supp) and which runs
// several times slower there; on the calling thread alone every model test
// finishes in time and nothing TSan could check is lost.
#if defined(__SANITIZE_THREAD__)
constexpr bool kRuntimeOnCallingThread = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kRuntimeOnCallingThread = true;
#else
constexpr bool kRuntimeOnCallingThread = false;
#endif
#else
constexpr bool kRuntimeOnCallingThread = false;
#endif

// Takes ownership of a non-null status and gives its message.
std::string take_status(const BoundRuntime& rt, OrtStatus* status) {
  std::string text = rt.api.GetErrorMessage(status);
  rt.api.ReleaseStatus(status);
  return text;
}

std::unexpected<ModelRuntimeError> unavailable(const BoundRuntime& rt, OrtStatus* status) {
  return std::unexpected(ModelRuntimeError::unavailable(take_status(rt, status)));
}

std::unexpected<TextError> failed(const BoundRuntime& rt, OrtStatus* status) {
  return text_error(take_status(rt, status));
}

// Sessions and values exist only after binding, and binding is never undone.
const BoundRuntime& runtime() { return *detail::bound_runtime(); }

Result<std::vector<std::string>, ModelRuntimeError> read_names(
    const BoundRuntime& rt, detail::OrtSession* session,
    OrtStatus* (*count_fn)(const detail::OrtSession*, std::size_t*),
    OrtStatus* (*name_fn)(const detail::OrtSession*, std::size_t, detail::OrtAllocator*, char**)) {
  std::size_t count = 0;
  if (auto* st = count_fn(session, &count)) return unavailable(rt, st);
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    if (auto* st = name_fn(session, i, rt.allocator, &name)) return unavailable(rt, st);
    names.emplace_back(name);
    if (auto* st = rt.api.AllocatorFree(rt.allocator, name)) return unavailable(rt, st);
  }
  return names;
}

}  // namespace

// ---- SessionBuilder --------------------------------------------------------

SessionBuilder::SessionBuilder(SessionBuilder&& other) noexcept
    : options_(std::exchange(other.options_, nullptr)) {}

SessionBuilder& SessionBuilder::operator=(SessionBuilder&& other) noexcept {
  std::swap(options_, other.options_);
  return *this;
}

SessionBuilder::~SessionBuilder() {
  if (options_ != nullptr) runtime().api.ReleaseSessionOptions(options_);
}

Result<void, ModelRuntimeError> SessionBuilder::set_graph_optimization_level(int level) {
  const BoundRuntime& rt = runtime();
  if (auto* st = rt.api.SetSessionGraphOptimizationLevel(options_, level)) return unavailable(rt, st);
  return {};
}

Result<SessionBuilder, ModelRuntimeError> build_session_builder(std::span<const ExecutionProvider> providers,
                                                                int intra_op_threads) {
  const BoundRuntime* bound = detail::bound_runtime();
  if (bound == nullptr) return std::unexpected(ModelRuntimeError::unavailable(kNotBound));
  const BoundRuntime& rt = *bound;
  detail::OrtSessionOptions* options = nullptr;
  if (auto* st = rt.api.CreateSessionOptions(&options)) return unavailable(rt, st);
  SessionBuilder builder(options);
  if (auto* st = rt.api.DisableMemPattern(options)) return unavailable(rt, st);
  for (const ExecutionProvider& provider : providers) {
    if (rt.append_cpu_provider == nullptr) {
      return std::unexpected(ModelRuntimeError::unavailable("the CPU execution provider is not exported"));
    }
    if (auto* st = rt.append_cpu_provider(options, provider.use_arena ? 1 : 0)) return unavailable(rt, st);
  }
  // The default CPU provider is a convenience: the runtime falls back to it
  // on its own, so failing to register it does not fail the builder.
  if (rt.append_cpu_provider != nullptr) {
    if (auto* st = rt.append_cpu_provider(options, 0)) rt.api.ReleaseStatus(st);
  }
  const int threads = kRuntimeOnCallingThread ? 1 : std::max(intra_op_threads, 1);
  if (auto* st = rt.api.SetIntraOpNumThreads(options, threads)) return unavailable(rt, st);
  if (auto* st = rt.api.SetInterOpNumThreads(options, 1)) return unavailable(rt, st);
  // Idle pool threads spin where the CPUs have room; beside other programs
  // they sleep instead: a spinning thread spends the CPU time it shares on
  // waiting, and a worker that slept is scheduled ahead of the busy ones
  // when work comes.
  std::ifstream loadavg("/proc/loadavg");
  const char* spin = detail::cpus_have_room(detail::read_cpu_load(loadavg)) ? "1" : "0";
  for (const char* key : {"session.intra_op.allow_spinning", "session.inter_op.allow_spinning"}) {
    if (auto* st = rt.api.AddSessionConfigEntry(options, key, spin)) return unavailable(rt, st);
  }
  // Parallel loops are cut into 4 blocks per thread that shrink as the loop
  // nears its end, instead of the runtime's own blocks, which it coarsens to
  // as few as one per thread. The calling thread waits for every block handed
  // out, so with one block each a pool thread that other programs preempted
  // held the whole step; with small blocks the threads still running take
  // the rest.
  if (auto* st = rt.api.AddSessionConfigEntry(options, "session.dynamic_block_base", kDynamicBlockBase)) {
    return unavailable(rt, st);
  }
  return builder;
}

// ---- Session ---------------------------------------------------------------

Session::Session(Session&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)),
      input_names_(std::move(other.input_names_)),
      output_names_(std::move(other.output_names_)) {}

Session& Session::operator=(Session&& other) noexcept {
  std::swap(session_, other.session_);
  std::swap(input_names_, other.input_names_);
  std::swap(output_names_, other.output_names_);
  return *this;
}

Session::~Session() {
  if (session_ != nullptr) runtime().api.ReleaseSession(session_);
}

Result<Session, ModelRuntimeError> commit_model_file(SessionBuilder&& builder, const fs::path& model_path) {
  const SessionBuilder owned = std::move(builder);
  const BoundRuntime* bound = detail::bound_runtime();
  if (bound == nullptr) return std::unexpected(ModelRuntimeError::unavailable(kNotBound));
  const BoundRuntime& rt = *bound;
  auto resolved = resolve_model_or_packed_path(model_path);
  if (!resolved) {
    return std::unexpected(
        ModelRuntimeError::unavailable(fmt::format("ONNX model file was not found: {}", model_path.string())));
  }
  detail::OrtSession* raw = nullptr;
  // The runtime cannot be stopped while it builds a session (seconds for a
  // large model), and building one writes nothing: an exit need not wait.
  const cancel::UncancellableStep step;
  if (!is_packed_model_file(*resolved)) {
    if (auto* st = rt.api.CreateSession(rt.env, resolved->c_str(), owned.options_, &raw)) {
      return unavailable(rt, st);
    }
  } else {
    auto bytes = read_model_bytes(*resolved);
    if (!bytes) return std::unexpected(ModelRuntimeError::unavailable(bytes.error().text));
    if (auto* st = rt.api.CreateSessionFromArray(rt.env, bytes->data(), bytes->size(), owned.options_, &raw)) {
      return unavailable(rt, st);
    }
  }
  Session session(raw);
  auto inputs = read_names(rt, raw, rt.api.SessionGetInputCount, rt.api.SessionGetInputName);
  if (!inputs) return std::unexpected(inputs.error());
  auto outputs = read_names(rt, raw, rt.api.SessionGetOutputCount, rt.api.SessionGetOutputName);
  if (!outputs) return std::unexpected(outputs.error());
  session.input_names_ = std::move(*inputs);
  session.output_names_ = std::move(*outputs);
  return session;
}

Result<RunOutputs, TextError> Session::run(const RunOptions* options, std::span<const NamedInput> inputs) {
  const BoundRuntime& rt = runtime();
  std::vector<std::string> input_names;
  std::vector<const char*> input_name_ptrs;
  std::vector<const detail::OrtValue*> input_values;
  input_names.reserve(inputs.size());
  for (const NamedInput& input : inputs) {
    if (input.value == nullptr || input.value->value_ == nullptr) {
      return text_error(fmt::format("input {} has no value", input.name));
    }
    input_names.emplace_back(input.name);
    input_values.push_back(input.value->value_);
  }
  for (const std::string& name : input_names) input_name_ptrs.push_back(name.c_str());
  std::vector<const char*> output_name_ptrs;
  for (const std::string& name : output_names_) output_name_ptrs.push_back(name.c_str());
  std::vector<detail::OrtValue*> raw_outputs(output_names_.size(), nullptr);

  OrtStatus* st = rt.api.Run(session_, options != nullptr ? options->options_ : nullptr, input_name_ptrs.data(),
                             input_values.data(), input_values.size(), output_name_ptrs.data(),
                             output_name_ptrs.size(), raw_outputs.data());
  std::vector<NamedOutput> outputs;
  outputs.reserve(raw_outputs.size());
  for (std::size_t i = 0; i < raw_outputs.size(); ++i) outputs.push_back({output_names_[i], Value(raw_outputs[i])});
  if (st != nullptr) return failed(rt, st);
  return RunOutputs(std::move(outputs));
}

const Value* RunOutputs::find(std::string_view name) const {
  for (const NamedOutput& output : outputs_) {
    if (output.name == name) return &output.value;
  }
  return nullptr;
}

// ---- RunOptions ------------------------------------------------------------

Result<RunOptions, TextError> RunOptions::create() {
  const BoundRuntime* bound = detail::bound_runtime();
  if (bound == nullptr) return text_error(kNotBound);
  detail::OrtRunOptions* raw = nullptr;
  if (auto* st = bound->api.CreateRunOptions(&raw)) return failed(*bound, st);
  return RunOptions(raw);
}

RunOptions::RunOptions(RunOptions&& other) noexcept : options_(std::exchange(other.options_, nullptr)) {}

RunOptions& RunOptions::operator=(RunOptions&& other) noexcept {
  std::swap(options_, other.options_);
  return *this;
}

RunOptions::~RunOptions() {
  if (options_ != nullptr) runtime().api.ReleaseRunOptions(options_);
}

Result<void, TextError> RunOptions::set_terminate() {
  const BoundRuntime& rt = runtime();
  if (auto* st = rt.api.RunOptionsSetTerminate(options_)) return failed(rt, st);
  return {};
}

Result<void, TextError> RunOptions::unset_terminate() {
  const BoundRuntime& rt = runtime();
  if (auto* st = rt.api.RunOptionsUnsetTerminate(options_)) return failed(rt, st);
  return {};
}

// ---- Value -----------------------------------------------------------------

Value::Value(Value&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}

Value& Value::operator=(Value&& other) noexcept {
  std::swap(value_, other.value_);
  return *this;
}

Value::~Value() {
  if (value_ != nullptr) runtime().api.ReleaseValue(value_);
}

Result<Value, TextError> Value::borrow_floats(std::span<const float> data, std::span<const std::int64_t> shape) {
  const BoundRuntime* bound = detail::bound_runtime();
  if (bound == nullptr) return text_error(kNotBound);
  detail::OrtValue* raw = nullptr;
  // The runtime takes a mutable pointer but does not write to inputs.
  void* mutable_data = const_cast<float*>(data.data());
  if (auto* st = bound->api.CreateTensorWithDataAsOrtValue(bound->cpu_memory, mutable_data, data.size_bytes(),
                                                           shape.data(), shape.size(), detail::kOrtElementFloat,
                                                           &raw)) {
    return failed(*bound, st);
  }
  return Value(raw);
}

Result<FloatTensorView, TextError> Value::float_tensor() const {
  const BoundRuntime& rt = runtime();
  if (value_ == nullptr) return text_error("the value is empty");
  int is_tensor = 0;
  if (auto* st = rt.api.IsTensor(value_, &is_tensor)) return failed(rt, st);
  if (is_tensor == 0) return text_error("the value is not a tensor");
  detail::OrtTensorTypeAndShapeInfo* info = nullptr;
  if (auto* st = rt.api.GetTensorTypeAndShape(value_, &info)) return failed(rt, st);
  struct InfoGuard {
    const BoundRuntime& rt;
    detail::OrtTensorTypeAndShapeInfo* info;
    ~InfoGuard() { rt.api.ReleaseTensorTypeAndShapeInfo(info); }
  } guard{rt, info};
  int element_type = 0;
  if (auto* st = rt.api.GetTensorElementType(info, &element_type)) return failed(rt, st);
  if (element_type != detail::kOrtElementFloat) {
    return text_error(fmt::format("tensor element type {} is not 32-bit float", element_type));
  }
  std::size_t rank = 0;
  if (auto* st = rt.api.GetDimensionsCount(info, &rank)) return failed(rt, st);
  FloatTensorView view;
  view.shape.resize(rank);
  if (auto* st = rt.api.GetDimensions(info, view.shape.data(), rank)) return failed(rt, st);
  std::size_t count = 0;
  if (auto* st = rt.api.GetTensorShapeElementCount(info, &count)) return failed(rt, st);
  void* data = nullptr;
  if (auto* st = rt.api.GetTensorMutableData(value_, &data)) return failed(rt, st);
  if (count != 0 && data == nullptr) return text_error("the tensor has no data");
  view.data = std::span(static_cast<const float*>(data), count);
  return view;
}

}  // namespace mln::onnx
