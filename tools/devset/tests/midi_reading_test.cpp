/*
 * Checks the MIDI reader and the WAD lump finder on bytes built in memory, so no test needs a file
 * on disk. Small helpers put together the chunks and numbers in each format's byte order, and the
 * tests compare what comes back with times and programs worked out by hand. One test goes the
 * whole way round, from a song through midi_file and back through read_midi. Refusals are checked
 * through results that hold no value.
 */
#include "tools/devset/midi_reading.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tools/devset/midi_song.hpp"
#include "tools/devset/real_songs.hpp"

namespace mln::devset {
namespace {

// Writes the low `bytes` bytes of v, highest first, as MIDI files store numbers: be(480, 2) gives
// 01 e0. `bytes` runs from 1 to 4.
std::string be(std::uint32_t v, int bytes) {
  std::string out;
  for (int s = 8 * (bytes - 1); s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xff));
  return out;
}

std::string track(const std::string& events) { return "MTrk" + be(static_cast<std::uint32_t>(events.size()), 4) + events; }

// The 6 is the length of what follows: format, track count and division, two bytes each.
std::string header(int format, int tracks, int division) {
  return "MThd" + be(6, 4) + be(static_cast<std::uint32_t>(format), 2) + be(static_cast<std::uint32_t>(tracks), 2) +
         be(static_cast<std::uint32_t>(division), 2);
}

TEST(MidiReading, ReadsTheWrittenSongBack) {
  MidiSong song;
  song.programs = {0, 34};
  song.bpm = 100.0;
  // The later note is listed first, and the checks below expect the notes back in order of time.
  song.notes = {{.start_s = 0.6, .end_s = 1.2, .channel = 1, .pitch = 40, .velocity = 90},
                {.start_s = 0.0, .end_s = 0.3, .channel = 9, .pitch = 36, .velocity = 100}};
  const auto score = read_midi(midi_file(song));
  ASSERT_TRUE(score.has_value()) << score.error();
  EXPECT_EQ(score->ticks_per_quarter, 480);
  ASSERT_FALSE(score->tempos.empty());
  // 60,000,000 microseconds a minute divided by 100 beats is 600,000 a quarter.
  EXPECT_EQ(score->tempos.front().us_per_quarter, 600000);
  EXPECT_EQ(score->signatures.front().numerator, 4);
  ASSERT_EQ(score->notes.size(), 2u);
  EXPECT_EQ(score->notes[0].channel, 9);
  EXPECT_EQ(score->notes[1].channel, 1);
  EXPECT_EQ(score->notes[1].program, 34);
  // At 100 BPM 0.6 s is exactly one quarter, 480 ticks, so rounding to ticks loses nothing.
  EXPECT_NEAR(score->seconds_at(score->notes[1].tick), 0.6, 1e-9);
}

// Two tracks: the tempo map and signature in the first, the notes in the
// second with running status, a program change at a note's tick and a
// note-on of velocity 0 (a note-off).
TEST(MidiReading, FollowsTheTempoMapAndTheProgramAtEachNote) {
  // The lengths are spelled out because the events contain zero bytes; without them the string
  // would end at the first one, here before anything was read.
  const std::string conductor = std::string("\x00\xff\x51\x03", 4) + be(500000, 3) +  // 120 BPM
                                std::string("\x00\xff\x58\x04\x03\x02\x18\x08", 8) +   // 3/4
                                std::string("\x87\x40\xff\x51\x03", 5) + be(1000000, 3) +  // tick 960: 60 BPM
                                std::string("\x00\xff\x2f\x00", 4);
  const std::string notes = std::string("\x00\xc1\x21", 3) +                        // channel 2: program 33
                            std::string("\x00\x91\x28\x50", 4) +                    // note at tick 0
                            std::string("\x83\x60\x28\x00", 4) +                    // running status, velocity 0
                            std::string("\x00\xc1\x26", 3) + std::string("\x00\x91\x2b\x50", 4) +  // tick 480
                            std::string("\x00\xff\x2f\x00", 4);
  const auto score = read_midi(header(1, 2, 480) + track(conductor) + track(notes));
  ASSERT_TRUE(score.has_value()) << score.error();
  ASSERT_EQ(score->signatures.size(), 1u);
  EXPECT_EQ(score->signatures[0].numerator, 3);
  EXPECT_EQ(score->signatures[0].denominator, 4);
  ASSERT_EQ(score->notes.size(), 2u);
  EXPECT_EQ(score->notes[0].program, 33);
  EXPECT_EQ(score->notes[1].tick, 480);
  EXPECT_EQ(score->notes[1].program, 38);
  // 960 ticks at 120 BPM, then 960 at 60.
  EXPECT_NEAR(score->seconds_at(1920), 3.0, 1e-9);
  EXPECT_EQ(score->tick_at(3.0), 1920);
}

TEST(MidiReading, RefusesWhatItCannotTime) {
  EXPECT_FALSE(read_midi("RIFF....").has_value());
  // A division with the top bit set counts ticks per SMPTE frame instead of per quarter, so it
  // gives no beat length.
  EXPECT_FALSE(read_midi(header(0, 1, 0xe728) + track(std::string("\x00\xff\x2f\x00", 4))).has_value());
  EXPECT_FALSE(read_midi(header(0, 1, 480) + track(std::string("\x00\x28\x50", 3))).has_value());  // no status yet
}

// WAD files store their numbers lowest byte first, the reverse of MIDI.
std::string le(std::uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return out;
}

TEST(WadLump, FindsALumpByNameAndRefusesMusAndCutFiles) {
  const std::string midi = "MThd-song";
  const std::string mus = "MUS\x1a-song";
  const std::string body = midi + mus;
  // The header takes 12 bytes: the tag, the lump count and the directory's offset. The two lumps
  // of 9 bytes follow, which puts the directory at 30.
  const std::uint32_t directory = 12 + static_cast<std::uint32_t>(body.size());
  const std::string wad = "IWAD" + le(2) + le(directory) + body + le(12) + le(static_cast<std::uint32_t>(midi.size())) +
                          std::string("D_RUNNIN", 8) + le(12 + static_cast<std::uint32_t>(midi.size())) +
                          le(static_cast<std::uint32_t>(mus.size())) + std::string("D_E1M1\0\0", 8);
  const auto found = wad_lump(wad, "D_RUNNIN");
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(*found, midi);
  EXPECT_FALSE(wad_lump(wad, "D_E1M1").has_value());
  EXPECT_FALSE(wad_lump(wad, "D_SHAWN").has_value());
  // The cut takes only the second entry's name. The entry asked for is still whole, but a
  // directory that runs past the end of the file must be refused.
  EXPECT_FALSE(wad_lump(wad.substr(0, wad.size() - 8), "D_RUNNIN").has_value());
  EXPECT_FALSE(wad_lump("PWAD", "D_RUNNIN").has_value());
}

}  // namespace
}  // namespace mln::devset
