// Runtime library: discovery, exact description, verification, and the
// process-wide binding with its latch.
//
// Loading a shared library runs its code, so the file that is loaded must be
// the file that was measured: binding opens the library once, hashes that
// open file, and hands the very same descriptor to the loader through
// /proc/self/fd, so it cannot be swapped between the check and the load.
// That path stays the library's name in the process (dladdr, the sanitizers'
// symbolizers, LSan's suppressions read the file again by it), so the
// descriptor stays open as long as the library, which is never unloaded: a
// closed one would let the name point at whatever file reuses the number.

#include "core/onnx/runtime_library.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/file_descriptor.hpp"
#include "core/base/sha256.hpp"
#include "core/onnx/detail/ort_api.hpp"

namespace mln::onnx {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHashBlock = 64 * 1024;

bool is_lower_hex_digest(const std::string& digest) {
  return digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Bytes equal, or component by component equal.
bool same_path(const fs::path& a, const fs::path& b) { return a.native() == b.native() || a == b; }

ModelRuntimeError integrity_failure(const ExactRuntimeLibrary& expected, std::uint64_t size,
                                    const std::string& digest) {
  return ModelRuntimeError::unavailable(fmt::format(
      "exact ONNX Runtime integrity failed at {}: expected {} bytes/{}, actual {} bytes/{}",
      expected.path.string(), expected.size, expected.sha256, size, digest));
}

std::error_code last_error() { return {errno, std::generic_category()}; }

Result<std::string, std::error_code> hash_descriptor(int fd) {
  Sha256 hasher;
  std::vector<std::byte> block(kHashBlock);
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    hasher.update(std::span(block.data(), static_cast<std::size_t>(n)));
  }
  return hasher.finish_hex();
}

// Process-wide binding state, guarded by the ownership lock. It is never
// reset: once a path is latched no other library is ever loaded.
struct BindingState {
  std::mutex lock;
  std::optional<ExactRuntimeLibrary> bound;
  std::optional<fs::path> latched;
  // A library our own earlier attempt loaded but could not initialise; kept
  // (never unloaded) so a retry for the latched path reuses it.
  void* handle = nullptr;
  FileDescriptor handle_file{-1};  // keeps /proc/self/fd/<n>, the library's name, valid
  std::optional<ExactRuntimeLibrary> loaded;
  detail::BoundRuntime runtime;
  std::atomic<const detail::BoundRuntime*> published{nullptr};
};

BindingState& state() {
  static BindingState s;
  return s;
}

std::string status_text(const detail::OrtApi& api, detail::OrtStatus* status) {
  std::string text = api.GetErrorMessage(status);
  api.ReleaseStatus(status);
  return text;
}

// Opens, measures, loads and initialises the library at `library.path`;
// under the lock. A runtime that is already in the process without our doing
// is refused: sessions must run on the library that was measured.
Result<void, ModelRuntimeError> load_exact_runtime_library(BindingState& s,
                                                                   const ExactRuntimeLibrary& library) {
  const std::string path_text = library.path.string();
  auto failed = [&](const std::string& why) {
    return std::unexpected(ModelRuntimeError::unavailable(
        fmt::format("ONNX Runtime failed to load exact library {}: {}", path_text, why)));
  };

  if (s.handle == nullptr) {
    // Any ONNX Runtime already in the global scope was not loaded by us.
    if (::dlsym(RTLD_DEFAULT, "OrtGetApiBase") != nullptr) {
      return std::unexpected(ModelRuntimeError::unavailable(fmt::format(
          "ONNX Runtime was initialized outside the exact runtime boundary before {}", path_text)));
    }
    FileDescriptor fd(::open(library.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(ModelRuntimeError::from_io(last_error()));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(ModelRuntimeError::from_io(last_error()));
    if (!S_ISREG(st.st_mode)) {
      return std::unexpected(ModelRuntimeError::unavailable(
          fmt::format("exact ONNX Runtime library is not a file: {}", path_text)));
    }
    auto digest = hash_descriptor(fd.get());
    if (!digest) return std::unexpected(ModelRuntimeError::from_io(digest.error()));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size != library.size || *digest != library.sha256) {
      return std::unexpected(integrity_failure(library, size, *digest));
    }
    const std::string fd_path = fmt::format("/proc/self/fd/{}", fd.get());
    // Loaded already, yet not by us: someone else owns that runtime.
    if (void* existing = ::dlopen(fd_path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
      ::dlclose(existing);
      return std::unexpected(ModelRuntimeError::unavailable(fmt::format(
          "ONNX Runtime was initialized outside the exact runtime boundary before {}", path_text)));
    }
    ::dlerror();
    void* handle = ::dlopen(fd_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      return failed(why != nullptr ? why : "the dynamic loader gave no reason");
    }
    s.handle = handle;
    s.handle_file = std::move(fd);
    s.loaded = library;
  } else if (s.loaded != library) {
    // Same latched path, but not the bytes loaded earlier.
    return std::unexpected(integrity_failure(library, s.loaded->size, s.loaded->sha256));
  }

  auto get_api_base = reinterpret_cast<detail::GetApiBaseFn>(::dlsym(s.handle, "OrtGetApiBase"));
  if (get_api_base == nullptr) return failed("the library does not export OrtGetApiBase");
  const detail::OrtApiBase* base = get_api_base();
  if (base == nullptr || base->GetApi == nullptr) return failed("OrtGetApiBase returned no API");
  const detail::OrtApiTable* table = base->GetApi(detail::kOrtApiVersion);
  if (table == nullptr) {
    const char* version = base->GetVersionString != nullptr ? base->GetVersionString() : nullptr;
    return failed(fmt::format("API version {} is not served by ONNX Runtime {}", detail::kOrtApiVersion,
                              version != nullptr ? version : "of unknown version"));
  }

  detail::BoundRuntime rt;
  rt.api = detail::read_api_table(table);
  rt.append_cpu_provider = reinterpret_cast<detail::AppendCpuProviderFn>(
      ::dlsym(s.handle, "OrtSessionOptionsAppendExecutionProvider_CPU"));
  if (auto* st = rt.api.CreateEnv(detail::kOrtLoggingLevelWarning, "marrowline", &rt.env)) {
    return failed(status_text(rt.api, st));
  }
  if (auto* st = rt.api.CreateCpuMemoryInfo(detail::kOrtDeviceAllocator, detail::kOrtMemTypeDefault,
                                            &rt.cpu_memory)) {
    return failed(status_text(rt.api, st));
  }
  if (auto* st = rt.api.GetAllocatorWithDefaultOptions(&rt.allocator)) {
    return failed(status_text(rt.api, st));
  }
  // Environment, memory info and allocator live as long as the process.
  s.runtime = rt;
  return {};
}

}  // namespace

namespace detail {

const BoundRuntime* bound_runtime() noexcept {
  return state().published.load(std::memory_order_acquire);
}

}  // namespace detail

std::vector<fs::path> runtime_library_candidates(const fs::path& directory) {
  return {directory / "linux-x64/libonnxruntime.so", directory / "linux-x64/libonnxruntime.so.1.26.0",
          directory / "libonnxruntime.so", directory / "libonnxruntime.so.1.26.0"};
}

Result<fs::path, TextError> discover_runtime_library(const RuntimeSearchPaths& search) {
  if (search.explicit_library) {
    if (is_file(*search.explicit_library)) return *search.explicit_library;
    return text_error(fmt::format("explicit ONNX Runtime library is not a file: {}",
                                  search.explicit_library->string()));
  }
  std::vector<std::string> searched;
  for (const auto& dir : search.directories) {
    for (const auto& candidate : runtime_library_candidates(dir)) {
      if (is_file(candidate)) return candidate;
      searched.push_back(candidate.string());
    }
  }
  if (searched.empty()) return text_error("ONNX Runtime binary was not found. Searched: no supported platform candidates");
  return text_error(fmt::format("ONNX Runtime binary was not found. Searched: {}", fmt::join(searched, ", ")));
}

Result<std::string, ModelRuntimeError> sha256_file_hex(const fs::path& path) {
  auto digest = mln::sha256_file_hex(path);
  if (!digest) return std::unexpected(ModelRuntimeError::from_io(digest.error()));
  return *digest;
}

Result<ExactRuntimeLibrary, ModelRuntimeError> describe_exact_runtime_library(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) {
    return std::unexpected(ModelRuntimeError::unavailable(fmt::format(
        "exact ONNX Runtime library {} cannot be resolved: {}", path.string(), ec.message())));
  }
  if (!is_file(canonical)) {
    return std::unexpected(ModelRuntimeError::unavailable(
        fmt::format("exact ONNX Runtime library is not a file: {}", canonical.string())));
  }
  const std::uintmax_t size = fs::file_size(canonical, ec);
  if (ec) return std::unexpected(ModelRuntimeError::from_io(ec));
  auto digest = sha256_file_hex(canonical);
  if (!digest) return std::unexpected(digest.error());
  if (size == 0 || !is_lower_hex_digest(*digest)) {
    return std::unexpected(ModelRuntimeError::unavailable(
        "exact ONNX Runtime expectation needs nonzero bytes and lowercase SHA-256"));
  }
  return ExactRuntimeLibrary{.path = std::move(canonical), .sha256 = std::move(*digest), .size = size};
}

Result<void, ModelRuntimeError> verify_exact_runtime_library(const ExactRuntimeLibrary& library) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(library.path, ec);
  if (ec) return std::unexpected(ModelRuntimeError::from_io(ec));
  auto digest = sha256_file_hex(library.path);
  if (!digest) return std::unexpected(digest.error());
  if (size != library.size || *digest != library.sha256) {
    return std::unexpected(integrity_failure(library, size, *digest));
  }
  return {};
}

Result<void, ModelRuntimeError> bind_exact_runtime_library(const ExactRuntimeLibrary& library) {
  BindingState& s = state();
  // std::mutex cannot be poisoned: a thread that throws while holding it
  // releases it through the lock guard.
  std::lock_guard guard(s.lock);
  if (s.bound) {
    if (s.bound->size == library.size && same_path(s.bound->path, library.path) &&
        s.bound->sha256 == library.sha256) {
      return {};
    }
    return std::unexpected(ModelRuntimeError::unavailable(
        fmt::format("ONNX Runtime is already bound to {}; refusing different exact library {}",
                    s.bound->path.string(), library.path.string())));
  }
  if (!s.latched) {
    s.latched = library.path;
  } else if (!same_path(*s.latched, library.path)) {
    return std::unexpected(ModelRuntimeError::unavailable(
        fmt::format("ONNX Runtime library path is already latched to {}; refusing different exact library {}",
                    s.latched->string(), library.path.string())));
  }

  Result<void, ModelRuntimeError> outcome;
  try {
    outcome = load_exact_runtime_library(s, library);
  } catch (const std::exception& e) {
    return std::unexpected(ModelRuntimeError::unavailable(fmt::format(
        "ONNX Runtime panicked while loading exact library {}: {}", library.path.string(), e.what())));
  } catch (...) {
    return std::unexpected(ModelRuntimeError::unavailable(
        fmt::format("ONNX Runtime panicked while loading exact library {}: non-string panic payload",
                    library.path.string())));
  }
  if (!outcome) return outcome;
  s.bound = library;
  s.published.store(&s.runtime, std::memory_order_release);
  return {};
}

Result<void, ModelRuntimeError> ensure_onnx_runtime_bound(const ExactRuntimeLibrary& library) {
  if (auto verified = verify_exact_runtime_library(library); !verified) return verified;
  return bind_exact_runtime_library(library);
}

Result<fs::path, ModelRuntimeError> bind_discovered_runtime(const RuntimeSearchPaths& search) {
  auto found = discover_runtime_library(search);
  if (!found) return std::unexpected(ModelRuntimeError::unavailable(found.error().text));
  auto library = describe_exact_runtime_library(*found);
  if (!library) return std::unexpected(library.error());
  if (auto bound = ensure_onnx_runtime_bound(*library); !bound) return std::unexpected(bound.error());
  return *found;
}

}  // namespace mln::onnx
