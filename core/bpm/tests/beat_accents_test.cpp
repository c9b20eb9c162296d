#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/bpm/beat_accents.hpp"
#include "core/bpm/beat_grid.hpp"

namespace mln::bpm {
namespace {

std::vector<float> grid(double first, double period, int count) {
  std::vector<float> out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<float>(first + i * period));
  return out;
}

// A bar of kick on 1 and 3, snare on 2 and 4, from `first`, at 120 BPM.
BeatAccents rock_drums(double first, int bars) {
  BeatAccents a;
  for (int bar = 0; bar < bars; ++bar) {
    const double t = first + bar * 2.0;
    a.low.push_back({static_cast<float>(t), 1.0f});
    a.low.push_back({static_cast<float>(t + 1.0), 0.9f});
    a.snare.push_back({static_cast<float>(t + 0.5), 1.0f});
    a.snare.push_back({static_cast<float>(t + 1.5), 1.0f});
  }
  return a;
}

TEST(BeatAccents, KickAndSnareDecideTheBeatAgainstItsAnds) {
  const BeatAccents drums = rock_drums(0.0, 8);
  EXPECT_FALSE(prefer_half_beat(drums, grid(0.0, 0.5, 32), 16.0)) << "the grid on the beat stays";
  EXPECT_TRUE(prefer_half_beat(drums, grid(0.25, 0.5, 32), 16.0)) << "a grid on the \"and\" moves";

  // Hi-hats and a bass on every eighth, the bass louder on the "and"s,
  // hold the beat and the "and" alike; the kick and snare still tip it.
  BeatAccents busy = drums;
  for (int i = 0; i < 64; ++i) {
    busy.snare.push_back({static_cast<float>(i * 0.25), 0.4f});
    busy.low.push_back({static_cast<float>(i * 0.25), i % 2 ? 0.8f : 0.5f});
  }
  EXPECT_TRUE(prefer_half_beat(busy, grid(0.25, 0.5, 32), 16.0));
  EXPECT_FALSE(prefer_half_beat(busy, grid(0.0, 0.5, 32), 16.0));

  // Too little evidence, or accents as often on both, leave the grid alone.
  EXPECT_FALSE(prefer_half_beat(rock_drums(0.0, 1), grid(0.25, 0.5, 8), 4.0));
  BeatAccents even;
  for (int i = 0; i < 64; ++i) even.low.push_back({static_cast<float>(i * 0.25), 1.0f});
  EXPECT_FALSE(prefer_half_beat(even, grid(0.25, 0.5, 32), 16.0));
}

TEST(BeatAccents, AGuitarOnEveryAndDoesNotMoveAGridInPhase) {
  // A guitar stabbing every "and" in the snare's band and popped octaves on
  // the "and"s below 150 Hz, both louder than the beats' attacks: a sum of
  // attacks puts the beat on the "and"; the kick and snare's two-beat
  // pattern does not.
  BeatAccents mix = rock_drums(0.0, 8);
  for (int i = 0; i < 32; ++i) {
    mix.snare.push_back({static_cast<float>(0.25 + 0.5 * i), 1.0f});
    mix.low.push_back({static_cast<float>(0.25 + 0.5 * i), 0.9f});
  }
  std::sort(mix.snare.begin(), mix.snare.end(), [](const Accent& a, const Accent& b) { return a.time_s < b.time_s; });
  std::sort(mix.low.begin(), mix.low.end(), [](const Accent& a, const Accent& b) { return a.time_s < b.time_s; });
  EXPECT_FALSE(prefer_half_beat(mix, grid(0.0, 0.5, 32), 16.0));
  EXPECT_TRUE(prefer_half_beat(mix, grid(0.25, 0.5, 32), 16.0)) << "a grid on the \"and\" still moves";

  // Without drums the "and"s' attacks move nothing.
  BeatAccents no_drums;
  for (int i = 0; i < 32; ++i) no_drums.snare.push_back({static_cast<float>(0.25 + 0.5 * i), 1.0f});
  EXPECT_FALSE(prefer_half_beat(no_drums, grid(0.0, 0.5, 32), 16.0));
}

// Funk at 120 BPM with sixteenth hats and popped octaves on the "and"s: an
// attack on every eighth in both bands, each as steep as the next, so every
// strength is 1; what sets the drums apart is the power each attack adds.
// Below 150 Hz the kick and the thumb on 1 and 3, the thumb alone on 2 and 4,
// the pops (the loudest) on the "and"s; in the snare's band a hat on 1 and
// 3, the snare on 2 and 4, and the pops' brightness, louder still.
BeatAccents popped_funk(int bars) {
  BeatAccents a;
  for (int beat = 0; beat < 4 * bars; ++beat) {
    const auto t = static_cast<float>(0.5 * beat);
    const bool backbeat = beat % 2 != 0;
    a.low.push_back({t, 1.0f, backbeat ? 1.2f : 1.7f});
    a.low.push_back({t + 0.25f, 1.0f, 1.9f});
    a.snare.push_back({t, 1.0f, backbeat ? 1.4f : 0.9f});
    a.snare.push_back({t + 0.25f, 1.0f, 2.2f});
  }
  return a;
}

TEST(BeatAccents, TheBackbeatsPowerSetsThePhaseWhereEveryEighthIsAnAttack) {
  const BeatAccents funk = popped_funk(8);
  EXPECT_TRUE(prefer_half_beat(funk, grid(0.25, 0.5, 32), 16.0)) << "a grid on the pops moves to the drums";
  EXPECT_FALSE(prefer_half_beat(funk, grid(0.0, 0.5, 32), 16.0)) << "the grid on the drums stays";

  // Where the tracker put it: on the pops, the onsets on every eighth.
  std::vector<BeatMark> proposal;
  for (const float t : grid(0.25, 0.5, 32)) proposal.push_back({proposal.size(), t, 0.7f});
  const auto r = sanitize_beat_grid(proposal, 16 * 1000, 1000, false, 120.0f, 0.7f, grid(0.0, 0.25, 64), funk);
  ASSERT_GE(r.beats.size(), 32u);
  EXPECT_TRUE(r.grid_changed);
  EXPECT_NEAR(r.first_beat_s, 0.0f, 1e-5f);
  EXPECT_NEAR(r.beats.back().time_s, 0.5 * static_cast<double>(r.beats.size() - 1), 1e-4);

  // Onsets on every sixteenth hold a grid on the quarters between the drums
  // as well as one on the beat: the drums move it there.
  std::vector<BeatMark> between;
  for (const float t : grid(0.125, 0.5, 32)) between.push_back({between.size(), t, 0.7f});
  const auto q = sanitize_beat_grid(between, 16 * 1000, 1000, false, 120.0f, 0.7f, grid(0.0, 0.125, 128), funk);
  ASSERT_GE(q.beats.size(), 32u);
  EXPECT_NEAR(q.first_beat_s, 0.0f, 1e-5f);
  EXPECT_NEAR(q.beats.back().time_s, 0.5 * static_cast<double>(q.beats.size() - 1), 1e-4);
  const std::vector<float> beat = grid(0.0, 0.5, 32);
  for (const double quarter : {0.25, 0.75}) {
    EXPECT_FALSE(prefer_quarter_beat(funk, beat, shifted_beats(beat, quarter, 16.0))) << quarter;
  }

  // The same attacks with no backbeat in their power (a snare no louder
  // than the hat) give the phase no reason to move.
  BeatAccents flat = funk;
  for (Accent& a : flat.snare) a.energy = std::min(a.energy, 0.9f);
  for (Accent& a : flat.low) a.energy = std::min(a.energy, 1.2f);
  EXPECT_FALSE(prefer_half_beat(flat, grid(0.25, 0.5, 32), 16.0));
}

TEST(BeatAccents, AKickOn1And3KeepsTheBeatWhereAGuitarOnTheAndsDrownsTheSnare) {
  // A clean guitar on every "and", louder after 2 and 4, owns the snare's
  // band; the snare on 2 and 4 barely shows in it. Popped octaves on the
  // "and"s below 150 Hz. By strength the "and"s hold the most attacks; the
  // kick's power on 1 and 3 is a two-beat pattern they lack.
  BeatAccents comp;
  for (int beat = 0; beat < 32; ++beat) {
    const auto t = static_cast<float>(0.5 * beat);
    const bool backbeat = beat % 2 != 0;
    comp.low.push_back({t, backbeat ? 0.82f : 0.86f, backbeat ? 1.25f : 2.0f});
    comp.low.push_back({t + 0.25f, backbeat ? 0.86f : 0.65f, 1.2f});
    comp.snare.push_back({t, backbeat ? 0.09f : 0.06f, backbeat ? 0.07f : 0.04f});
    comp.snare.push_back({t + 0.25f, backbeat ? 0.85f : 0.5f, backbeat ? 0.85f : 0.7f});
  }
  EXPECT_FALSE(prefer_half_beat(comp, grid(0.0, 0.5, 32), 16.0)) << "the grid on the kick stays";
  EXPECT_TRUE(prefer_half_beat(comp, grid(0.25, 0.5, 32), 16.0)) << "a grid on the guitar moves";
  for (const double third : {1.0 / 3.0, 2.0 / 3.0}) {
    const std::vector<float> beat = grid(0.0, 0.5, 32);
    EXPECT_FALSE(prefer_third_beat(comp, beat, shifted_beats(beat, third, 16.0))) << third;
  }
}

TEST(BeatAccents, TheSnaresRattleAboveTheGuitarSetsThePhaseWhereTheKickIsFaint) {
  // As above, but the popped octaves lie low enough to bury the kick: the
  // low band holds 1 and 3 a little more than 2 and 4, well under what the
  // kick alone needs. Above 5 kHz the hats play every "and" alike, and the
  // snare's rattle lifts 2 and 4 over 1 and 3.
  BeatAccents comp;
  for (int beat = 0; beat < 32; ++beat) {
    const auto t = static_cast<float>(0.5 * beat);
    const bool backbeat = beat % 2 != 0;
    comp.low.push_back({t, 0.8f, backbeat ? 1.0f : 1.15f});
    comp.low.push_back({t + 0.25f, 0.86f, 2.0f});
    comp.snare.push_back({t, 0.06f, 0.06f});
    comp.snare.push_back({t + 0.25f, 0.8f, 0.8f});
    comp.high.push_back({t, backbeat ? 0.7f : 0.4f, backbeat ? 0.75f : 0.4f});
    comp.high.push_back({t + 0.25f, 0.9f, 1.1f});
  }
  EXPECT_TRUE(prefer_half_beat(comp, grid(0.25, 0.5, 32), 16.0)) << "a grid on the guitar moves";
  EXPECT_FALSE(prefer_half_beat(comp, grid(0.0, 0.5, 32), 16.0)) << "the grid on the drums stays";
  // Hats alone, every "and" and every beat alike, tell neither.
  BeatAccents hats = comp;
  for (Accent& a : hats.high) a.energy = 0.75f;
  EXPECT_FALSE(prefer_half_beat(hats, grid(0.25, 0.5, 32), 16.0));
}

// A train beat at 120 BPM: the kick on every beat, the snare on every "and",
// louder after 2 and 4, and a hat on the beats heard in the snare's band as
// strongly as the snare: a kick on every beat cancels in the two-beat
// pattern, and the snare's alternate "and"s make one of their own.
BeatAccents train_drums(int bars) {
  BeatAccents a;
  for (int beat = 0; beat < 4 * bars; ++beat) {
    const double t = 0.5 * beat;
    a.low.push_back({static_cast<float>(t), 1.0f});
    a.snare.push_back({static_cast<float>(t), 0.6f});
    a.snare.push_back({static_cast<float>(t + 0.25), beat % 2 ? 0.9f : 0.5f});
  }
  return a;
}

TEST(BeatAccents, AKickOnEveryBeatHoldsTheBeatAgainstASnareOnTheAnds) {
  const BeatAccents train = train_drums(8);
  EXPECT_TRUE(prefer_half_beat(train, grid(0.25, 0.5, 32), 16.0)) << "a grid on the snare's \"and\"s moves";
  EXPECT_FALSE(prefer_half_beat(train, grid(0.0, 0.5, 32), 16.0)) << "the grid on the kick stays";

  // Four on the floor with the snare on 2 and 4 and open hats on the "and"s.
  BeatAccents disco;
  for (int beat = 0; beat < 32; ++beat) {
    disco.low.push_back({static_cast<float>(0.5 * beat), 1.0f});
    if (beat % 2) disco.snare.push_back({static_cast<float>(0.5 * beat), 1.0f});
    disco.snare.push_back({static_cast<float>(0.5 * beat + 0.25), 0.6f});
  }
  EXPECT_TRUE(prefer_half_beat(disco, grid(0.25, 0.5, 32), 16.0));
  EXPECT_FALSE(prefer_half_beat(disco, grid(0.0, 0.5, 32), 16.0));

  // A bass syncopated on the "and"s below 150 Hz, louder than a soft kick on
  // 1, under a snare's band that sounds on the beats: the low band alone
  // does not move the grid.
  BeatAccents synco;
  for (int beat = 0; beat < 32; ++beat) {
    if (beat % 4 == 0) synco.low.push_back({static_cast<float>(0.5 * beat), 0.5f});
    synco.low.push_back({static_cast<float>(0.5 * beat + 0.25), 1.0f});
    synco.snare.push_back({static_cast<float>(0.5 * beat), 1.0f});
  }
  EXPECT_FALSE(prefer_half_beat(synco, grid(0.0, 0.5, 32), 16.0));

  // Too few low accents on the "and"s to speak: a fifth of one a beat.
  BeatAccents sparse = train;
  for (Accent& a : sparse.low) a.strength = 0.1f;
  EXPECT_FALSE(prefer_half_beat(sparse, grid(0.25, 0.5, 32), 16.0));
}

// A shuffle at 120 BPM: kick on 1 and 3, snare on 2 and 4, a bass on the
// beats and louder on the swung "and"s two thirds into each beat.
BeatAccents shuffle_drums(int bars) {
  BeatAccents a;
  for (int beat = 0; beat < 4 * bars; ++beat) {
    const double t = 0.5 * beat;
    a.low.push_back({static_cast<float>(t), beat % 2 ? 0.6f : 1.0f});
    a.low.push_back({static_cast<float>(t + 0.5 * 2.0 / 3.0), 1.0f});
    if (beat % 2) a.snare.push_back({static_cast<float>(t), 1.0f});
  }
  return a;
}

TEST(BeatAccents, AGridOnTheSwungAndsMovesToTheDrumsBeat) {
  const BeatAccents drums = shuffle_drums(8);
  const std::vector<float> swung = grid(1.0 / 3.0, 0.5, 32);
  EXPECT_TRUE(prefer_third_beat(drums, swung, shifted_beats(swung, 1.0 / 3.0, 16.0)));
  EXPECT_FALSE(prefer_third_beat(drums, swung, shifted_beats(swung, 2.0 / 3.0, 16.0)));
  const std::vector<float> beat = grid(0.0, 0.5, 32);
  for (const double third : {1.0 / 3.0, 2.0 / 3.0}) {
    EXPECT_FALSE(prefer_third_beat(drums, beat, shifted_beats(beat, third, 16.0))) << third;
  }
  // Without a snare there is no backbeat to follow.
  BeatAccents no_snare = drums;
  no_snare.snare.clear();
  EXPECT_FALSE(prefer_third_beat(no_snare, swung, shifted_beats(swung, 1.0 / 3.0, 16.0)));

  // The sanitised grid: the tracker on the swung "and"s, onsets on the
  // beats and the swung "and"s alike.
  std::vector<BeatMark> proposal;
  for (const float t : swung) proposal.push_back({proposal.size(), t, 0.7f});
  std::vector<float> onsets;
  for (const float t : beat) {
    onsets.push_back(t);
    onsets.push_back(t + 1.0f / 3.0f);
  }
  const auto r = sanitize_beat_grid(proposal, 16 * 1000, 1000, false, 120.0f, 0.7f, onsets, drums);
  ASSERT_GE(r.beats.size(), 32u);
  for (std::size_t i = 0; i < r.beats.size(); ++i) {
    EXPECT_NEAR(r.beats[i].time_s, 0.5 * static_cast<double>(i), 1e-4) << i;
  }
}

TEST(BeatAccents, HalfwayBeatsStayInsideTheRecording) {
  struct Case {
    std::vector<float> beats;
    double end_s;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {{0.5f, 1.0f, 1.5f}, 2.0, {0.25f, 0.75f, 1.25f, 1.75f}},
      {{0.1f, 0.6f, 1.1f}, 1.2, {0.35f, 0.85f}},  // no lead before 0 s, no tail after the end
      {{1.0f}, 2.0, {}},
  };
  for (const Case& c : cases) {
    const std::vector<float> got = halfway_beats(c.beats, c.end_s);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6) << i;
  }
  struct Shift {
    double fraction;
    std::vector<float> expected;
  };
  const Shift shifts[] = {
      {0.25, {0.125f, 0.625f, 1.125f, 1.625f}},  // led 0.75 of a period before the first beat
      {0.75, {0.375f, 0.875f, 1.375f}},          // no tail: 1.875 s is after the end
  };
  for (const Shift& c : shifts) {
    const std::vector<float> got = shifted_beats(std::vector<float>{0.5f, 1.0f, 1.5f}, c.fraction, 1.7);
    ASSERT_EQ(got.size(), c.expected.size()) << c.fraction;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6) << c.fraction << " " << i;
  }
}

TEST(BeatAccents, TheSanitisedGridMovesOffTheAndWhereTheOnsetsLeaveItOpen) {
  // The tracker's beats on the "and" of a rock beat, onsets on every eighth.
  std::vector<BeatMark> proposal;
  for (const float t : grid(0.25, 0.5, 32)) proposal.push_back({proposal.size(), t, 0.7f});
  const auto r = sanitize_beat_grid(proposal, 16 * 1000, 1000, false, 120.0f, 0.7f, grid(0.0, 0.25, 64),
                                    rock_drums(0.0, 8));
  ASSERT_EQ(r.beats.size(), 33u);
  for (std::size_t i = 0; i < r.beats.size(); ++i) {
    EXPECT_EQ(r.beats[i].index, i);
    EXPECT_NEAR(r.beats[i].time_s, 0.5 * static_cast<double>(i), 1e-5) << i;
  }
  EXPECT_TRUE(r.grid_changed);
  EXPECT_FLOAT_EQ(r.first_beat_s, 0.0f);

  // Onsets on the grid's beats alone (a bass on the beat, no hats): the
  // accents between them do not move it.
  const auto kept = sanitize_beat_grid(proposal, 16 * 1000, 1000, false, 120.0f, 0.7f, grid(0.25, 0.5, 32),
                                       rock_drums(0.0, 8));
  EXPECT_FALSE(kept.grid_changed);
  EXPECT_FLOAT_EQ(kept.first_beat_s, 0.25f);
}

// Kick-like thumps (a decaying 60 Hz burst) every 0.5 s and hat-like ticks
// (a 9 kHz burst) halfway between, 44.1 kHz.
TEST(BeatAccents, ALowThumpIsALowAccentAndAHighTickIsNot) {
  constexpr std::uint32_t kRate = 44100;
  std::vector<float> mono(4 * kRate, 0.0f);
  const auto burst = [&](double at, double hz, double decay_s, float level, double attack_s) {
    const auto from = static_cast<std::size_t>(at * kRate);
    for (std::size_t i = 0; i < kRate / 5 && from + i < mono.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double rise = std::min(t / attack_s, 1.0);
      mono[from + i] += level * static_cast<float>(rise * std::exp(-t / decay_s) * std::sin(2 * std::numbers::pi * hz * t));
    }
  };
  for (int i = 0; i < 8; ++i) {
    burst(0.2 + i * 0.5, 60.0, 0.05, 0.8f, 0.004);
    burst(0.45 + i * 0.5, 9000.0, 0.01, 0.5f, 0.001);
  }
  const BeatAccents a = beat_accents(mono, kRate);
  ASSERT_EQ(a.low.size(), 8u);
  for (std::size_t i = 0; i < a.low.size(); ++i) EXPECT_NEAR(a.low[i].time_s, 0.2 + i * 0.5, 0.02) << i;
  for (const Accent& x : a.low) EXPECT_GT(x.energy, 0.1f);
  // The ticks are the high band's.
  ASSERT_EQ(a.high.size(), 8u);
  for (std::size_t i = 0; i < a.high.size(); ++i) EXPECT_NEAR(a.high[i].time_s, 0.45 + i * 0.5, 0.02) << i;
  EXPECT_TRUE(beat_accents({}, kRate).low.empty());
  EXPECT_TRUE(beat_accents(mono, 0).low.empty());
}

// The level steps are 10 ms rounded to whole samples (221 at 22.05 kHz):
// counted as 10 ms, the accents would walk off the beats along the song.
TEST(BeatAccents, AccentsKeepTheirTimesAtEverySampleRate) {
  for (const std::uint32_t rate : {22050u, 44100u, 48000u}) {
    std::vector<float> mono(62 * rate, 0.0f);
    for (int k = 0; k < 120; ++k) {
      const auto from = static_cast<std::size_t>((0.5 + 0.5 * k) * rate);
      for (std::size_t i = 0; i < rate / 20; ++i) {
        const double t = static_cast<double>(i) / rate;
        mono[from + i] += 0.8f * static_cast<float>(std::exp(-t / 0.02) * std::sin(2 * std::numbers::pi * 60.0 * t));
      }
    }
    const BeatAccents a = beat_accents(mono, rate);
    ASSERT_EQ(a.low.size(), 120u) << rate;
    for (std::size_t i = 0; i < a.low.size(); ++i) {
      EXPECT_NEAR(a.low[i].time_s, 0.5 + 0.5 * static_cast<double>(i), 0.015) << rate << " Hz, accent " << i;
    }
  }
}

// 2 kHz bursts every 0.25 s out of silence, alternately at full and at a
// quarter of the amplitude: both rise steeply from the floor, but the loud
// one adds 16 times the power.
TEST(BeatAccents, AnAccentsEnergyIsThePowerItAdds) {
  constexpr std::uint32_t kRate = 44100;
  std::vector<float> mono(4 * kRate, 0.0f);
  for (int i = 0; i < 16; ++i) {
    const auto from = static_cast<std::size_t>((0.1 + 0.25 * i) * kRate);
    const float level = i % 2 ? 0.2f : 0.8f;
    for (std::size_t k = 0; k < kRate / 10; ++k) {
      const double t = static_cast<double>(k) / kRate;
      mono[from + k] = level * static_cast<float>(std::exp(-t / 0.02) * std::sin(2 * std::numbers::pi * 2000.0 * t));
    }
  }
  const BeatAccents a = beat_accents(mono, kRate);
  ASSERT_EQ(a.snare.size(), 16u);
  double loud = 0.0, soft = 0.0;
  for (std::size_t i = 0; i < a.snare.size(); ++i) (i % 2 ? soft : loud) += a.snare[i].energy;
  // The 10 ms steps cut each burst's first rise at another point; a factor of
  // 2 either side of 16 still tells power from amplitude (4).
  EXPECT_GT(loud / soft, 8.0);
  EXPECT_LT(loud / soft, 32.0);
  for (const Accent& x : a.snare) EXPECT_LE(x.energy, 4.0f);
}

}  // namespace
}  // namespace mln::bpm
