// The digests quoted in the model status name the files setup installs.

#include "engine/service/model_digests.hpp"

#include <gtest/gtest.h>

#include "core/base/sha256.hpp"
#include "core/onnx/packed_model.hpp"
#include "tests/support/tiny_models.hpp"

namespace mln::service {
namespace {

// The digest of the model at `path` (a packed sibling names its model in its header).
std::optional<std::string> installed_digest(const std::filesystem::path& path) {
  auto resolved = onnx::resolve_model_or_packed_path(path);
  if (!resolved) return std::nullopt;
  if (onnx::is_packed_model_file(*resolved)) {
    auto header = onnx::read_packed_model_header(*resolved);
    return header ? header->sha256_hex() : "(unreadable header)";
  }
  auto digest = sha256_file_hex(*resolved);
  return digest ? *digest : "(unreadable file)";
}

TEST(ShippedModelDigests, MatchTheInstalledModels) {
  const auto models = test::source_dir() / "resources/models";
  struct Case {
    const char* constant;
    std::string_view expected;
    std::filesystem::path file;
  };
  int checked = 0;
  for (const Case& c : {Case{"kBasicPitchModelSha256", kBasicPitchModelSha256, models / "basic-pitch-onnx/model.onnx"},
                        Case{"kCrepeModelSha256", kCrepeModelSha256, models / "crepe-onnx/full.onnx"}}) {
    const auto digest = installed_digest(c.file);
    if (!digest) continue;
    ++checked;
    EXPECT_EQ(*digest, c.expected) << "set " << c.constant << " in engine/service/model_digests.hpp to the digest of "
                                   << c.file;
  }
  if (checked == 0) GTEST_SKIP() << "no pitch model is installed under " << models;
}

}  // namespace
}  // namespace mln::service
