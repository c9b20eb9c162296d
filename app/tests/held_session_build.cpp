// The program with one change: building the bass separation model's session
// takes two minutes, as a large model's can on a slow machine, so that a
// check can signal the program while nothing can stop that step.
//
// The link sends every call of commit_model_file here (--wrap in
// CMakeLists.txt); the hold runs inside an uncancellable step, as the
// runtime's own build does, and the real build follows it.

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/cancel/thread_cancel.hpp"
#include "core/onnx/session.hpp"

using CommitResult = mln::Result<mln::onnx::Session, mln::onnx::ModelRuntimeError>;

CommitResult real_commit_model_file(mln::onnx::SessionBuilder&& builder, const std::filesystem::path& model)
    __asm__("__real__ZN3mln4onnx17commit_model_fileEONS0_14SessionBuilderERKNSt10filesystem7__cxx114pathE");

CommitResult held_commit_model_file(mln::onnx::SessionBuilder&& builder, const std::filesystem::path& model)
    __asm__("__wrap__ZN3mln4onnx17commit_model_fileEONS0_14SessionBuilderERKNSt10filesystem7__cxx114pathE");

CommitResult held_commit_model_file(mln::onnx::SessionBuilder&& builder, const std::filesystem::path& model) {
  if (model.filename() == "htdemucs_ft_bass.onnx") {
    const mln::cancel::UncancellableStep step;
    std::this_thread::sleep_for(std::chrono::minutes(2));
  }
  return real_commit_model_file(std::move(builder), model);
}
