#pragma once
// SHA-256 digests as 64 lower-case hexadecimal digits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace mln {

// Incremental hashing, for digests taken while data is copied.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::span<const std::byte> bytes);
  void update(std::string_view text) { update(std::as_bytes(std::span(text.data(), text.size()))); }
  // The digest of everything given so far; the hasher then starts anew.
  std::array<std::uint8_t, 32> finish();
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string to_hex(std::span<const std::uint8_t> bytes);

std::string sha256_hex(std::span<const std::byte> bytes);
std::string sha256_hex(std::string_view text);

// Reads the file in 64 KiB blocks.
std::expected<std::string, std::error_code> sha256_file_hex(const std::filesystem::path& path);

// Compares two hex digests ignoring letter case.
bool digests_equal(std::string_view a, std::string_view b) noexcept;

}  // namespace mln
