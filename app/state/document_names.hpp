#pragma once
// Names the document commands derive from a session or a path: the file
// stem of a title, the default names of saves and exports, and whether a
// path opens as a project or as audio.

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/service/worker_jobs.hpp"

namespace mln::app {

inline constexpr std::string_view kFallbackSessionStem = "marrowline-session";

// Every code point that is not an ASCII letter, digit or "_" becomes "-";
// "-" at either end is dropped; nothing left gives "marrowline-session".
std::string session_file_stem(std::string_view title);

// "{stem}.mlnproj".
std::string project_default_name(std::string_view title);

// "{stem}.mid", "{stem}-tab.pdf", "{stem}-tab.txt", "{stem}-bass.wav",
// "{stem}-no-bass.wav".
std::string export_default_name(service::ExportKind kind, std::string_view title);

// A name ending in ".mlnproj", or else ".json", in any ASCII letter case.
bool opens_as_project(const std::filesystem::path& path);

}  // namespace mln::app
