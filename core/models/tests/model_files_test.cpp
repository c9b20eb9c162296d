/*
 * Checks the table of expected model digests in two ways: each must be well-formed text, and each
 * model file found under the resources directory must hash to it. The directory is resolved from
 * an environment variable, or from the working directory when that is unset.
 */
#include "core/models/model_files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/base/sha256.hpp"

namespace mln::models {
namespace {

std::filesystem::path resources_dir() {
  const char* source = std::getenv("MLN_SOURCE_DIR");
  return std::filesystem::path(source != nullptr ? source : ".") / "resources";
}

TEST(ModelFiles, DigestsAreLowercaseSha256Text) {
  for (const ModelFile& model : installed_models) {
    EXPECT_EQ(model.sha256.size(), 64U) << model.relative_path;
    for (char c : model.sha256) {
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << model.relative_path;
    }
  }
}

// Setup builds the models deterministically, so the installed files must be
// exactly the ones the build expects.
TEST(ModelFiles, InstalledFilesMatchTheirDigests) {
  int checked = 0;
  for (const ModelFile& model : installed_models) {
    const std::filesystem::path path = resources_dir() / model.relative_path;
    if (!std::filesystem::is_regular_file(path)) {
      // A model that is not installed is passed over, not failed.
      continue;
    }
    auto digest = sha256_file_hex(path);
    // Stops the test before an empty result is dereferenced below.
    ASSERT_TRUE(digest.has_value()) << path;
    EXPECT_EQ(*digest, model.sha256) << path << ": rebuild with scripts/setup, or update model_files.hpp "
                                     << "when the model tools changed";
    ++checked;
  }
  // A mismatch also counts as checked, so only a run that found no file is reported as skipped.
  if (checked == 0) {
    GTEST_SKIP() << "no model installed under " << resources_dir() << " (run scripts/setup)";
  }
}

}  // namespace
}  // namespace mln::models
