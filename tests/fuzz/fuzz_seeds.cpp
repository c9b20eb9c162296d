// Writes the seed corpora of the fuzz targets, one folder per target:
// small well-formed inputs of each reader, made by the program's own writers
// where it has one. Fonts come from font_seeds, encoded audio of the lossy
// codecs from ffmpeg (scripts/fuzz).
//   fuzz_seeds <folder>
#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec/wav_writer.hpp"
#include "engine/domain/project_document.hpp"
#include "engine/infra/bundle_save.hpp"
#include "kit/update/update_prefs.hpp"
#include "tests/support/aiff_bytes.hpp"
#include "tests/support/packed_model_file.hpp"
#include "tests/support/wav_bytes.hpp"

namespace fs = std::filesystem;
using namespace mln;

namespace {

// Set by main before the first seed is written; both write overloads build their paths on it.
fs::path g_root;

// Makes the target's folder on demand, so the seed functions can run in any order. A file of the
// same name is replaced.
void write(const std::string& target, const std::string& name, std::string_view bytes) {
  const fs::path dir = g_root / target;
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write(const std::string& target, const std::string& name, const std::vector<std::byte>& bytes) {
  write(target, name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Samples are interleaved, frames * channels in all, and repeat after 17 values from 0 to 16 / 20
// = 0.8, which stays inside full scale. Every count but 1 gets the stereo layout, so callers pass
// 1 or 2.
pcm::AudioBuffer tone(std::uint64_t channels, std::uint64_t frames) {
  pcm::AudioBuffer b;
  b.layout = channels == 1 ? pcm::ChannelLayout::mono() : pcm::ChannelLayout::stereo();
  b.sample_rate = 8000;
  for (std::uint64_t i = 0; i < frames * channels; ++i) b.samples.push_back(static_cast<float>(i % 17) / 20.0f);
  return b;
}

// The same note is held twice in different units: 1.5 s plus 0.25 s in p.notes is 1500 to 1750 ms
// in the track. Keep the two in step when changing either.
domain::MarrowlineProjectDocument rich_document() {
  domain::MarrowlineProjectDocument d;
  auto& p = d.project;
  p.title = "Groove";
  p.source_file_name = "take.wav";
  p.bass_tuning = "drop-d";
  p.tempo_bpm = 112.0f;
  p.key_signature = harmony::KeySignature{.tonic = "E", .mode = "minor", .confidence = 0.9f};
  p.notes = {{.start_s = 1.5, .duration_s = 0.25, .pitch = 40, .velocity = 100}};
  p.tracks = {{.id = "bass-main", .instrument = "bass", .tuning = "drop-d",
               .notes = {{.id = "note-1", .start_ms = 1500, .end_ms = 1750, .pitch = 40, .velocity = 100,
                          .confidence = 0.9f, .string = 2, .fret = 2, .bend_cents = std::nullopt,
                          .technique = "ghost", .source_stem = "bass"}},
               .drum_hits = {}}};
  p.stem_paths = {{"bass", "/tmp/b.wav"}};
  d.session.loop_region = domain::LoopRegion{.start_ms = 1000, .end_ms = 5000, .enabled = true};
  return d;
}

void audio_seeds() {
  std::vector<std::pair<std::string, std::vector<std::byte>>> files;
  // Includes both ends of the 16-bit range. As two channels, the eight values make four frames.
  const std::int16_t s16[] = {0, 1000, -1000, 32767, -32768, 5, 6, 7};
  const float f32[] = {0.0f, 0.5f, -0.5f, 1.0f};
  files.emplace_back("s16.wav", test::wav_bytes({.channels = 2, .data = test::pcm_s16(s16)}));
  files.emplace_back("u8.wav", test::wav_bytes({.channels = 1, .sample_rate = 8000, .bits_per_sample = 8,
                                                .data = test::pcm_u8(std::vector<std::uint8_t>{0, 128, 255, 7})}));
  // Format tag 3 marks IEEE float samples in a WAV header, which is why the 32-bit data needs it
  // set.
  files.emplace_back("f32.wav", test::wav_bytes({.format_tag = 3, .channels = 1, .bits_per_sample = 32,
                                                 .data = test::pcm_f32(f32)}));
  files.emplace_back("s16.aiff", test::aiff_s16_file(2, 4, 8000));
  files.emplace_back("s16.aifc", test::aiff_s16_file(1, 4, 8000, true, true));
  for (const auto& [name, bytes] : files) {
    write("audio_decode", name, bytes);
    write("aiff_chunks", name, bytes);
    // The audio_file target takes its first byte as an index into its extension table and decodes
    // the rest: 0 picks "wav" and 2 picks "aiff". The .aifc seed gets 2 as well. Reordering that
    // table means changing these numbers.
    std::vector<std::byte> hinted{std::byte{static_cast<unsigned char>(name.ends_with(".wav") ? 0 : 2)}};
    hinted.insert(hinted.end(), bytes.begin(), bytes.end());
    write("audio_file", name, hinted);
  }
}

void document_seeds() {
  write("project_document", "default.json", domain::project_document_to_json(domain::MarrowlineProjectDocument{}));
  write("project_document", "rich.json", domain::project_document_to_json(rich_document()));

  // The process id keeps the scratch folders of runs side by side apart, so the remove_all below
  // cannot take another run's files.
  const fs::path scratch = fs::temp_directory_path() / ("mln-fuzz-seeds-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  infra::BundleContent content;
  content.bass = pcm::share_audio_buffer(tone(1, 64));
  content.source = infra::Rendered{pcm::share_audio_buffer(tone(2, 64)), "take.wav"};
  // A failed save costs only this one seed: the reason is printed and the other seeds are still
  // written.
  if (auto saved = infra::save_project_bundle(scratch / "seed.mlnproj", rich_document(), std::move(content))) {
    std::ifstream in(saved->path, std::ios::binary);
    write("project_bundle", "bundle.mlnproj", std::string(std::istreambuf_iterator<char>(in), {}));
  } else {
    std::fprintf(stderr, "fuzz_seeds: no bundle seed: %s\n", saved.error().text.c_str());
  }
  fs::remove_all(scratch);
  // A bare JSON document, not wrapped in a bundle, goes to the bundle reader too.
  write("project_bundle", "legacy.json", domain::project_document_to_json(rich_document()));
}

void settings_seeds() {
  write("settings", "full.json",
        R"({"schemaVersion":1,"appearance":{"appearance":"light","accent":"blue"},"locale":"en",)"
        R"("chordDisplay":"degree","followPlayhead":false,"auditionOnEdit":true,"autoSeparateBass":true,)"
        R"("recentFiles":["/home/someone/a.mlnproj","/tmp/b.wav"]})");
  write("settings", "empty.json", "{}");
  write("update_prefs", "default.json", update::prefs_json({}));
  write("update_prefs", "pending.json", update::prefs_json({.automatic = false, .last_check = 1700000000,
                                                            .pending = "2.0.1"}));
}

void update_seeds() {
  // 64 characters is the length of a SHA-256 digest in hex.
  const std::string digest(64, 'a');
  const std::string url = "https://downloads.example.org/downloads/marrowline/marrowline-2.0.1-linux-x64.AppImage";
  write("release_feed", "update.json",
        R"({"product":"marrowline","currentVersion":"1.2.3","latestVersion":"2.0.1","channel":"stable",)"
        R"("updateAvailable":true,"download":{"version":"2.0.1","fileName":"marrowline-2.0.1-linux-x64.AppImage",)"
        R"("size":1234567,"sha256":")" + digest + R"(","url":")" + url +
        R"(","platform":"linux-x64","arch":"x86_64","kind":"appimage"}})");
  // With no update on offer, the download object is left out altogether.
  write("release_feed", "none.json",
        R"({"product":"marrowline","currentVersion":"1.2.3","latestVersion":"1.2.3","channel":"stable",)"
        R"("updateAvailable":false})");
  write("semantic_version", "pair", "1.2.3\n1.2.4-rc.1+build.5");
  // Under semantic versioning numeric identifiers compare as numbers, so beta.10 ranks above
  // beta.9 although it sorts lower as text.
  write("semantic_version", "pre", "0.0.1-alpha.beta.10\n0.0.1-alpha.beta.9");
}

void model_seeds() {
  std::vector<std::byte> model;
  // The cast keeps the low eight bits: i = 36 gives 252, and i = 37 gives 259, stored as 3.
  for (int i = 0; i < 96; ++i) model.push_back(static_cast<std::byte>(i * 7));
  write("packed_model", "stride4.mlnpack", test::pack_model(model, 4));
  write("packed_model", "stride1.mlnpack", test::pack_model(model, 1));
}

// A Response signal as the portal sends it: (u a{sv}) with the "uris" list.
std::string portal_response(dbus_uint32_t code, const char* uri) {
  DBusMessage* m = dbus_message_new_signal("/org/freedesktop/portal/desktop/request/1_2/t",
                                           "org.freedesktop.portal.Request", "Response");
  DBusMessageIter args, dict, entry, variant, list;
  dbus_message_iter_init_append(m, &args);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &code);
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
  // The containers nest as array, dict entry, variant, string array. Each is closed through its
  // own parent in reverse order, as libdbus requires, and a parent takes nothing else while a
  // child is open.
  dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  const char* key = "uris";
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
  dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &list);
  // For strings libdbus wants the address of the char pointer, not the pointer itself, which is
  // also why key is a named variable.
  dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &uri);
  dbus_message_iter_close_container(&variant, &list);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(&dict, &entry);
  dbus_message_iter_close_container(&args, &dict);
  // D-Bus forbids a serial of zero. A connection normally assigns one on sending, but this message
  // is only marshalled.
  dbus_message_set_serial(m, 1);
  char* wire = nullptr;
  int length = 0;
  dbus_message_marshal(m, &wire, &length);
  // The wire form contains zero bytes, so the string is built from the length. It copies the bytes
  // before dbus_free releases them.
  std::string out(wire, static_cast<std::size_t>(length));
  dbus_free(wire);
  dbus_message_unref(m);
  return out;
}

void dialog_seeds() {
  // Response code 0 means success and 1 that the user cancelled. The cancelled seed still carries
  // a URI, and the remote one has a scheme other than file.
  write("portal_response", "chosen", portal_response(0, "file:///home/someone/My%20Song.wav"));
  write("portal_response", "cancelled", portal_response(1, "file:///tmp/x"));
  write("portal_response", "remote", portal_response(0, "sftp://host/x.wav"));
  const auto status = [](int code) {
    std::string s(4, '\0');
    // A Linux wait status holds the exit code in bits 8 to 15, so code 1 becomes 256.
    const int raw = code << 8;  // exited with `code`
    std::memcpy(s.data(), &raw, 4);
    return s;
  };
  // Four status bytes, a zero byte, then the program's output. The separator is added as a char
  // because a "\0" literal would append nothing.
  write("zenity_output", "chosen", status(0) + '\0' + "/home/someone/song.wav\n");
  write("zenity_output", "cancelled", status(1) + '\0');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  g_root = argv[1];
  audio_seeds();
  document_seeds();
  settings_seeds();
  update_seeds();
  model_seeds();
  dialog_seeds();
  write("json_reader", "document.json", domain::project_document_to_json(rich_document()));
  write("json_reader", "values.json", R"([0,-1,1.5e300,"\u00e9\ud83d\ude00",true,null,{"a":{"b":[]}}])");
  return 0;
}
