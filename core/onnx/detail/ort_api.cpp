/*
 * Copies selected ONNX Runtime functions out of the library's API table into a struct of typed
 * pointers, treating the table as consecutive pointer-sized entries read by position. Each number
 * must match the function's place in the runtime's C API, and each field its signature, since the
 * compiler cannot check either.
 */
#include "core/onnx/detail/ort_api.hpp"

#include <cstring>

namespace mln::onnx::detail {

namespace {

// Entry `index` of the table, as the function pointer type of `out`.
template <class F>
void slot(const OrtApiTable* table, std::size_t index, F& out) noexcept {
  // The byte offset below uses sizeof(F) as the entry width, so a field of another size must not
  // compile.
  static_assert(sizeof(F) == sizeof(void (*)()));
  // With 8-byte pointers, index 3 reads bytes 24 to 31.
  std::memcpy(&out, reinterpret_cast<const unsigned char*>(table) + index * sizeof(F), sizeof(F));
}

}  // namespace

OrtApi read_api_table(const OrtApiTable* t) noexcept {
  // The table must reach at least entry 130, the highest read here.
  OrtApi a{};
  slot(t, 2, a.GetErrorMessage);
  slot(t, 3, a.CreateEnv);
  slot(t, 7, a.CreateSession);
  slot(t, 8, a.CreateSessionFromArray);
  slot(t, 9, a.Run);
  slot(t, 10, a.CreateSessionOptions);
  slot(t, 17, a.DisableMemPattern);
  slot(t, 23, a.SetSessionGraphOptimizationLevel);
  slot(t, 24, a.SetIntraOpNumThreads);
  slot(t, 25, a.SetInterOpNumThreads);
  slot(t, 30, a.SessionGetInputCount);
  slot(t, 31, a.SessionGetOutputCount);
  slot(t, 36, a.SessionGetInputName);
  slot(t, 37, a.SessionGetOutputName);
  slot(t, 39, a.CreateRunOptions);
  slot(t, 46, a.RunOptionsSetTerminate);
  slot(t, 47, a.RunOptionsUnsetTerminate);
  slot(t, 49, a.CreateTensorWithDataAsOrtValue);
  slot(t, 50, a.IsTensor);
  slot(t, 51, a.GetTensorMutableData);
  slot(t, 60, a.GetTensorElementType);
  slot(t, 61, a.GetDimensionsCount);
  slot(t, 62, a.GetDimensions);
  slot(t, 64, a.GetTensorShapeElementCount);
  slot(t, 65, a.GetTensorTypeAndShape);
  slot(t, 69, a.CreateCpuMemoryInfo);
  slot(t, 76, a.AllocatorFree);
  slot(t, 78, a.GetAllocatorWithDefaultOptions);
  slot(t, 93, a.ReleaseStatus);
  slot(t, 95, a.ReleaseSession);
  slot(t, 96, a.ReleaseValue);
  slot(t, 97, a.ReleaseRunOptions);
  slot(t, 99, a.ReleaseTensorTypeAndShapeInfo);
  slot(t, 100, a.ReleaseSessionOptions);
  slot(t, 130, a.AddSessionConfigEntry);
  return a;
}

}  // namespace mln::onnx::detail
