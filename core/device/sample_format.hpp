#pragma once
// The ten sample encodings an output device may ask for, and the conversion
// of one rendered f32 value into each.
//
// Conversion: a non-finite value becomes 0, then it is clamped to [-1, 1];
// integer formats scale by 2^(bits-1) in f32, truncate toward zero and
// saturate; unsigned formats are the signed value with its top bit inverted.
// Silence (equilibrium) is 0 for signed and float formats and the midpoint
// for unsigned ones.

#include <cmath>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "core/base/numeric.hpp"

namespace mln::device {

enum class SampleFormat : std::uint8_t {
  I8 = 0,
  I16 = 1,
  I32 = 2,
  I64 = 3,
  U8 = 4,
  U16 = 5,
  U32 = 6,
  U64 = 7,
  F32 = 8,
  F64 = 9,
};

inline constexpr SampleFormat all_sample_formats[] = {
    SampleFormat::I8,  SampleFormat::I16, SampleFormat::I32, SampleFormat::I64, SampleFormat::U8,
    SampleFormat::U16, SampleFormat::U32, SampleFormat::U64, SampleFormat::F32, SampleFormat::F64,
};

std::string_view to_string(SampleFormat format) noexcept;
std::size_t sample_bytes(SampleFormat format) noexcept;

// The element type of each format and back.
template <class T> inline constexpr bool is_sample_type_v =
    std::is_same_v<T, std::int8_t> || std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::int32_t> ||
    std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
    std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t> || std::is_same_v<T, float> ||
    std::is_same_v<T, double>;

template <class T>
constexpr SampleFormat format_of() noexcept {
  static_assert(is_sample_type_v<T>);
  if constexpr (std::is_same_v<T, std::int8_t>) return SampleFormat::I8;
  else if constexpr (std::is_same_v<T, std::int16_t>) return SampleFormat::I16;
  else if constexpr (std::is_same_v<T, std::int32_t>) return SampleFormat::I32;
  else if constexpr (std::is_same_v<T, std::int64_t>) return SampleFormat::I64;
  else if constexpr (std::is_same_v<T, std::uint8_t>) return SampleFormat::U8;
  else if constexpr (std::is_same_v<T, std::uint16_t>) return SampleFormat::U16;
  else if constexpr (std::is_same_v<T, std::uint32_t>) return SampleFormat::U32;
  else if constexpr (std::is_same_v<T, std::uint64_t>) return SampleFormat::U64;
  else if constexpr (std::is_same_v<T, float>) return SampleFormat::F32;
  else return SampleFormat::F64;
}

// Calls f with a value of the element type of `format` (its value unused).
template <class F>
decltype(auto) visit_sample_type(SampleFormat format, F&& f) {
  switch (format) {
    case SampleFormat::I8: return f(std::int8_t{});
    case SampleFormat::I16: return f(std::int16_t{});
    case SampleFormat::I32: return f(std::int32_t{});
    case SampleFormat::I64: return f(std::int64_t{});
    case SampleFormat::U8: return f(std::uint8_t{});
    case SampleFormat::U16: return f(std::uint16_t{});
    case SampleFormat::U32: return f(std::uint32_t{});
    case SampleFormat::U64: return f(std::uint64_t{});
    case SampleFormat::F32: return f(float{});
    case SampleFormat::F64: break;
  }
  return f(double{});
}

template <class T>
constexpr T equilibrium() noexcept {
  static_assert(is_sample_type_v<T>);
  if constexpr (std::is_unsigned_v<T>) return static_cast<T>(T{1} << (sizeof(T) * 8 - 1));
  else return T{0};
}

// Thread: any. Realtime-safe: yes.
template <class T>
constexpr T convert_sample(float v) noexcept {
  static_assert(is_sample_type_v<T>);
  const float x = std::isfinite(v) ? (v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v)) : 0.0f;
  if constexpr (std::is_same_v<T, float>) {
    return x;
  } else if constexpr (std::is_same_v<T, double>) {
    return static_cast<double>(x);
  } else {
    using Signed = std::make_signed_t<T>;
    constexpr float scale = static_cast<float>(std::uint64_t{1} << (sizeof(T) * 8 - 1));
    const Signed s = saturating_cast<Signed>(x * scale);
    if constexpr (std::is_signed_v<T>) return s;
    else return static_cast<T>(static_cast<T>(s) ^ equilibrium<T>());
  }
}

}  // namespace mln::device
