/*
 * Picks a one-minute excerpt from each listed MIDI song, works out its beats and bar lines from
 * the score, and renders it to audio. real_songs drives the first part: source_midi fetches the
 * bytes from a file or a WAD lump, read_midi parses them, and choose_excerpt finds the minute or
 * says why there is none. write_real_song later renders a chosen song and cuts the audio at the
 * same sample the beat times are counted from. That shared cut point is what ties truth.json to
 * mix.wav, so both sides must keep using excerpt_start_s and kRate.
 */
#include "tools/devset/real_songs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <expected>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "tests/support/run_program.hpp"
#include "tools/devset/midi_reading.hpp"
#include "tools/devset/render.hpp"

// Sections: WAD lumps; the songs and where they come from; choosing the
// excerpt and its truth; rendering.

namespace mln::devset {

namespace {

// ---- WAD lumps

std::uint32_t little_endian(std::string_view b, std::size_t at) {
  // Starts at the highest byte and shifts down to the lowest. The caller must have checked that
  // four bytes exist at `at`.
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

// Checks the header, then walks the directory and returns a copy of the first lump whose name
// matches exactly, case included. Each offset read from the file is checked before it is used.
std::expected<std::string, std::string> wad_lump(std::string_view wad, std::string_view name) {
  if (wad.size() < 12 || (wad.substr(0, 4) != "IWAD" && wad.substr(0, 4) != "PWAD")) {
    return std::unexpected("not a WAD");
  }
  const std::uint32_t count = little_endian(wad, 4);
  const std::uint32_t directory = little_endian(wad, 8);
  // Divides the room left instead of multiplying the count, so a huge count cannot overflow. With
  // 1000 bytes and the directory at 900 there is room for 6 entries, and a count of 7 is refused.
  if (directory > wad.size() || (wad.size() - directory) / 16 < count) return std::unexpected("a cut WAD directory");
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = directory + 16 * static_cast<std::size_t>(i);
    std::string_view lump_name = wad.substr(entry + 8, 8);
    // Short names are padded with zero bytes. A name of all eight characters has none, so find
    // returns npos and the min keeps the full length.
    lump_name = lump_name.substr(0, std::min(lump_name.find('\0'), lump_name.size()));
    if (lump_name != name) continue;
    const std::uint32_t offset = little_endian(wad, entry);
    const std::uint32_t size = little_endian(wad, entry + 4);
    // Compares by subtraction, since offset + size could wrap in 32 bits.
    if (offset > wad.size() || wad.size() - offset < size) return std::unexpected("a lump past the WAD's end");
    const std::string_view lump = wad.substr(offset, size);
    if (lump.starts_with("MUS\x1a")) return std::unexpected("a MUS lump, not MIDI");
    return std::string(lump);
  }
  return std::unexpected("no such lump");
}

namespace {

namespace fs = std::filesystem;

// Also the unit of the cut: excerpt starts are rounded to samples at this rate, and the trim
// counts in them.
constexpr std::uint32_t kRate = 44100;
constexpr double kExcerptS = 60.0;
constexpr double kOnsetSlackS = 0.07;  // a beat this much before the first sound still counts
// Of the excerpt's bars, the share where both bass and drums play, at least;
// and the earliest excerpt within this share of the best one is taken, so a
// song may open with an intro.
constexpr double kPlayingShare = 0.6;
constexpr double kNearBest = 0.9;
// Of the excerpt's note-ons, the share within 3 % of a beat of a sixteenth or
// an eighth triplet, at least. Files converted from a tracker's ticks carry a
// tempo and a bar grid the music does not follow (a quarter of their notes
// land there, as by chance).
constexpr double kOnGridShare = 0.6;
constexpr double kOnGridBeats = 0.03;

struct Source {
  const char* package;  // "openmsx", "freedoom1", "freedoom2"
  const char* song;     // file stem or lump name
  // Fixed once the songs were chosen (alternating by sorted name), so a
  // change of the choosing rules never moves a song from one half to the
  // other. Songs that do not qualify have none.
  std::optional<Half> half;
};

// Only these songs of the two packages: the others are kept for measuring.
const std::vector<Source>& sources() {
  using enum Half;
  // For the WAD songs the package name is also the WAD's file stem. Entries without a half are
  // still tried on each run, so their refusals are reported.
  static const std::vector<Source> all{
      {"openmsx", "5432gone_redfarn", {}},
      {"openmsx", "be_sharp_bw_redfarn", Report},
      {"openmsx", "boogi_marabi_redfarn", {}},
      {"openmsx", "careless_perc_redfarn", Tuning},
      {"openmsx", "chemistry_lab", {}},
      {"openmsx", "chuggachugga", Report},
      {"openmsx", "city_blues_redfarn", {}},
      {"openmsx", "coconut_run2", Tuning},
      {"openmsx", "flying_scotsman", Report},
      {"openmsx", "harp_harmony", {}},
      {"openmsx", "keep_on_rolling", Tuning},
      {"openmsx", "linns_basket", Report},
      {"openmsx", "midnight_snow_run", {}},
      {"openmsx", "mighty_giant_run", Tuning},
      {"openmsx", "moo_redfarn", {}},
      {"openmsx", "mosey_along_redfarn", {}},
      {"openmsx", "relax_song", {}},
      {"openmsx", "slow_neasy_redfarn", Report},
      {"openmsx", "the_hobo_redfarn", {}},
      {"openmsx", "train_filled_with_cash", Tuning},
      {"openmsx", "ttsong_iii_imuh3", {}},
      {"openmsx", "ttsong_iv_imuh3", {}},
      {"openmsx", "wood_whistles", {}},
      {"freedoom1", "D_BUNNY", {}},
      {"freedoom1", "D_E1M2", Tuning},
      {"freedoom1", "D_E1M3", {}},
      {"freedoom1", "D_E1M4", Report},
      {"freedoom1", "D_E1M5", {}},
      {"freedoom1", "D_E1M6", Tuning},
      {"freedoom1", "D_E1M8", {}},
      {"freedoom1", "D_E2M1", {}},
      {"freedoom1", "D_E2M2", Report},
      {"freedoom1", "D_E2M3", Tuning},
      {"freedoom1", "D_E2M4", Report},
      {"freedoom1", "D_E2M5", {}},
      {"freedoom1", "D_E2M6", {}},
      {"freedoom1", "D_E2M7", {}},
      {"freedoom1", "D_E2M8", Tuning},
      {"freedoom1", "D_E2M9", {}},
      {"freedoom1", "D_E3M1", {}},
      {"freedoom1", "D_E3M3", Report},
      {"freedoom1", "D_E3M5", Tuning},
      {"freedoom1", "D_E3M6", Report},
      {"freedoom1", "D_E3M7", Tuning},
      {"freedoom1", "D_E3M8", {}},
      {"freedoom1", "D_E3M9", {}},
      {"freedoom1", "D_INTER", {}},
      {"freedoom1", "D_INTRO", {}},
      {"freedoom1", "D_INTROA", {}},
      {"freedoom1", "D_VICTOR", {}},
      {"freedoom2", "D_ADRIAN", Report},
      {"freedoom2", "D_AMPIE", {}},
      {"freedoom2", "D_BETWEE", Tuning},
      {"freedoom2", "D_COUNT2", Report},
      {"freedoom2", "D_COUNTD", Tuning},
      {"freedoom2", "D_DDTBL2", Report},
      {"freedoom2", "D_DDTBL3", {}},
      {"freedoom2", "D_DEAD", {}},
      {"freedoom2", "D_DEAD2", {}},
      {"freedoom2", "D_DM2INT", {}},
      {"freedoom2", "D_DM2TTL", {}},
      {"freedoom2", "D_DOOM2", Tuning},
      {"freedoom2", "D_EVIL", Report},
      {"freedoom2", "D_IN_CIT", Tuning},
      {"freedoom2", "D_MESSAG", {}},
      {"freedoom2", "D_MESSG2", Report},
      {"freedoom2", "D_OPENIN", {}},
      {"freedoom2", "D_READ_M", Tuning},
      {"freedoom2", "D_ROMER2", {}},
      {"freedoom2", "D_ROMERO", Report},
      {"freedoom2", "D_RUNNI2", Tuning},
      {"freedoom2", "D_RUNNIN", Report},
      {"freedoom2", "D_SHAWN", {}},
      {"freedoom2", "D_SHAWN2", {}},
      {"freedoom2", "D_SHAWN3", Tuning},
      {"freedoom2", "D_STALKS", Report},
      {"freedoom2", "D_STLKS2", Tuning},
      {"freedoom2", "D_STLKS3", Report},
      {"freedoom2", "D_TENSE", Tuning},
      {"freedoom2", "D_THE_DA", {}},
      {"freedoom2", "D_THEDA3", {}},
      {"freedoom2", "D_ULTIMA", {}},
  };
  return all;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns the song's MIDI bytes, or a message naming the file and the Debian package that is
// missing.
std::expected<std::string, std::string> source_midi(const Source& s) {
  if (std::string_view(s.package) == "openmsx") {
    const fs::path path = kOpenMsxDir / (std::string(s.song) + ".mid");
    if (auto bytes = read_file(path)) return std::move(*bytes);
    return std::unexpected(fmt::format("{} is missing (openttd-openmsx)", path.string()));
  }
  const fs::path wad_path = kFreedoomDir / (std::string(s.package) + ".wad");
  // Each WAD is read once and kept for the life of the program, as many songs share it. A failed
  // read is remembered too, as an empty optional, so a missing WAD is not tried again for each of
  // its lumps.
  static std::map<fs::path, std::optional<std::string>> wads;
  auto [at, fresh] = wads.try_emplace(wad_path);
  if (fresh) at->second = read_file(wad_path);
  if (!at->second) return std::unexpected(fmt::format("{} is missing (freedoom)", wad_path.string()));
  return wad_lump(*at->second, s.song);
}

std::string source_text(const Source& s) {
  if (std::string_view(s.package) == "openmsx") return (kOpenMsxDir / (std::string(s.song) + ".mid")).string();
  return fmt::format("{} lump {}", (kFreedoomDir / (std::string(s.package) + ".wad")).string(), s.song);
}

// ---- the excerpt and its truth

struct Bar {
  long tick = 0;
  long length = 0;
  int numerator = 4;
  int denominator = 4;
  // Ticks per beat of the signature, not per quarter: at 480 ticks a quarter, a 4/4 bar of 1920
  // gives 480 and a 6/8 bar of 1440 gives 240. bars_of drops bars of no length, so the numerator
  // is not 0 here.
  long beat() const { return length / numerator; }
};

// Lays bars from each signature's tick up to the next signature. The last one runs a bar past the
// final tick, so that tick falls inside a bar: with 1920-tick bars and a last tick of 5000, bars
// start at 0, 1920, 3840 and 5760.
std::vector<Bar> bars_of(const MidiScore& score) {
  std::vector<Bar> out;
  for (std::size_t i = 0; i < score.signatures.size(); ++i) {
    const MidiSignature& sig = score.signatures[i];
    const long length = static_cast<long>(sig.numerator) * score.ticks_per_quarter * 4 / sig.denominator;
    if (length <= 0) continue;
    const long until = i + 1 < score.signatures.size() ? score.signatures[i + 1].tick : score.last_tick + length;
    for (long t = sig.tick; t < until; t += length) out.push_back({t, length, sig.numerator, sig.denominator});
  }
  return out;
}

// Programs count from 0 here, so 32 to 39 are the General MIDI basses 33 to 40. Channel 9 is left
// out because its program picks a drum kit.
bool is_bass(const MidiNoteOn& n) { return n.channel != 9 && n.program >= 32 && n.program <= 39; }

struct Excerpt {
  long cut_tick = 0;
  double cut_s = 0.0;
  double seconds = 0.0;
  long us_per_quarter = 0;
  std::size_t first_bar = 0;
  double share = 0.0;  // of its bars, those where bass and drums play
};

// The excerpt from bar `i` on: from its start when it is the song's first
// bar, else a beat before it (the last beat of the bar before), so bar 1 is
// not where the audio starts.
std::optional<Excerpt> excerpt_from(const MidiScore& score, const std::vector<Bar>& bars,
                                    const std::vector<std::pair<bool, bool>>& playing, std::size_t i,
                                    double last_sound_s) {
  Excerpt e;
  e.first_bar = i;
  // With bar `i` at tick 3840 and 480-tick beats before it, the cut falls at 3360.
  e.cut_tick = i == 0 ? 0 : bars[i].tick - bars[i - 1].beat();
  // Rounded to a whole sample, so the trim in write_real_song starts exactly where the beat times
  // have their zero. 1.234567 s becomes sample 54444.
  e.cut_s = static_cast<double>(std::llround(score.seconds_at(e.cut_tick) * kRate)) / kRate;
  e.seconds = kExcerptS;
  const double end_s = e.cut_s + e.seconds;
  // The last note may start up to a second before the excerpt ends, but no earlier, or the minute
  // would trail off into silence.
  if (last_sound_s < end_s - 1.0) return std::nullopt;
  const long end_tick = score.tick_at(end_s);
  // One tempo throughout.
  long us = score.tempos.front().us_per_quarter;
  // Takes the last tempo at or before the cut, which relies on tempos being in tick order. The
  // next loop compares values, so a tempo event that repeats the same tempo does not disqualify
  // the excerpt.
  for (const MidiTempo& t : score.tempos) {
    if (t.tick <= e.cut_tick) us = t.us_per_quarter;
  }
  for (const MidiTempo& t : score.tempos) {
    if (t.tick > e.cut_tick && t.tick < end_tick && t.us_per_quarter != us) return std::nullopt;
  }
  e.us_per_quarter = us;
  int whole = 0, both = 0;
  // Starts a bar early because the pickup beat belongs to that bar, which must be in 4/4 as well.
  // The share counts whole bars from `i` on: at 120 BPM with a half-second pickup, 59.5 s hold 29
  // whole bars and the cut-off thirtieth is not counted.
  for (std::size_t k = i == 0 ? 0 : i - 1; k < bars.size() && bars[k].tick < end_tick; ++k) {
    if (bars[k].numerator != 4 || bars[k].denominator != 4) return std::nullopt;
    if (k < i || bars[k].tick + bars[k].length > end_tick) continue;
    ++whole;
    both += playing[k].first && playing[k].second;
  }
  if (whole == 0) return std::nullopt;
  e.share = static_cast<double>(both) / whole;
  return e;
}

// Marks in which bars bass and drums play, tries an excerpt from each bar, takes an early one
// among the best, and then checks that its notes fit the beat grid before deriving the truth. Each
// way to fail returns its own reason, which real_songs passes on.
std::expected<RealSong, std::string> choose_excerpt(const MidiScore& score) {
  const std::vector<Bar> bars = bars_of(score);
  if (bars.empty() || score.notes.empty()) return std::unexpected("no notes");
  std::vector<std::pair<bool, bool>> playing(bars.size());  // bass, drums
  // `b` moves forward only, so notes must be in tick order. A note counts for the bar it starts
  // in, not for later bars it is held into.
  std::size_t b = 0;
  for (const MidiNoteOn& n : score.notes) {
    while (b + 1 < bars.size() && bars[b + 1].tick <= n.tick) ++b;
    if (is_bass(n)) playing[b].first = true;
    if (n.channel == 9) playing[b].second = true;
  }
  const bool any_bass = std::any_of(playing.begin(), playing.end(), [](const auto& p) { return p.first; });
  const bool any_drums = std::any_of(playing.begin(), playing.end(), [](const auto& p) { return p.second; });
  if (!any_bass) return std::unexpected("no bass on a GM bass program (33-40)");
  if (!any_drums) return std::unexpected("no drums (channel 10)");
  const double last_sound_s = score.seconds_at(score.notes.back().tick);
  std::vector<Excerpt> candidates;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    if (auto e = excerpt_from(score, bars, playing, i, last_sound_s)) candidates.push_back(*e);
  }
  if (candidates.empty()) return std::unexpected("no minute in 4/4 at one tempo");
  double best = 0.0;
  for (const Excerpt& e : candidates) best = std::max(best, e.share);
  if (best < kPlayingShare) {
    return std::unexpected(fmt::format("bass and drums together in at most {:.0f} % of a minute's bars", 100 * best));
  }
  // Candidates are in song order, so this is the earliest good enough: with a best share of 0.8,
  // the first at 0.72 or more. The best one itself passes, so the search finds something.
  const Excerpt& e = *std::find_if(candidates.begin(), candidates.end(),
                                   [&](const Excerpt& c) { return c.share >= kNearBest * best; });

  const long end_tick = score.tick_at(e.cut_s + e.seconds);
  int in_excerpt = 0, on_grid = 0;
  for (const MidiNoteOn& n : score.notes) {
    if (n.tick < e.cut_tick || n.tick >= end_tick) continue;
    ++in_excerpt;
    // Position within the quarter, from 0 up to 1. At 480 ticks the tolerance is 14.4 ticks, so
    // tick 134 counts as the sixteenth at 120 and tick 135 does not. The 1.0 in the list catches
    // notes played just ahead of the next beat.
    const double in_beat = static_cast<double>(n.tick % score.ticks_per_quarter) / score.ticks_per_quarter;
    for (const double at : {0.0, 0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75, 1.0}) {
      if (std::abs(in_beat - at) <= kOnGridBeats) {
        ++on_grid;
        break;
      }
    }
  }
  const double on_grid_share = static_cast<double>(on_grid) / std::max(in_excerpt, 1);
  if (on_grid_share < kOnGridShare) {
    return std::unexpected(fmt::format("only {:.0f} % of the notes on the file's beat grid", 100 * on_grid_share));
  }

  RealSong song;
  song.bpm = 60e6 / static_cast<double>(e.us_per_quarter);
  song.excerpt_start_s = e.cut_s;
  song.seconds = e.seconds;
  const double end_s = e.cut_s + e.seconds;
  // A note is found here, because excerpt_from required one to start at least 59 s after the cut.
  const auto first_sound = std::find_if(score.notes.begin(), score.notes.end(),
                                        [&](const MidiNoteOn& n) { return n.tick >= e.cut_tick; });
  // Beats before the music enters are left out, so with a silent opening bar 1 is the first bar
  // line from the first sound on, not the first in the excerpt.
  const double from_s = score.seconds_at(first_sound->tick) - kOnsetSlackS;
  std::map<int, int> bass_programs;
  for (const MidiNoteOn& n : score.notes) {
    const double t = score.seconds_at(n.tick);
    if (is_bass(n) && t >= e.cut_s && t < end_s) ++bass_programs[n.program + 1];
  }
  // The bass program with the most notes wins; on a tie the lowest number does, as the map is
  // sorted. The map is not empty, since the chosen share of at least 0.54 needs a bar with bass.
  song.bass_program = std::max_element(bass_programs.begin(), bass_programs.end(), [](const auto& a, const auto& c) {
                        return a.second < c.second;
                      })->first;
  for (const Bar& bar : bars) {
    for (int m = 0; m < bar.numerator; ++m) {
      const double t = score.seconds_at(bar.tick + m * bar.beat());
      if (t < from_s || t < e.cut_s - 1e-9 || t >= end_s) continue;
      // Times count from the cut. With music from the cut on at 120 BPM and a pickup beat, beats
      // fall at 0, 0.5, 1.0 and so on, and downbeats at 0.5, 2.5, 4.5.
      song.beats.push_back(t - e.cut_s);
      if (m == 0) song.downbeats.push_back(t - e.cut_s);
    }
  }
  if (song.downbeats.empty()) return std::unexpected("no bar line in the excerpt");
  return song;
}

}  // namespace

std::string_view half_name(Half half) { return half == Half::Tuning ? "tuning" : "report"; }

const std::vector<SoundFont>& real_set_fonts() {
  static const std::vector<SoundFont> all{{"fluidr3", kSoundfont}, {"timgm6mb", kSecondSoundfont}};
  return all;
}

// Looks at whether the two files exist, not at what is in them.
bool real_song_ready(const fs::path& dir) { return fs::exists(dir / "mix.wav") && fs::exists(dir / "truth.json"); }

// A song that fails at one step is reported in `refused`, when the caller passed a list, and
// skipped; the rest carry on.
std::vector<RealSong> real_songs(std::vector<RefusedSong>* refused) {
  std::vector<RealSong> out;
  for (const Source& s : sources()) {
    const std::string name = fmt::format("{}-{}", s.package, s.song);
    const auto refuse = [&](std::string why) {
      if (refused) refused->push_back({name, std::move(why)});
    };
    auto bytes = source_midi(s);
    if (!bytes) {
      refuse(bytes.error());
      continue;
    }
    const auto score = read_midi(*bytes);
    if (!score) {
      refuse(score.error());
      continue;
    }
    auto song = choose_excerpt(*score);
    if (!song) {
      refuse(song.error());
      continue;
    }
    song->name = name;
    song->source = source_text(s);
    song->midi = std::move(*bytes);
    // A song that qualifies without a fixed half goes to Tuning, so it cannot change the reported
    // figures.
    song->half = s.half.value_or(Half::Tuning);
    out.push_back(std::move(*song));
  }
  // By name, so the freedoom songs come before the openmsx ones whatever the order of the table.
  std::sort(out.begin(), out.end(), [](const RealSong& a, const RealSong& b) { return a.name < b.name; });
  return out;
}

// Writes song.mid, renders the whole song, cuts the excerpt out of that render, and writes
// truth.json last. In a fresh folder, truth.json therefore shows that rendering and trimming
// succeeded.
bool write_real_song(const RealSong& song, const fs::path& dir, const fs::path& soundfont) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return false;
  {
    // The block closes the file, which flushes it to disk before the renderer opens it.
    std::ofstream mid(dir / "song.mid", std::ios::binary);
    mid << song.midi;
    if (!mid) return false;
  }
  const fs::path whole = dir / "whole.wav";
  // Rendered in float and the excerpt's peak set to -1 dBFS: many songs
  // clip at the renderer's gain, and a recording is mastered near full scale.
  if (!render_midi(dir / "song.mid", whole, kRate, soundfont, true)) return false;
  const auto start = std::llround(song.excerpt_start_s * kRate);
  const auto length = std::llround(song.seconds * kRate);
  // The effects run in order, trim and then gain, so the peak is measured on the excerpt and not
  // on the whole song. The `s` suffix makes the trim count samples: 60 s is 2646000s. -D turns off
  // dither in the step down to 16 bits.
  const auto trim = test::run_program({kSox.string(), "-D", whole.string(), "-b", "16", (dir / "mix.wav").string(),
                                       "trim", fmt::format("{}s", start), fmt::format("{}s", length), "gain", "-n",
                                       "-1"});
  // The full-length render is removed whether or not the trim worked.
  fs::remove(whole, ec);
  if (!trim || trim->exit_status != 0) return false;

  std::ofstream truth(dir / "truth.json");
  truth << fmt::format(
      "{{\n  \"name\": \"{}\",\n  \"source\": \"{}\",\n  \"half\": \"{}\",\n  \"soundfont\": \"{}\",\n"
      "  \"tempoBpm\": {:.6f},\n  \"timeSignature\": \"4/4\",\n  \"excerptStartS\": {:.6f},\n  \"seconds\": {:.6f},\n"
      "  \"bassProgram\": {},\n",
      song.name, song.source, half_name(song.half), soundfont.filename().string(), song.bpm, song.excerpt_start_s,
      song.seconds, song.bass_program);
  // Writes one array with no comma after it, so the caller puts one between the two.
  const auto times = [&](const char* key, const std::vector<double>& list) {
    truth << fmt::format("  \"{}\": [", key);
    for (std::size_t i = 0; i < list.size(); ++i) truth << fmt::format("{}{:.6f}", i ? ", " : "", list[i]);
    truth << "]";
  };
  times("beats", song.beats);
  truth << ",\n";
  times("downbeats", song.downbeats);
  truth << "\n}\n";
  // A failed write leaves the stream in a failed state, so this one check covers the writes above.
  return static_cast<bool>(truth);
}

}  // namespace mln::devset
