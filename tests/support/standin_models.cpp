/*
 * Joins a file name to the build's model folder, without checking that it exists.
 */
#include "tests/support/standin_models.hpp"

namespace mln::test {

std::filesystem::path standin_model(std::string_view file_name) {
  return std::filesystem::path(MLN_STANDIN_MODEL_DIR) / file_name;
}

}  // namespace mln::test
