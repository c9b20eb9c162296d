#pragma once
// The error of audio decoding and WAV writing: eight variants, each with one
// English display text given by message(). The tag order is part of the
// contract (kind() values 0 to 7).
//
// LimitExceeded and AllocationFailed carry 128-bit numbers so that a product
// of two 64-bit counts is always reported exactly.

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/base/audio_error_variants.hpp"
#include "core/base/int128.hpp"

namespace mln::codec {

struct IoError {
  std::string text;  // the I/O error's own text
  friend bool operator==(const IoError&, const IoError&) = default;
};

struct DecodeFailed {
  std::string text;
  friend bool operator==(const DecodeFailed&, const DecodeFailed&) = default;
};

struct EncodeFailed {
  std::string text;
  friend bool operator==(const EncodeFailed&, const EncodeFailed&) = default;
};

using mln::UnsupportedChannelLayout;

struct InvalidInput {
  std::string text;
  friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
};

struct LimitExceeded {
  std::string what;  // fixed label, e.g. "decoded frame count"
  uint128_t actual = 0;
  uint128_t limit = 0;
  friend bool operator==(const LimitExceeded&, const LimitExceeded&) = default;
};

using mln::AllocationFailed;  // what: a fixed label, e.g. "decoded audio samples"
using mln::BackendUnavailable;

enum class CodecErrorKind : std::uint8_t {
  Io = 0,
  Decode = 1,
  Encode = 2,
  UnsupportedChannelLayout = 3,
  InvalidInput = 4,
  LimitExceeded = 5,
  AllocationFailed = 6,
  BackendUnavailable = 7,
};

class CodecError {
 public:
  using Variant = std::variant<IoError, DecodeFailed, EncodeFailed, UnsupportedChannelLayout,
                               InvalidInput, LimitExceeded, AllocationFailed, BackendUnavailable>;

  // Implicit from any one variant: `return LimitExceeded{...};` reads well.
  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  CodecError(T&& v) : v_(std::forward<T>(v)) {}  // NOLINT(google-explicit-constructor)

  static CodecError io(std::string text) { return IoError{std::move(text)}; }
  static CodecError decode(std::string text) { return DecodeFailed{std::move(text)}; }
  static CodecError encode(std::string text) { return EncodeFailed{std::move(text)}; }
  static CodecError unsupported_channel_layout(std::string text) {
    return UnsupportedChannelLayout{std::move(text)};
  }
  static CodecError invalid_input(std::string text) { return InvalidInput{std::move(text)}; }
  static CodecError limit_exceeded(std::string what, uint128_t actual, uint128_t limit) {
    return LimitExceeded{std::move(what), actual, limit};
  }
  static CodecError allocation_failed(std::string what, uint128_t bytes) {
    return AllocationFailed{std::move(what), bytes};
  }
  static CodecError backend_unavailable(std::string text) {
    return BackendUnavailable{std::move(text)};
  }

  CodecErrorKind kind() const noexcept { return static_cast<CodecErrorKind>(v_.index()); }
  const Variant& value() const noexcept { return v_; }

  // The payload of the variant, or nullptr when it holds another one.
  template <class T> const T* get_if() const noexcept { return std::get_if<T>(&v_); }

  // The display text ("io error: {}", "audio {} exceeds its limit ({} > {})", ...).
  std::string message() const;

  friend bool operator==(const CodecError&, const CodecError&) = default;

 private:
  Variant v_;
};

inline std::string codec_error_display(const CodecError& e) { return e.message(); }

}  // namespace mln::codec
