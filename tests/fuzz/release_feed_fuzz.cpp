// Fuzz target of the release feed: any body gives one outcome (no update,
// an update or a failure), never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/update/release_feed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > mln::update::feed_body_limit) return 0;  // the fetch refuses longer bodies
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  for (const auto& platform : mln::update::platform_table) {
    (void)mln::update::validate_release("https://downloads.example.org", "marrowline", "1.2.3", platform, body);
  }
  return 0;
}
