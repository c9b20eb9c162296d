// write-demo <folder>: writes the built-in demo song as mix.wav, bass.wav,
// backing.wav (16-bit stereo, 44100 Hz) and its project.json into <folder>,
// which must exist. Each file is published whole or not at all.

#include <fmt/format.h>

#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>

#include "core/base/publish.hpp"
#include "core/codec/wav_writer.hpp"
#include "engine/domain/project_document.hpp"
#include "engine/domain/session_conversion.hpp"
#include "engine/infra/demo_song.hpp"

namespace {

namespace fs = std::filesystem;

// Prints the outcome itself and returns just success or failure, so main can carry on with the
// next file.
bool publish_wav(const fs::path& target, const mln::pcm::AudioBuffer& buffer) {
  const auto written = mln::publish_file_with(
      target, [&](mln::PublishSink& sink) -> std::expected<void, std::string> {
        // The callback's error type is a string, so the writer's error is reduced to its message
        // before being handed to publish_file_with.
        if (auto r = mln::codec::write_wav_to_fd(sink.fd(), buffer); !r) {
          return std::unexpected(r.error().message());
        }
        return {};
      });
  if (!written) {
    fmt::print(stderr, "write-demo: {}\n", written.error().message());
    return false;
  }
  fmt::print("wrote {}\n", target.string());
  return true;
}

}  // namespace

// Exits with 2 for wrong usage, 1 when the folder is unusable or a file failed, and 0 when the
// four files were written.
int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "Usage: write-demo <output-folder>\n");
    return 2;
  }
  const fs::path folder = argv[1];
  std::error_code ec;
  // The overload with an error code returns false instead of throwing, so a missing folder gets
  // the same message.
  if (!fs::is_directory(folder, ec)) {
    fmt::print(stderr, "write-demo: '{}' is not a folder\n", folder.string());
    return 1;
  }

  // Audio and project.json both come from this one document, so they describe the same song.
  const mln::domain::SessionDocument document = mln::infra::build_demo_groove_document();
  const mln::infra::DemoGrooveAudio audio = mln::infra::render_demo_groove_audio(document);
  bool ok = publish_wav(folder / "mix.wav", audio.mix);
  // The call stands before `&& ok` on purpose: the other way round, an earlier failure would skip
  // this file.
  ok = publish_wav(folder / "bass.wav", audio.bass) && ok;
  ok = publish_wav(folder / "backing.wav", audio.accompaniment) && ok;

  const std::string json =
      mln::domain::project_document_to_json(mln::domain::session_to_project_document(document));
  if (const auto written = mln::publish_file(folder / "project.json", json); !written) {
    fmt::print(stderr, "write-demo: {}\n", written.error().message());
    ok = false;
  } else {
    fmt::print("wrote {}\n", (folder / "project.json").string());
  }
  return ok ? 0 : 1;
}
