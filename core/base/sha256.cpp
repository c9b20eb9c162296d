/*
 * Computes SHA-256 through libcrypto, piece by piece or in one call. The constructor starts a
 * digest, update feeds it, and finish returns the 32 bytes and starts the next, so one object can
 * hash several messages in turn. The byte, text and file helpers each use a local object and give
 * lowercase hex.
 */
#include "core/base/sha256.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>

#include "core/base/ascii_lower.hpp"

namespace mln {

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  ~State() { EVP_MD_CTX_free(ctx); }
};

namespace {
void start(EVP_MD_CTX* ctx) {
  if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available in libcrypto");
  }
}
}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  // state_ already exists here, so a throw from this line or the next still frees whatever was
  // allocated.
  if (state_->ctx == nullptr) throw std::bad_alloc();
  start(state_->ctx);
}

Sha256::~Sha256() = default;
// A moved-from object has a null state_, so it may only be destroyed or assigned to.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::byte> bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
}

std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(state_->ctx, out.data(), &len);
  // A finalised context takes no more data until it is initialised again.
  start(state_->ctx);
  return out;
}

std::string Sha256::finish_hex() {
  const auto digest = finish();
  return to_hex(digest);
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // High half first: 0xA5 becomes "a5".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

std::string sha256_hex(std::span<const std::byte> bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish_hex();
}

std::string sha256_hex(std::string_view text) {
  return sha256_hex(std::as_bytes(std::span(text.data(), text.size())));
}

std::expected<std::string, std::error_code> sha256_file_hex(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  Sha256 h;
  std::vector<std::byte> block(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so it is simply tried again.
      if (errno == EINTR) continue;
      // Taken before close, which may overwrite errno.
      const std::error_code code(errno, std::generic_category());
      ::close(fd);
      return std::unexpected(code);
    }
    if (n == 0) break;
    h.update(std::span(block.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return h.finish_hex();
}

bool digests_equal(std::string_view a, std::string_view b) noexcept {
  return ascii_iequals(a, b);
}

}  // namespace mln
