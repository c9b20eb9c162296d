#pragma once
// The error of every pitch-model operation: preparing the audio, loading and
// running Basic Pitch and CREPE, and decoding notes. Four variants, each with
// one display text given by message(); the tag order is part of the contract.

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/resample/resample_error.hpp"

namespace mln::pitch {

struct PitchCancelled {
  friend bool operator==(const PitchCancelled&, const PitchCancelled&) = default;
};

// The runtime library, a session or a model file could not be made ready;
// carries the model runtime's displayed error.
struct BackendUnavailable {
  std::string text;
  friend bool operator==(const BackendUnavailable&, const BackendUnavailable&) = default;
};

// A text of ours (an output of the wrong shape) or the runtime's own error.
struct AnalysisFailed {
  std::string text;
  friend bool operator==(const AnalysisFailed&, const AnalysisFailed&) = default;
};

enum class PitchErrorKind : std::uint8_t { Resample = 0, Cancelled = 1, BackendUnavailable = 2, AnalysisFailed = 3 };

class PitchError {
 public:
  using Variant = std::variant<resample::ResampleError, PitchCancelled, BackendUnavailable, AnalysisFailed>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  PitchError(T&& v) : v_(std::forward<T>(v)) {}  // NOLINT(google-explicit-constructor)

  static PitchError cancelled() { return PitchCancelled{}; }
  static PitchError backend_unavailable(std::string text) { return BackendUnavailable{std::move(text)}; }
  static PitchError analysis_failed(std::string text) { return AnalysisFailed{std::move(text)}; }

  PitchErrorKind kind() const noexcept { return static_cast<PitchErrorKind>(v_.index()); }
  const Variant& value() const noexcept { return v_; }
  template <class T> const T* get_if() const noexcept { return std::get_if<T>(&v_); }

  // The resample error's own text, "operation cancelled",
  // "backend unavailable: {}" or "analysis failed: {}".
  std::string message() const;

  friend bool operator==(const PitchError&, const PitchError&) = default;

 private:
  Variant v_;
};

inline std::string pitch_error_display(const PitchError& error) { return error.message(); }

}  // namespace mln::pitch
