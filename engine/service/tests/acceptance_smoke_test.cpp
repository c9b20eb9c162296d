// The acceptance run over resource trees that link the installed runtime and
// models, with one of them left out or replaced by garbage. Skipped, saying
// why, when setup has not installed them. Each case runs in its own process,
// so every case binds the runtime it is given.

#include "engine/service/acceptance_smoke.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/log.hpp"
#include "core/models/model_files.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tiny_models.hpp"

namespace mln::service {
namespace {

namespace fs = std::filesystem;

fs::path installed(std::string_view relative) { return test::source_dir() / "resources" / relative; }

bool models_installed() {
  for (const models::ModelFile& model : models::installed_models) {
    if (!fs::is_regular_file(installed(model.relative_path))) return false;
  }
  return fs::is_regular_file(test::installed_onnx_runtime());
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The report's false flags, in report order, as its text gives them.
std::vector<std::string> false_keys(const SmokeReport& report) {
  const std::string json = smoke_report_json(report);
  const std::regex flag(R"re("(\w+)": false)re");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), flag); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

enum class Slot { Present, Missing, Garbage };

struct Tree {
  Slot runtime = Slot::Present;
  Slot separation = Slot::Present;
  Slot basic_pitch = Slot::Present;
  Slot crepe = Slot::Present;
};

class AcceptanceSmoke : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!models_installed()) GTEST_SKIP() << "scripts/setup installs the runtime and models under resources/";
  }

  // resources/ in the temporary folder, each slot a link to the installed
  // file, a file of garbage, or nothing.
  void build(const Tree& tree) {
    place(tree.runtime, test::installed_onnx_runtime(), resources() / "models/onnxruntime/linux-x64/libonnxruntime.so");
    for (const auto& [slot, model] : {std::pair{tree.separation, models::separation_model},
                                      std::pair{tree.basic_pitch, models::basic_pitch_model},
                                      std::pair{tree.crepe, models::crepe_model}}) {
      place(slot, installed(model.relative_path), resources() / model.relative_path);
    }
  }

  void place(Slot slot, const fs::path& original, const fs::path& at) {
    if (slot == Slot::Missing) return;
    fs::create_directories(at.parent_path());
    if (slot == Slot::Present) {
      fs::create_symlink(original, at);
    } else {
      std::ofstream(at, std::ios::binary) << "not what it claims to be";
    }
  }

  fs::path resources() const { return dir_ / "resources"; }

  // Only the resources variable; no executable, so no folder beside it is
  // searched.
  DiscoveryEnvironment env() const {
    DiscoveryEnvironment e;
    e.variable = [root = resources().string()](std::string_view name) -> std::optional<std::string> {
      if (name == "MARROWLINE_RESOURCES") return root;
      return std::nullopt;
    };
    return e;
  }

  std::set<std::string> files_in(const fs::path& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }

  const std::set<std::string> kAllFiles{"groove.mid",     "groove.pdf",     "groove-tab.txt",
                                        "groove-bass.wav", "groove.mlnproj", "report.json"};

  test::TempDir dir_;
};

TEST_F(AcceptanceSmoke, WritesEveryFileIntoAFolderWithMissingParentsAndReportsThem) {
  build({});
  const fs::path out = dir_ / "a/b/smoke";
  auto report = run_acceptance_smoke(out, env());
  ASSERT_TRUE(report) << report.error().text;

  EXPECT_EQ(files_in(out), kAllFiles);
  EXPECT_EQ(report->notes_count, 58u);
  EXPECT_EQ(report->chords_count, 8u);
  EXPECT_EQ(report->midi_bytes, fs::file_size(out / "groove.mid"));
  EXPECT_EQ(report->pdf_bytes, fs::file_size(out / "groove.pdf"));
  EXPECT_EQ(report->wav_bytes, fs::file_size(out / "groove-bass.wav"));
  EXPECT_EQ(report->bundle_bytes, fs::file_size(out / "groove.mlnproj"));
  EXPECT_EQ(report->text_bytes, fs::file_size(out / "groove-tab.txt"));
  EXPECT_TRUE(false_keys(*report).empty());

  const std::string json = read_text(out / "report.json");
  EXPECT_EQ(json, smoke_report_json(*report));
  const std::regex member(R"re(\n  "(\w+)": )re");
  std::vector<std::string> keys;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), member); it != std::sregex_iterator(); ++it) {
    keys.push_back((*it)[1]);
  }
  const std::vector<std::string> order{"schema",      "product",        "version",     "notesCount",
                                       "chordsCount", "midiBytes",      "pdfBytes",    "wavBytes",
                                       "bundleBytes", "textBytes",      "bundleRoundtripVerified",
                                       "onnxRuntimeInitialized",        "bassSeparatorReady",
                                       "basicPitchReady",               "crepeReady"};
  EXPECT_EQ(keys, order) << json;
  EXPECT_TRUE(json.starts_with("{\n  \"schema\": \"marrowline.acceptance-smoke.v1\",\n  \"product\": \"marrowline\",\n"
                               "  \"version\": \"0.1.14\",\n"))
      << json;
  EXPECT_TRUE(json.ends_with("\n}")) << json;
}

TEST_F(AcceptanceSmoke, AnUnusablePitchModelIsReportedFalseAndTheRunGoesOn) {
  for (const Slot slot : {Slot::Missing, Slot::Garbage}) {
    SCOPED_TRACE(slot == Slot::Missing ? "missing" : "garbage");
    test::TempDir case_dir;
    fs::remove_all(resources());
    build({.crepe = slot});
    // The folder exists already, with a link planted where the report goes.
    const fs::path outside = dir_ / "outside.txt";
    std::ofstream(outside) << "keep";
    fs::create_symlink(outside, case_dir / "report.json");
    LogCapture log;
    auto report = run_acceptance_smoke(case_dir.path(), env());
    ASSERT_TRUE(report) << report.error().text;
    EXPECT_EQ(files_in(case_dir.path()), kAllFiles);
    EXPECT_FALSE(fs::is_symlink(case_dir / "report.json")) << "the link is replaced, not followed";
    EXPECT_EQ(read_text(outside), "keep");
    EXPECT_EQ(read_text(case_dir / "report.json"), smoke_report_json(*report));
    EXPECT_EQ(false_keys(*report), std::vector<std::string>{"crepeReady"});
    EXPECT_TRUE(report->basic_pitch_ready);
    EXPECT_TRUE(log.contains("acceptance", "CREPE")) << "the reason is logged";
  }
}

struct FailingCase {
  const char* name;
  Tree tree;
  std::string expected;  // the whole text, or its start when it ends in "..."
};

void PrintTo(const FailingCase& c, std::ostream* os) { *os << c.name; }

class AcceptanceSmokeFails : public AcceptanceSmoke, public ::testing::WithParamInterface<FailingCase> {};

TEST_P(AcceptanceSmokeFails, WithItsOwnTextAndNoExports) {
  build(GetParam().tree);
  const fs::path out = dir_ / "out";
  auto report = run_acceptance_smoke(out, env());
  ASSERT_FALSE(report);
  std::string expected = GetParam().expected;
  if (expected.ends_with("...")) {
    expected.resize(expected.size() - 3);
    EXPECT_TRUE(report.error().text.starts_with(expected)) << report.error().text;
  } else {
    EXPECT_EQ(report.error().text, expected);
  }
  EXPECT_TRUE(fs::is_directory(out));
  EXPECT_TRUE(fs::is_empty(out));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptanceSmokeFails,
    ::testing::Values(
        // A garbage runtime would fail to bind: the model is checked first.
        FailingCase{"NoSeparationModelBeforeBinding",
                    {.runtime = Slot::Garbage, .separation = Slot::Missing},
                    "HTDemucs FT Bass ONNX model missing from bundled resources."},
        FailingCase{"NoRuntime", {.runtime = Slot::Missing}, "ONNX Runtime library missing from bundled resources."},
        FailingCase{"GarbageSeparationModel", {.separation = Slot::Garbage},
                    "inference failed: model checksum mismatch: ..."},
        // Last, so that the cases also pass in one process: binding is
        // latched to the first library a process asks for.
        FailingCase{"GarbageRuntime", {.runtime = Slot::Garbage}, "ONNX Runtime init failed: ..."}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(AcceptanceSmokeFolder, AFileWhereTheFolderShouldBeFailsFirst) {
  test::TempDir dir;
  std::ofstream(dir / "taken") << "x";
  auto report = run_acceptance_smoke(dir / "taken", DiscoveryEnvironment{});
  ASSERT_FALSE(report);
  EXPECT_TRUE(report.error().text.starts_with("Cannot create smoke dir: ")) << report.error().text;
}

TEST(SmokeReportFlags, TheFalseFlagsFailTheRunAllButThePitchModels) {
  SmokeReport report;
  report.onnx_runtime_initialized = true;
  report.bass_separator_ready = true;
  report.basic_pitch_ready = true;
  EXPECT_EQ(false_keys(report), (std::vector<std::string>{"bundleRoundtripVerified", "crepeReady"}));
  EXPECT_EQ(smoke_report_failed_keys(report), std::vector<std::string_view>{"bundleRoundtripVerified"});
  report.bundle_roundtrip_verified = true;
  report.basic_pitch_ready = false;
  EXPECT_TRUE(smoke_report_failed_keys(report).empty());
  report.onnx_runtime_initialized = false;
  report.bass_separator_ready = false;
  EXPECT_EQ(smoke_report_failed_keys(report),
            (std::vector<std::string_view>{"onnxRuntimeInitialized", "bassSeparatorReady"}));
}

}  // namespace
}  // namespace mln::service
