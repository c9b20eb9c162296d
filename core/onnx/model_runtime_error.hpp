#pragma once
// The error of the model runtime layer: binding the ONNX Runtime library,
// building sessions and reading model files. Separation and pitch wrap its
// displayed text in their own errors.

#include <string>
#include <system_error>
#include <utility>

namespace mln::onnx {

struct ModelRuntimeError {
  enum class Kind { Io, Unavailable };

  Kind kind = Kind::Unavailable;
  std::error_code io;  // Io only
  std::string text;    // Unavailable only

  static ModelRuntimeError from_io(std::error_code ec) { return {Kind::Io, ec, {}}; }
  static ModelRuntimeError unavailable(std::string why) { return {Kind::Unavailable, {}, std::move(why)}; }

  // "model runtime io error: {}" or "model runtime unavailable: {}".
  std::string message() const;
};

std::string fmt_model_runtime_error(const ModelRuntimeError& error);

}  // namespace mln::onnx
