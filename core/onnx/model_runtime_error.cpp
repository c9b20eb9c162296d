/*
 * Builds an error's display text from the one field its kind makes valid; the free function
 * forwards to the method.
 */
#include "core/onnx/model_runtime_error.hpp"

#include <fmt/format.h>

namespace mln::onnx {

std::string ModelRuntimeError::message() const {
  if (kind == Kind::Io) return fmt::format("model runtime io error: {}", io.message());
  return fmt::format("model runtime unavailable: {}", text);
}

std::string fmt_model_runtime_error(const ModelRuntimeError& error) { return error.message(); }

}  // namespace mln::onnx
