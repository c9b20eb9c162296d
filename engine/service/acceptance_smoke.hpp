#pragma once
// The headless acceptance run: checks that the runtime binds and the models
// load, writes every export of the demo song into a folder, saves and reopens
// a project bundle, and describes what it made in "report.json".
//
//   run_acceptance_smoke     the whole run, stopping at the first failure
//   serialize_smoke_report   the report as one JSON object, keys in order
//   smoke_report_json        the same as pretty text (what report.json holds)
//   smoke_report_failed_keys the false flags that fail the run
//
// Thread: the calling thread; nothing is shared.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/json/writer.hpp"
#include "engine/service/model_discovery.hpp"
#include "engine/service/product.hpp"

namespace mln::service {

inline constexpr std::string_view kSmokeReportSchema = "marrowline.acceptance-smoke.v1";
inline constexpr std::uint64_t kSmokeCrepeBatch = 256;

struct SmokeReport {
  std::string schema{kSmokeReportSchema};
  std::string product{kProductName};
  std::string version{kProductVersion};
  std::uint64_t notes_count = 0;
  std::uint64_t chords_count = 0;
  std::uint64_t midi_bytes = 0;
  std::uint64_t pdf_bytes = 0;
  std::uint64_t wav_bytes = 0;
  std::uint64_t bundle_bytes = 0;
  std::uint64_t text_bytes = 0;
  bool bundle_roundtrip_verified = false;
  // True in every report that comes back: a failure to bind the runtime or
  // to verify and load the separation model ends the run instead.
  bool onnx_runtime_initialized = false;
  bool bass_separator_ready = false;
  // True once a session was made from the model; a missing or unloadable
  // pitch model is logged and leaves it false.
  bool basic_pitch_ready = false;
  bool crepe_ready = false;

  friend bool operator==(const SmokeReport&, const SmokeReport&) = default;
};

// The files a successful run leaves in its folder.
inline constexpr std::string_view kSmokeMidiFile = "groove.mid";
inline constexpr std::string_view kSmokePdfFile = "groove.pdf";
inline constexpr std::string_view kSmokeTextFile = "groove-tab.txt";
inline constexpr std::string_view kSmokeWavFile = "groove-bass.wav";
inline constexpr std::string_view kSmokeBundleFile = "groove.mlnproj";
inline constexpr std::string_view kSmokeReportFile = "report.json";

// Creates `folder` with its missing parents, finds the models with `env`'s
// searches and runs the checks and exports. Errors: "Cannot create smoke
// dir: {}", "HTDemucs FT Bass ONNX model missing from bundled resources.",
// "ONNX Runtime library missing from bundled resources.", "ONNX Runtime init
// failed: {}", the separation model's verification or session text, each
// export's and the bundle's own text, "Smoke bundle audio roundtrip
// failed.", the system's text for the sizes and the report file. Files
// written before a failure stay.
Result<SmokeReport, TextError> run_acceptance_smoke(const std::filesystem::path& folder,
                                                    const DiscoveryEnvironment& env);
Result<SmokeReport, TextError> run_acceptance_smoke(const std::filesystem::path& folder);

void serialize_smoke_report(const SmokeReport& report, json::Writer& writer);

// Pretty, two-space indent, no trailing line break. Our writer cannot fail,
// so there is no error to give.
std::string smoke_report_json(const SmokeReport& report);

// The false flags that fail the run, in report order: every flag but the
// pitch models'. A machine without a pitch model still passes; its report
// says which one is not there.
std::vector<std::string_view> smoke_report_failed_keys(const SmokeReport& report);

}  // namespace mln::service
