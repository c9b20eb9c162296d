/*
 * Checks how a requested buffer size is turned into one the device accepts.
 */
#include "core/playback/output_start.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace mln::playback {
namespace {

TEST(OutputStart, BufferRequestIsClampedThenFitIntoTheDeviceRange) {
  using device::BufferRange;
  struct Case {
    std::uint32_t requested;
    device::BufferSizeRange range;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {0, std::nullopt, 512},
      {8, std::nullopt, 16},
      {100000, std::nullopt, 16384},
      {512, BufferRange{256, 1024}, 512},
      {4096, BufferRange{256, 1024}, 1024},
      {16, BufferRange{1024, 256}, 256},   // reversed bounds still order
      {4096, BufferRange{0, 0}, 4096},     // an empty range says nothing
      {8, BufferRange{0, 8}, 8},
  };
  // Zero means 512, and other requests are held to 16 to 16384 before the device range applies.
  // The range has the last word: 8 is raised to 16, then cut back to 8 by {0, 8}.
  for (const auto& c : cases) {
    EXPECT_EQ(clamp_buffer_request(c.requested, c.range), c.expected) << c.requested;
  }
}

}  // namespace
}  // namespace mln::playback
