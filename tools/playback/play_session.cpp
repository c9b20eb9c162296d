// play-session: plays a recording (any file the decoder reads) or the
// built-in demo through the playback controller for N seconds and prints the
// status four times a second, so a person can check playback on a real card.
//
//   play-session [--seconds N] [--speed X] [--pitch S] [--loop A B] (--demo | FILE)
//
// Exit status: 0 when playback ran, 1 when it failed, 2 for a wrong command.

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/waveform/audio_metadata.hpp"
#include "engine/infra/decode_audio.hpp"
#include "engine/infra/demo_song.hpp"
#include "engine/infra/playback_controller.hpp"

namespace {

// Plays one source for a limited time while printing its state. The command line becomes Options,
// the source becomes a session and a document, and the options are then written over the document
// before playback starts. After that the main thread polls the controller, with status going to
// standard output and problems to standard error. Each way out of the polling loop passes through
// stop_playback and a last look for a notice.
constexpr const char* usage =
    "Usage: play-session [--seconds N] [--speed X] [--pitch S] [--loop START_MS END_MS] (--demo | FILE)\n";

struct Options {
  double seconds = 5.0;
  // Empty means the option was not given, and the document then keeps its own value.
  std::optional<double> speed;
  std::optional<float> pitch;
  std::optional<mln::domain::LoopRegion> loop;
  bool demo = false;
  std::string file;
};

// Accepts text only if all of it is the number. "250" parses, while "250ms", an empty text, a
// leading plus or space, and a value too large for the type give nullopt. For unsigned types a
// minus sign fails as well.
template <class T>
std::optional<T> number(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Returns nullopt for a command it cannot accept, which main turns into the usage text and status
// 2. A repeated option overwrites the earlier value, but a second file name is refused, as is a
// file name that starts with a dash.
std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Moves i on, so the loop does not see the value again as an argument of its own. It takes
    // whatever comes next: in "--seconds --demo" it returns "--demo", which then fails to parse as
    // a number.
    auto next = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    if (a == "--demo") {
      o.demo = true;
    } else if (a == "--seconds" || a == "--speed" || a == "--pitch") {
      const auto v = next();
      const auto n = v ? number<double>(*v) : std::nullopt;
      // Written as a negated comparison so that NaN is refused too; a test for *n < 0.0 would let
      // it through.
      if (!n || !(*n >= 0.0)) return std::nullopt;
      if (a == "--seconds") o.seconds = *n;
      if (a == "--speed") o.speed = *n;
      if (a == "--pitch") o.pitch = static_cast<float>(*n);
    } else if (a == "--loop") {
      const auto s = next();
      const auto e = next();
      const auto start = s ? number<std::uint64_t>(*s) : std::nullopt;
      const auto end = e ? number<std::uint64_t>(*e) : std::nullopt;
      if (!start || !end) return std::nullopt;
      o.loop = mln::domain::LoopRegion{*start, *end, true};
    } else if (!a.empty() && a.front() != '-' && o.file.empty()) {
      o.file = std::string(a);
    } else {
      return std::nullopt;
    }
  }
  // Exactly one source is needed. With both given the two sides are true, with neither they are
  // false, and either way they are equal and the command is refused.
  if (o.demo == !o.file.empty()) return std::nullopt;
  return o;
}

void print_notice(mln::infra::PlaybackController& controller) {
  const auto stall = mln::infra::take_playback_notice(controller);
  if (!stall) return;
  // The counts are in frames, so they need the sample rate that came with the same notice.
  const auto seconds = [&](std::uint64_t frames) { return mln::infra::stall_seconds(frames, stall->sample_rate); };
  fmt::print(stderr,
             "play-session: fell behind: {} underruns, {} stops ({:.3f} s), {:.3f} s unconverted, {:.3f} s waiting\n",
             stall->counts.underruns, stall->counts.stops, seconds(stall->counts.stopped_frames),
             seconds(stall->counts.stand_in_frames), seconds(stall->counts.held_frames));
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse(argc, argv);
  if (!options) {
    std::fputs(usage, stderr);
    return 2;
  }
  mln::domain::SessionDocument document;
  std::optional<mln::infra::PlaybackSession> session;
  if (options->demo) {
    document = mln::infra::build_demo_groove_document();
    // The session is built from the document, so the document has to be filled first.
    session = mln::infra::demo_groove_playback_session(document);
  } else {
    auto decoded = mln::infra::decode_audio_file(options->file);
    if (!decoded) {
      fmt::print(stderr, "play-session: {}\n", decoded.error().message());
      return 1;
    }
    document = mln::domain::new_session_document(false, true);
    document.synth_strip.soloed = false;
    // Has to read the decoded audio before the next statement but one moves it into the session.
    document.audio_metadata = mln::waveform::audio_metadata_from_buffer(options->file, *decoded);
    session = mln::infra::playback_session_from_decoded(options->file, std::move(*decoded), std::nullopt, std::nullopt);
  }
  document.transport_status.position_ms = 0;
  // Tests whether the option was given, not its value, so an explicit 0 is still applied.
  if (options->speed) document.speed = *options->speed;
  if (options->pitch) document.pitch_shift = *options->pitch;
  if (options->loop) document.loop_region = options->loop;

  mln::infra::PlaybackController controller;
  auto started = mln::infra::start_playback(controller, *session, document);
  if (!started) {
    fmt::print(stderr, "play-session: {}\n", started.error());
    return 1;
  }
  // Taken after playback has started, so decoding time does not count. With 0 seconds the loop is
  // skipped and playback stops at once.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(options->seconds);
  int status_code = 0;
  while (std::chrono::steady_clock::now() < end) {
    const auto status = mln::infra::playback_status(controller, document);
    if (!status) break;
    fmt::print("{:>8} / {} ms  {}  speed {:.2f}  pitch {:+.1f}\n", status->position_ms, status->session_length_ms,
               status->playing == 1 ? "playing" : "stopped", status->speed, status->pitch_shift);
    print_notice(controller);
    // Checked before the playing state, because a failure that also stopped playback would
    // otherwise leave the loop with status 0.
    if (auto failure = mln::infra::take_playback_failure(controller)) {
      fmt::print(stderr, "play-session: {}\n", *failure);
      status_code = 1;
      break;
    }
    if (status->playing != 1) break;
    // Sets the rate of four lines a second, and means the run can pass its end time by about a
    // quarter of a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  mln::infra::stop_playback(controller);
  print_notice(controller);  // what the notice interval held back
  return status_code;
}
