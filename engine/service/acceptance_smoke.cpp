// The headless acceptance run.
//
// Sections: the models and the runtime, the exports and the bundle, the
// report.
//
// The models are found with the same searches as a transcription, but a
// missing pitch model only makes its flag false, so the run still proves
// everything else on a machine that lacks one. "Ready" means a session was
// made: a file that is present but does not load must not pass.

#include "engine/service/acceptance_smoke.hpp"

#include <array>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/log.hpp"
#include "core/base/publish.hpp"
#include "core/demix/model_verification.hpp"
#include "core/demix/separation_session.hpp"
#include "core/models/model_files.hpp"
#include "core/pitch/basic_pitch.hpp"
#include "core/pitch/crepe.hpp"
#include "engine/domain/session_conversion.hpp"
#include "engine/domain/session_document.hpp"
#include "engine/infra/bundle_open.hpp"
#include "engine/infra/bundle_save.hpp"
#include "engine/infra/demo_song.hpp"
#include "engine/service/export_midi.hpp"
#include "engine/service/export_tab_pdf.hpp"
#include "engine/service/export_text_tab.hpp"
#include "engine/service/export_wav.hpp"

namespace mln::service {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "acceptance";
constexpr std::uint8_t kSmokePdfGrid = 2;  // 1/16

// ---------------------------------------------------------------------------
// the models and the runtime

struct ModelChecks {
  bool basic_pitch = false;
  bool crepe = false;
};

// Binds the runtime, proves the separation model and makes a session of
// each model; the sessions are dropped at once (the separation model alone
// holds about 2 GB while loaded).
Result<ModelChecks, TextError> check_models(const DiscoveryEnvironment& env) {
  const std::optional<fs::path> bass = find_bass_separation_model(env);
  if (!bass || !fs::is_regular_file(*bass)) {
    return text_error("HTDemucs FT Bass ONNX model missing from bundled resources.");
  }
  const PitchModelStatus basic_pitch = basic_pitch_model_status(basic_pitch_search_paths(env));
  const PitchModelStatus crepe = crepe_model_status(crepe_search_paths(env));

  auto library_path = onnx::discover_runtime_library(runtime_search_paths(env, *bass));
  if (!library_path) {
    log_warn(kLogTarget, [&] { return library_path.error().text; });
    return text_error("ONNX Runtime library missing from bundled resources.");
  }
  auto library = onnx::describe_exact_runtime_library(*library_path);
  if (!library) return text_error(library.error().message());
  if (auto bound = onnx::ensure_onnx_runtime_bound(*library); !bound) {
    return text_error(fmt::format("ONNX Runtime init failed: {}", bound.error().message()));
  }

  if (auto verified = demix::verify_model_file(*bass, models::separation_model.sha256, {}); !verified) {
    return text_error(verified.error().message());
  }
  if (auto session = demix::build_separation_session(*bass, {}); !session) {
    return text_error(session.error().message());
  }

  ModelChecks out;
  if (!basic_pitch.model_file) {
    log_warn(kLogTarget, [&] { return basic_pitch.message; });
  } else if (auto session = pitch::load_basic_pitch_with_runtime(*basic_pitch.model_file, *library); !session) {
    log_warn(kLogTarget, [&] { return fmt::format("Basic Pitch model does not load: {}", session.error().message()); });
  } else {
    out.basic_pitch = true;
  }
  if (!crepe.model_file) {
    log_warn(kLogTarget, [&] { return crepe.message; });
  } else if (auto session = pitch::load_crepe_with_runtime(*crepe.model_file, kSmokeCrepeBatch, *library); !session) {
    log_warn(kLogTarget, [&] { return fmt::format("CREPE model does not load: {}", session.error().message()); });
  } else {
    out.crepe = true;
  }
  return out;
}

// ---------------------------------------------------------------------------
// the exports and the bundle

Result<void, TextError> write_exports(const fs::path& folder, const domain::SessionDocument& session,
                                      const infra::DemoGrooveAudio& audio) {
  const domain::ExportDocument document = domain::build_export_document(session);
  if (auto r = export_midi_file(document, folder / kSmokeMidiFile, domain::session_tempo_bpm(session.tempo_bpm)); !r) {
    return r;
  }
  if (auto r = export_tab_pdf(folder / kSmokePdfFile, document, kSmokePdfGrid); !r) return r;
  if (auto r = export_text_tab(document, folder / kSmokeTextFile); !r) return r;
  return export_wav_stem(folder / kSmokeWavFile, audio.bass);
}

// Saves the bundle, reopens it and decodes its audio; whether the round
// trip kept the notes, the source and both stems.
Result<bool, TextError> bundle_round_trip(const fs::path& folder, const domain::SessionDocument& session,
                                          const infra::DemoGrooveAudio& audio) {
  infra::BundleContent content{
      .bass = pcm::share_audio_buffer(audio.bass),
      .accompaniment = pcm::share_audio_buffer(audio.accompaniment),
      .source = infra::Rendered{.audio = pcm::share_audio_buffer(audio.mix),
                                .name = std::string(infra::demo_groove_file_name())}};
  auto saved = infra::save_project_bundle_path(folder / kSmokeBundleFile, domain::session_to_project_document(session),
                                               std::move(content));
  if (!saved) return std::unexpected(saved.error());

  auto reopened = infra::open_project_bundle(*saved);
  if (!reopened) return std::unexpected(reopened.error());
  if (!reopened->bundle) return text_error("Smoke bundle audio roundtrip failed.");
  // The decoder's own text is not passed on: the run reports the round trip.
  auto decoded = infra::decode_bundle_audio(*reopened->bundle);
  if (!decoded || !*decoded) return text_error("Smoke bundle audio roundtrip failed.");

  const infra::BundleAudio& back = **decoded;
  const domain::SessionDocument reread = domain::session_from_project_document(std::move(reopened->document));
  const std::uint64_t channels = back.source.channel_count();
  return reread.notes.size() == session.notes.size() && channels >= 1 && back.source.samples.size() >= channels &&
         back.bass.has_value() && back.accompaniment.has_value();
}

Result<std::uint64_t, TextError> size_of_file(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return text_error(ec.message());
  return static_cast<std::uint64_t>(size);
}

}  // namespace

// ---------------------------------------------------------------------------
// the run

Result<SmokeReport, TextError> run_acceptance_smoke(const fs::path& folder, const DiscoveryEnvironment& env) {
  std::error_code ec;
  fs::create_directories(folder, ec);  // 0777 before the process mask
  if (!ec && !fs::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return text_error(fmt::format("Cannot create smoke dir: {}", ec.message()));

  auto models = check_models(env);
  if (!models) return std::unexpected(models.error());

  SmokeReport report;
  report.onnx_runtime_initialized = true;
  report.bass_separator_ready = true;
  report.basic_pitch_ready = models->basic_pitch;
  report.crepe_ready = models->crepe;

  {
    // Scoped so the song's buffers are gone before the report is written.
    const domain::SessionDocument session = infra::build_demo_groove_document();
    const infra::DemoGrooveAudio audio = infra::render_demo_groove_audio(session);
    if (auto written = write_exports(folder, session, audio); !written) return std::unexpected(written.error());
    auto verified = bundle_round_trip(folder, session, audio);
    if (!verified) return std::unexpected(verified.error());
    report.bundle_roundtrip_verified = *verified;
    report.notes_count = session.notes.size();
    report.chords_count = session.chord_regions.size();
  }

  const std::pair<std::string_view, std::uint64_t*> sizes[] = {{kSmokeMidiFile, &report.midi_bytes},
                                                                {kSmokePdfFile, &report.pdf_bytes},
                                                                {kSmokeWavFile, &report.wav_bytes},
                                                                {kSmokeBundleFile, &report.bundle_bytes},
                                                                {kSmokeTextFile, &report.text_bytes}};
  for (const auto& [name, field] : sizes) {
    auto size = size_of_file(folder / name);
    if (!size) return std::unexpected(size.error());
    *field = *size;
  }

  // A link planted at the name is replaced, never followed, and a reader
  // never sees half a report.
  if (auto published = publish_file(folder / kSmokeReportFile, smoke_report_json(report), {.follow_links = false});
      !published) {
    const PublishError& failure = published.error();
    return text_error(failure.detail.empty() ? failure.code.message() : failure.detail);
  }
  return report;
}

Result<SmokeReport, TextError> run_acceptance_smoke(const fs::path& folder) {
  return run_acceptance_smoke(folder, DiscoveryEnvironment::current());
}

// ---------------------------------------------------------------------------
// the report

namespace {

struct Flag {
  std::string_view key;
  bool value;
  bool required;  // false fails the run
};

// The flags with their keys, in report order.
std::array<Flag, 5> flags(const SmokeReport& report) {
  return {{{"bundleRoundtripVerified", report.bundle_roundtrip_verified, true},
           {"onnxRuntimeInitialized", report.onnx_runtime_initialized, true},
           {"bassSeparatorReady", report.bass_separator_ready, true},
           {"basicPitchReady", report.basic_pitch_ready, false},
           {"crepeReady", report.crepe_ready, false}}};
}

}  // namespace

void serialize_smoke_report(const SmokeReport& report, json::Writer& w) {
  w.begin_object();
  w.key("schema");
  w.string(report.schema);
  w.key("product");
  w.string(report.product);
  w.key("version");
  w.string(report.version);
  const std::pair<std::string_view, std::uint64_t> counts[] = {
      {"notesCount", report.notes_count}, {"chordsCount", report.chords_count}, {"midiBytes", report.midi_bytes},
      {"pdfBytes", report.pdf_bytes},     {"wavBytes", report.wav_bytes},       {"bundleBytes", report.bundle_bytes},
      {"textBytes", report.text_bytes}};
  for (const auto& [key, value] : counts) {
    w.key(key);
    w.unsigned_integer(value);
  }
  for (const Flag& flag : flags(report)) {
    w.key(flag.key);
    w.boolean(flag.value);
  }
  w.end_object();
}

std::string smoke_report_json(const SmokeReport& report) {
  json::Writer writer(json::Layout::Pretty);
  serialize_smoke_report(report, writer);
  return writer.take();
}

std::vector<std::string_view> smoke_report_failed_keys(const SmokeReport& report) {
  std::vector<std::string_view> out;
  for (const Flag& flag : flags(report)) {
    if (!flag.value && flag.required) out.push_back(flag.key);
  }
  return out;
}

}  // namespace mln::service
