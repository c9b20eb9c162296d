#pragma once
// Widget ids: 64-bit values, never 0. A text id hashes a text alone; a child
// id mixes a parent id with a salt (text, number, or both). The hash is fixed
// for the life of the process and depends on every byte of the salt.

#include <cstdint>
#include <functional>
#include <string_view>

namespace tessel {

class Id {
 public:
  constexpr Id() noexcept = default;

  static Id from_text(std::string_view text) noexcept;
  static constexpr Id from_raw(std::uint64_t v) noexcept { return Id(v == 0 ? 1 : v); }

  Id with(std::string_view salt) const noexcept;
  Id with(std::uint64_t salt) const noexcept;
  Id with(std::string_view salt, std::uint64_t number) const noexcept;

  constexpr std::uint64_t value() const noexcept { return value_; }
  constexpr bool is_null() const noexcept { return value_ == 0; }
  friend constexpr bool operator==(Id, Id) = default;
  friend constexpr auto operator<=>(Id, Id) = default;

 private:
  constexpr explicit Id(std::uint64_t v) noexcept : value_(v) {}
  std::uint64_t value_ = 0;  // 0 only for the default-constructed "no id"
};

}  // namespace tessel

template <>
struct std::hash<tessel::Id> {
  std::size_t operator()(tessel::Id id) const noexcept { return static_cast<std::size_t>(id.value()); }
};
