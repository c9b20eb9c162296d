/*
 * Plans and runs FFTW transforms behind the RealFft and ComplexFft handles. plan() checks the
 * length, then takes a shared pair of forward and inverse plans from a cache keyed by kind and
 * length, building it on a miss. Each transform checks its span sizes first, then runs the plan
 * straight on the caller's arrays where their alignment and placement permit, and through freshly
 * allocated aligned scratch otherwise. Planning and plan destruction share one mutex, while
 * transforms run without taking it.
 */
#include "core/fft/fft.hpp"

#include <fftw3.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/cancel/thread_cancel.hpp"

namespace mln::fft {
namespace detail {

// FFTW's planner is not thread-safe; executing a finished plan is. Every
// plan is made and destroyed under this one lock.
std::mutex& planner_mutex() {
  // A function-local static is built on first use, exactly once even when several threads arrive
  // together, so the lock exists before any planning starts.
  static std::mutex m;
  return m;
}

// Owns the two directions of one kind and length. A null member means FFTW could not make that
// plan, so cached_plans checks both before sharing the pair.
struct PlanPair {
  fftwf_plan forward = nullptr;
  fftwf_plan inverse = nullptr;

  PlanPair() = default;
  // A copied pair would destroy the same FFTW plans twice, so the pair is only handed around by
  // pointer.
  PlanPair(const PlanPair&) = delete;
  PlanPair& operator=(const PlanPair&) = delete;
  ~PlanPair() {
    // The mutex is not recursive: a pair must not be destroyed by a thread that already holds it.
    std::lock_guard lock(planner_mutex());
    if (forward != nullptr) fftwf_destroy_plan(forward);
    if (inverse != nullptr) fftwf_destroy_plan(inverse);
  }
};

}  // namespace detail

namespace {

using detail::PlanPair;

enum class Kind { Real, Complex };

// Memory with the alignment the plans were made for.
template <class T>
class AlignedBuffer {
 public:
  // A count of 0 is raised to 1, so a null result can only mean that the allocation failed and
  // never that nothing was asked for.
  explicit AlignedBuffer(std::size_t count)
      : data_(static_cast<T*>(fftwf_malloc(sizeof(T) * std::max<std::size_t>(count, 1)))) {
    if (data_ == nullptr) throw std::bad_alloc();
  }
  ~AlignedBuffer() { fftwf_free(data_); }
  // The buffer is the sole owner of its memory; a copy would free it a second time.
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;

  T* get() const noexcept { return data_; }

 private:
  T* data_;
};

using ComplexBuffer = AlignedBuffer<fftwf_complex>;
using RealBuffer = AlignedBuffer<float>;

// std::complex<float> is laid out as two adjacent floats, real then imaginary, which is also the
// layout of fftwf_complex, so only the pointer type changes.
fftwf_complex* as_fftw(std::complex<float>* p) noexcept {
  return reinterpret_cast<fftwf_complex*>(p);
}

// Memory from fftwf_malloc has alignment value 0, and the plans are made on such memory. FFTW
// requires arrays given to an existing plan to match the alignment it was planned with.
bool aligned(const void* p) noexcept {
  // fftwf_alignment_of takes a non-const pointer but only inspects its value.
  return fftwf_alignment_of(static_cast<float*>(const_cast<void*>(p))) == 0;
}

// Tests half-open byte ranges, so ranges that merely touch do not overlap: 64 bytes at address
// 1000 end at 1064, and a range starting at 1064 is disjoint from them.
bool overlap(const void* a, std::size_t a_bytes, const void* b, std::size_t b_bytes) noexcept {
  const auto pa = reinterpret_cast<std::uintptr_t>(a);
  const auto pb = reinterpret_cast<std::uintptr_t>(b);
  return pa < pb + b_bytes && pb < pa + a_bytes;
}

// FFTW's basic planner takes the length as an int. Passing this check is what makes the narrowing
// cast in cached_plans lossless.
Result<void, FftError> check_length(std::size_t n) {
  if (n == 0) return std::unexpected(FftError{"FFT length must be nonzero"});
  if (n > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(
        FftError{fmt::format("FFT length {} exceeds the supported maximum {}", n, INT_MAX)});
  }
  return {};
}

// Demands an exact match, so a span that is too long is refused just like one that is too short. A
// real transform of length 1024 needs 1024 samples and 513 bins.
Result<void, FftError> check_span(std::string_view what, std::size_t have, std::size_t want) {
  if (have == want) return {};
  return std::unexpected(FftError{
      fmt::format("FFT {} holds {} values where the transform needs {}", what, have, want)});
}

// The caller must hold the planner mutex and pass a length that check_length accepted. Either plan
// may come back null.
std::unique_ptr<PlanPair> make_plans(Kind kind, int n) {
  auto plans = std::make_unique<PlanPair>();
  // Out-of-place plans on aligned scratch; later runs pass arrays of the same
  // alignment (or go through scratch). Estimated, never measured, so plans are
  // the same on every run.
  if (kind == Kind::Real) {
    // The scratch only has to live through planning, because each run names its own arrays through
    // FFTW's new-array execute functions.
    RealBuffer real(static_cast<std::size_t>(n));
    ComplexBuffer bins(static_cast<std::size_t>(n) / 2 + 1);
    // Preserving the input is what lets RealFft::forward run directly on the caller's const
    // samples.
    plans->forward = fftwf_plan_dft_r2c_1d(n, real.get(), bins.get(),
                                           FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    plans->inverse = fftwf_plan_dft_c2r_1d(n, bins.get(), real.get(),
                                           FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  } else {
    ComplexBuffer in(static_cast<std::size_t>(n));
    ComplexBuffer out(static_cast<std::size_t>(n));
    // The two complex plans differ in the sign of the exponent, and neither scales its result.
    plans->forward = fftwf_plan_dft_1d(n, in.get(), out.get(), FFTW_FORWARD,
                                       FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    plans->inverse = fftwf_plan_dft_1d(n, in.get(), out.get(), FFTW_BACKWARD,
                                       FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
  }
  return plans;
}

Result<std::shared_ptr<const PlanPair>, FftError> cached_plans(Kind kind, std::size_t n) {
  if (auto ok = check_length(n); !ok) return std::unexpected(ok.error());

  // Leaked on purpose: plans stay valid for threads still running at exit.
  static auto* cache = new std::map<std::pair<Kind, std::size_t>, std::shared_ptr<const PlanPair>>();

  std::unique_ptr<PlanPair> fresh;
  {
    // Lookup, planning and insertion form one critical section, so two threads asking for the same
    // new length cannot both plan it. Other planning calls wait meanwhile.
    std::lock_guard lock(detail::planner_mutex());
    if (auto it = cache->find({kind, n}); it != cache->end()) return it->second;
    fresh = make_plans(kind, static_cast<int>(n));
    // Only a complete pair enters the cache; after a failure the next request for that length
    // plans again.
    if (fresh->forward != nullptr && fresh->inverse != nullptr) {
      std::shared_ptr<const PlanPair> shared = std::move(fresh);
      // The map keeps its own reference, so the pair outlives the handles made from it.
      cache->emplace(std::pair{kind, n}, shared);
      return shared;
    }
  }
  // Destroyed outside the lock: the destructor takes it.
  fresh.reset();
  return std::unexpected(FftError{fmt::format("could not plan a {} FFT of length {}",
                                              kind == Kind::Real ? "real" : "complex", n)});
}

}  // namespace

// --- RealFft -----------------------------------------------------------------

Result<RealFft, FftError> RealFft::plan(std::size_t n) {
  auto plans = cached_plans(Kind::Real, n);
  if (!plans) return std::unexpected(plans.error());
  return RealFft(std::move(*plans), n);
}

Result<void, FftError> RealFft::forward(std::span<const float> input,
                                        std::span<std::complex<float>> bins) const {
  // The analyses run a transform per frame: a cancelled one stops at its next.
  cancel::interruption_point();
  if (auto ok = check_span("input", input.size(), size_); !ok) return ok;
  if (auto ok = check_span("output", bins.size(), bin_count()); !ok) return ok;

  // The plans were made out of place, so a direct run needs disjoint arrays as well as matching
  // alignment.
  const bool direct = aligned(input.data()) && aligned(bins.data()) &&
                      !overlap(input.data(), input.size_bytes(), bins.data(), bins.size_bytes());
  if (direct) {
    // The plan preserves its input, so the const_cast never leads to a write.
    fftwf_execute_dft_r2c(plans_->forward, const_cast<float*>(input.data()),
                          as_fftw(bins.data()));
    return {};
  }
  // This path copies the whole input before writing any bins, so overlapping spans still give the
  // right result. Running out of memory here throws std::bad_alloc instead of returning an
  // FftError.
  RealBuffer in(size_);
  ComplexBuffer out(bin_count());
  std::memcpy(in.get(), input.data(), input.size_bytes());
  fftwf_execute_dft_r2c(plans_->forward, in.get(), out.get());
  std::memcpy(static_cast<void*>(bins.data()), out.get(), bins.size_bytes());
  return {};
}

// Unlike forward, this has no interruption point of its own.
Result<void, FftError> RealFft::inverse(std::span<const std::complex<float>> bins,
                                        std::span<float> output) const {
  if (auto ok = check_span("input", bins.size(), bin_count()); !ok) return ok;
  if (auto ok = check_span("output", output.size(), size_); !ok) return ok;

  // The complex-to-real transform overwrites its input: always work on a copy.
  ComplexBuffer in(bin_count());
  std::memcpy(in.get(), bins.data(), bins.size_bytes());
  // The bins are already copied, so output may overlap them and its alignment alone decides
  // whether it can be written directly.
  if (aligned(output.data())) {
    fftwf_execute_dft_c2r(plans_->inverse, in.get(), output.data());
    return {};
  }
  RealBuffer out(size_);
  fftwf_execute_dft_c2r(plans_->inverse, in.get(), out.get());
  std::memcpy(output.data(), out.get(), output.size_bytes());
  return {};
}

// --- ComplexFft --------------------------------------------------------------

Result<ComplexFft, FftError> ComplexFft::plan(std::size_t n) {
  auto plans = cached_plans(Kind::Complex, n);
  if (!plans) return std::unexpected(plans.error());
  return ComplexFft(std::move(*plans), n);
}

namespace {

// Serves both directions; the plan passed in decides which. Using one span as input and output
// counts as overlap, so an in-place call goes through scratch.
Result<void, FftError> run_complex(fftwf_plan plan, std::size_t n,
                                   std::span<const std::complex<float>> input,
                                   std::span<std::complex<float>> output) {
  if (auto ok = check_span("input", input.size(), n); !ok) return ok;
  if (auto ok = check_span("output", output.size(), n); !ok) return ok;

  const bool direct = aligned(input.data()) && aligned(output.data()) &&
                      !overlap(input.data(), input.size_bytes(), output.data(), output.size_bytes());
  if (direct) {
    // Planned with FFTW_PRESERVE_INPUT: the input is only read.
    fftwf_execute_dft(plan, as_fftw(const_cast<std::complex<float>*>(input.data())),
                      as_fftw(output.data()));
    return {};
  }
  ComplexBuffer in(n);
  ComplexBuffer out(n);
  std::memcpy(in.get(), input.data(), input.size_bytes());
  fftwf_execute_dft(plan, in.get(), out.get());
  std::memcpy(static_cast<void*>(output.data()), out.get(), output.size_bytes());
  return {};
}

}  // namespace

Result<void, FftError> ComplexFft::forward(std::span<const std::complex<float>> input,
                                           std::span<std::complex<float>> output) const {
  // Runs before the size checks, so a cancelled thread gets the exception even when its spans are
  // wrong.
  cancel::interruption_point();
  return run_complex(plans_->forward, size_, input, output);
}

Result<void, FftError> ComplexFft::inverse(std::span<const std::complex<float>> input,
                                           std::span<std::complex<float>> output) const {
  return run_complex(plans_->inverse, size_, input, output);
}

}  // namespace mln::fft
