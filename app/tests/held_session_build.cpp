// The program with one change: building the bass separation model's session
// takes two minutes, as a large model's can on a slow machine, so that a
// check can signal the program while nothing can stop that step.

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/onnx/session.hpp"

namespace {

const bool held = [] {
  mln::onnx::set_session_build_hold([](const std::filesystem::path& model) {
    if (model.filename() == "htdemucs_ft_bass.onnx") std::this_thread::sleep_for(std::chrono::minutes(2));
  });
  return true;
}();

}  // namespace
