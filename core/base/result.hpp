#pragma once
// Result and error helpers shared by every library.
//
// Fallible operations return std::expected<T, E>, where E is the component's
// own error type with a message() giving the exact user-facing English text.
// Layers that report plain texts (the engine's decode, document and bundle
// code) use TextError.

#include <expected>
#include <string>
#include <utility>

namespace mln {

template <class T, class E>
using Result = std::expected<T, E>;

// A plain English error text.
struct TextError {
  std::string text;

  const std::string& message() const noexcept { return text; }
  friend bool operator==(const TextError&, const TextError&) = default;
};

inline std::unexpected<TextError> text_error(std::string text) {
  return std::unexpected(TextError{std::move(text)});
}

// Runs `f` on the error of `r`, keeping the value: maps a lower layer's error
// into this layer's (for example "Failed to decode '{}': {}").
template <class T, class E, class F>
auto map_error(std::expected<T, E>&& r, F&& f) {
  return std::move(r).transform_error(std::forward<F>(f));
}

}  // namespace mln
