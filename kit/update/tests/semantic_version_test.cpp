/*
 * Checks the version parser from three sides: which texts it takes, that printing gives back the
 * text read, and how parsed versions compare.
 */
#include "kit/update/semantic_version.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace mln::update {
namespace {

TEST(SemanticVersion, StrictGrammar) {
  for (const char* good : {"0.1.14", "1.0.0-rc.1", "2.0.0+build.5", "1.0.0-alpha-1.x.7+001.z", "0.0.0"}) {
    EXPECT_TRUE(parse_semantic_version(good)) << good;
  }
  // The last entry is 2^64, one more than an unsigned 64-bit number can hold, and is refused
  // instead of wrapping to 0.
  for (const char* bad : {"", "1", "1.0", "1.0.0 ", " 1.0.0", "v1.0.0", "01.0.0", "1.00.0", "1.0.0-",
                          "1.0.0-01", "1.0.0-a..b", "1.0.0+", "1.0.0+a_b", "1.0.0.0", "1.-1.0",
                          "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  }
}

TEST(SemanticVersion, PrintsWhatItRead) {
  EXPECT_EQ(parse_semantic_version("2.0.1")->to_string(), "2.0.1");
  EXPECT_EQ(parse_semantic_version("1.0.0-rc.1+b.2")->to_string(), "1.0.0-rc.1+b.2");
}

// Build metadata breaks ties here, which SemVer itself leaves out: 1.0.0+01 falls between 1.0.0+1
// and 1.0.0+2, so a leading zero counts only between equal numbers.
TEST(SemanticVersion, OrdersAsSemverThenBuildMetadata) {
  // Each is lower than the next.
  const std::vector<const char*> ascending = {
      "0.1.14", "0.2.0", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
      "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.0+1", "1.0.0+01", "1.0.0+2",
      "1.0.0+2.a", "1.0.0+a", "1.0.1", "10.0.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    const auto a = *parse_semantic_version(ascending[i]);
    const auto b = *parse_semantic_version(ascending[i + 1]);
    EXPECT_LT(a, b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(b, a);
  }
  EXPECT_EQ(*parse_semantic_version("1.2.3+x"), *parse_semantic_version("1.2.3+x"));
}

}  // namespace
}  // namespace mln::update
