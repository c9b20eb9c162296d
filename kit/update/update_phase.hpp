#pragma once
// What the updater is doing (ten phases, numbered as the dialog refers to
// them), what a worker hands back, and what the dialog asks for.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "kit/update/release_feed.hpp"

namespace mln::update {

namespace phase {
struct Idle {};
struct Checking {};
struct UpToDate {};
struct Available {
  Download download;
};
struct Downloading {
  std::uint64_t received = 0;
  std::uint64_t total = 0;  // the record's size
};
struct Ready {
  Download download;
  std::filesystem::path path;
  std::optional<std::string> error;  // installing or showing the file failed
};
struct Preparing {};
struct Done {};
struct Error {
  std::string message;
};
struct Incomplete {};

}  // namespace phase

using UpdatePhase = std::variant<phase::Idle, phase::Checking, phase::UpToDate, phase::Available,
                                 phase::Downloading, phase::Ready, phase::Preparing, phase::Done,
                                 phase::Error, phase::Incomplete>;

// The phase's number, 0 (Idle) to 9 (Incomplete).
inline std::size_t phase_number(const UpdatePhase& p) noexcept { return p.index(); }

struct WorkerFailure {
  std::string message;
};

using UpdateWorkerResult = std::variant<phase::Idle, phase::UpToDate, phase::Available, phase::Ready,
                                        phase::Done, WorkerFailure>;

namespace dialog_action {
struct SetAutomatic {
  bool value = true;
};
struct CheckNow {};
struct StartDownload {
  Download download;
};
struct StartInstall {
  Download download;
  std::filesystem::path path;
};
struct ShowInstaller {
  std::filesystem::path path;
};
}  // namespace dialog_action

using UpdateDialogAction =
    std::variant<dialog_action::SetAutomatic, dialog_action::CheckNow, dialog_action::StartDownload,
                 dialog_action::StartInstall, dialog_action::ShowInstaller>;

}  // namespace mln::update
