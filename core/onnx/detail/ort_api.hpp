/*
 * Gives C++ types to the runtime's C function table, so the library can be loaded by hand and
 * called through plain pointers. OrtApiBase yields the table for a requested version,
 * read_api_table copies the needed slots into OrtApi, and binding adds an environment, memory info
 * and an allocator to form one BoundRuntime. Callers reach that through bound_runtime and must
 * handle null before binding has succeeded. Calls that can fail return an OrtStatus pointer, null
 * on success, which the caller must release.
 */
#pragma once
// Our own declarations of the few ONNX Runtime C API entries we call. The
// library ships no header we could use; its function table only ever grows,
// so each entry keeps its zero-based position across versions.

#include <cstddef>
#include <cstdint>

namespace mln::onnx::detail {

// Opaque handles: only pointers to them cross the boundary, so their layouts stay private to the
// library.
struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtRunOptions;
struct OrtValue;
struct OrtMemoryInfo;
struct OrtAllocator;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtApiTable;  // the table itself, only ever read through slots

// The version of the table we ask for; 1.26 and newer serve it.
inline constexpr std::uint32_t kOrtApiVersion = 26;

// Enumerator values of the C API, passed as int, so each must keep the number the library gives
// it.
inline constexpr int kOrtLoggingLevelWarning = 2;
inline constexpr int kOrtElementFloat = 1;
inline constexpr int kOrtTypeTensor = 1;
inline constexpr int kOrtDeviceAllocator = 0;
inline constexpr int kOrtMemTypeDefault = 0;

struct OrtApiBase {
  // Returns null when the library does not serve the version; binding then reports
  // GetVersionString in its error.
  const OrtApiTable* (*GetApi)(std::uint32_t version);
  const char* (*GetVersionString)();
};

using GetApiBaseFn = const OrtApiBase* (*)();
using AppendCpuProviderFn = OrtStatus* (*)(OrtSessionOptions*, int use_arena);

// The entries we use, typed, filled from their table positions at bind time.
struct OrtApi {
  // The text belongs to the status, so copy it before calling ReleaseStatus.
  const char* (*GetErrorMessage)(const OrtStatus*);                                     // 2
  OrtStatus* (*CreateEnv)(int level, const char* logid, OrtEnv** out);                   // 3
  // The path is narrow char, as the library expects on Linux; on Windows it takes wide characters.
  OrtStatus* (*CreateSession)(const OrtEnv*, const char* path, const OrtSessionOptions*,
                              OrtSession** out);                                          // 7
  OrtStatus* (*CreateSessionFromArray)(const OrtEnv*, const void* data, std::size_t len,
                                       const OrtSessionOptions*, OrtSession** out);      // 8
  // An output slot that is null on entry is filled with a value the runtime allocates, and the
  // caller releases it with ReleaseValue.
  OrtStatus* (*Run)(OrtSession*, const OrtRunOptions*, const char* const* input_names,
                    const OrtValue* const* inputs, std::size_t input_len,
                    const char* const* output_names, std::size_t output_len,
                    OrtValue** outputs);                                                  // 9
  OrtStatus* (*CreateSessionOptions)(OrtSessionOptions** out);                           // 10
  OrtStatus* (*DisableMemPattern)(OrtSessionOptions*);                                   // 17
  OrtStatus* (*SetSessionGraphOptimizationLevel)(OrtSessionOptions*, int level);         // 23
  OrtStatus* (*SetIntraOpNumThreads)(OrtSessionOptions*, int);                           // 24
  OrtStatus* (*SetInterOpNumThreads)(OrtSessionOptions*, int);                           // 25
  OrtStatus* (*SessionGetInputCount)(const OrtSession*, std::size_t* out);               // 30
  OrtStatus* (*SessionGetOutputCount)(const OrtSession*, std::size_t* out);              // 31
  // The name is allocated with the given allocator and must go back through AllocatorFree with
  // that same allocator.
  OrtStatus* (*SessionGetInputName)(const OrtSession*, std::size_t index, OrtAllocator*,
                                    char** value);                                        // 36
  OrtStatus* (*SessionGetOutputName)(const OrtSession*, std::size_t index, OrtAllocator*,
                                     char** value);                                       // 37
  OrtStatus* (*CreateRunOptions)(OrtRunOptions** out);                                   // 39
  // The flag stays set on the options, so later runs with them also stop until
  // RunOptionsUnsetTerminate clears it.
  OrtStatus* (*RunOptionsSetTerminate)(OrtRunOptions*);                                  // 46
  OrtStatus* (*RunOptionsUnsetTerminate)(OrtRunOptions*);                                // 47
  // Wraps the caller's buffer without copying, so the buffer must outlive the value. The length is
  // in bytes, not elements: a float tensor of shape 2 x 3 needs 24.
  OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo*, void* data,
                                               std::size_t data_bytes, const std::int64_t* shape,
                                               std::size_t shape_len, int element_type,
                                               OrtValue** out);                          // 49
  OrtStatus* (*IsTensor)(const OrtValue*, int* out);                                     // 50
  // Points into the value's own storage and dangles once the value is released.
  OrtStatus* (*GetTensorMutableData)(OrtValue*, void** out);                             // 51
  OrtStatus* (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo*, int* out);        // 60
  OrtStatus* (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo*, std::size_t* out);  // 61
  // The caller supplies the array, sized from GetDimensionsCount.
  OrtStatus* (*GetDimensions)(const OrtTensorTypeAndShapeInfo*, std::int64_t* dims,
                              std::size_t len);                                           // 62
  OrtStatus* (*GetTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo*,
                                           std::size_t* out);                             // 64
  // Creates a new object each time, to be freed with ReleaseTensorTypeAndShapeInfo.
  OrtStatus* (*GetTensorTypeAndShape)(const OrtValue*, OrtTensorTypeAndShapeInfo** out); // 65
  OrtStatus* (*CreateCpuMemoryInfo)(int allocator_type, int mem_type,
                                    OrtMemoryInfo** out);                                 // 69
  OrtStatus* (*AllocatorFree)(OrtAllocator*, void* p);                                   // 76
  // The default allocator belongs to the runtime and must not be released.
  OrtStatus* (*GetAllocatorWithDefaultOptions)(OrtAllocator** out);                      // 78
  // The release entries return nothing, so cleanup cannot report a failure.
  void (*ReleaseStatus)(OrtStatus*);                                                      // 93
  void (*ReleaseSession)(OrtSession*);                                                    // 95
  void (*ReleaseValue)(OrtValue*);                                                        // 96
  void (*ReleaseRunOptions)(OrtRunOptions*);                                              // 97
  void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo*);                      // 99
  void (*ReleaseSessionOptions)(OrtSessionOptions*);                                      // 100
  OrtStatus* (*AddSessionConfigEntry)(OrtSessionOptions*, const char* key,
                                      const char* value);                                 // 130
};

// Reads the entries above out of the table returned by GetApi.
OrtApi read_api_table(const OrtApiTable* table) noexcept;

// The runtime this process is bound to; only valid once binding succeeded.
struct BoundRuntime {
  OrtApi api{};
  // Created once at binding and kept for the life of the process.
  OrtEnv* env = nullptr;
  OrtMemoryInfo* cpu_memory = nullptr;
  OrtAllocator* allocator = nullptr;
  // Looked up by symbol name, not by table position.
  AppendCpuProviderFn append_cpu_provider = nullptr;  // null when not exported
};

// The bound runtime, or null when nothing is bound yet.
const BoundRuntime* bound_runtime() noexcept;

}  // namespace mln::onnx::detail
