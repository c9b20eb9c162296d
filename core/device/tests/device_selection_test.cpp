/*
 * Checks how an output device is picked by name or by default, and how its stream configuration is
 * then chosen for a preferred sample rate. Scripted backends supply the device names, default
 * configurations, supported ranges and failures, so no audio hardware is involved. Selection
 * yields a device or an error whose text is compared in full; configuration falls back to the
 * device's default when the rate cannot be served. The last test pins the texts of the error type
 * itself.
 */
#include "core/device/device_selection.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/device/scripted_backend.hpp"

namespace mln::device {
namespace {

ScriptedDevice named(std::string name) { return ScriptedDevice{.name = std::move(name)}; }

TEST(DeviceSelection, NameMustMatchByteForByte) {
  ScriptedBackend backend({.devices = {named("USB Audio"), named("hw:1,0")}});
  auto found = select_output_device(backend, std::string("hw:1,0"));
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)->name(), "hw:1,0");
  // Near misses: other case, a trailing space and a mere prefix. The message repeats the requested
  // name unchanged, trailing space included, and lists names in device order.
  for (const char* wrong : {"usb audio", "USB Audio ", "hw:1"}) {
    auto missing = select_output_device(backend, std::string(wrong));
    ASSERT_FALSE(missing) << wrong;
    EXPECT_EQ(missing.error().message(),
              fmt::format("audio device error: output device not found: {}; available output devices: "
                          "USB Audio, hw:1,0",
                          wrong));
  }
}

TEST(DeviceSelection, NotFoundListsTheFirstEightNames) {
  ScriptedBackendSpec spec;
  // Ten devices, so dev8 and dev9 fall past the limit of eight and are left out without any mark.
  for (int i = 0; i < 10; ++i) spec.devices.push_back(named(fmt::format("dev{}", i)));
  ScriptedBackend backend(std::move(spec));
  auto missing = select_output_device(backend, std::string("other"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), AudioCoreError::device("output device not found: other; available output devices: "
                                                    "dev0, dev1, dev2, dev3, dev4, dev5, dev6, dev7"));
}

TEST(DeviceSelection, NoDevicesAndEnumerationFailure) {
  ScriptedBackend empty({.devices = {}, .default_device = std::nullopt});
  auto missing = select_output_device(empty, std::string("x"));
  ASSERT_FALSE(missing);
  // With no names to offer, the message ends after the requested name instead of adding an empty
  // list.
  EXPECT_EQ(missing.error(), AudioCoreError::device("output device not found: x"));
  auto no_default = select_output_device(empty, std::nullopt);
  ASSERT_FALSE(no_default);
  EXPECT_EQ(no_default.error().message(), "audio device error: no default output device available");

  ScriptedBackend broken({.devices = {named("a")}, .enumeration_error = "bus broke"});
  auto failed = select_output_device(broken, std::string("a"));
  ASSERT_FALSE(failed);
  // A failed listing is reported as such and not as a missing device, even though the backend does
  // have an "a".
  EXPECT_EQ(failed.error(), AudioCoreError::device("could not enumerate output devices: bus broke"));
  EXPECT_TRUE(select_output_device(broken, std::nullopt));  // the default needs no listing
}

// The cases below are measured against this: 48000 Hz, two channels, I16. A chosen range brings
// its own buffer limits, so its result differs from this one in more than the rate.
constexpr DeviceOutputConfig default_config{BufferRange{64, 4096}, 48000, 2, SampleFormat::I16};

ScriptedDevice device_with_ranges(std::vector<SupportedOutputRange> ranges) {
  return ScriptedDevice{.name = "d", .default_config = default_config, .ranges = std::move(ranges)};
}

// A range covering the preferred rate wins if it keeps the default channels and format, wherever
// it stands in the list. Failing that, the first covering range is taken, even one with another
// channel count. If none covers the rate, the default stays whole.
TEST(DeviceSelection, ConfigForAPreferredRate) {
  const SupportedOutputRange other_format{2, SampleFormat::F32, 8000, 96000, BufferRange{32, 1024}};
  // Lowest and highest rate are equal, so this range covers 44100 only if both ends count as
  // inside.
  const SupportedOutputRange other_channels{6, SampleFormat::I16, 44100, 44100, BufferRange{16, 512}};
  const SupportedOutputRange same{2, SampleFormat::I16, 44100, 96000, BufferRange{128, 2048}};
  struct Case {
    const char* name;
    std::vector<SupportedOutputRange> ranges;
    std::optional<std::uint32_t> rate;
    DeviceOutputConfig expected;
  } cases[] = {
      {"no preference", {same}, std::nullopt, default_config},
      {"same as default", {same}, 48000, default_config},
      {"matching range wins over an earlier one", {other_format, same}, 44100,
       DeviceOutputConfig{same.buffer_size_range, 44100, 2, SampleFormat::I16}},
      {"covered only by another format", {other_format}, 44100,
       DeviceOutputConfig{other_format.buffer_size_range, 44100, 2, SampleFormat::F32}},
      {"covered only by other channels (ends inclusive)", {other_channels}, 44100,
       DeviceOutputConfig{other_channels.buffer_size_range, 44100, 6, SampleFormat::I16}},
      {"first covering of two", {other_channels, other_format}, 44100,
       DeviceOutputConfig{other_channels.buffer_size_range, 44100, 6, SampleFormat::I16}},
      {"uncovered keeps the default rate", {same, other_format}, 192000, default_config},
  };
  for (const Case& c : cases) {
    ScriptedBackend backend({.devices = {device_with_ranges(c.ranges)}});
    auto device = backend.default_output_device();
    auto config = choose_output_config(*device, c.rate);
    ASSERT_TRUE(config) << c.name;
    EXPECT_EQ(*config, c.expected) << c.name;
  }
}

TEST(DeviceSelection, PreferredDefaultRateListsNoRanges) {
  ScriptedBackend backend({.devices = {device_with_ranges({})}});
  // Asking for 48000, the default rate, is settled from the default configuration alone. 44100
  // needs one listing, and finding no ranges there still succeeds.
  auto device = backend.default_output_device();
  ASSERT_TRUE(choose_output_config(*device, 48000));
  EXPECT_EQ(backend.range_listings(), 0u);
  ASSERT_TRUE(choose_output_config(*device, 44100));
  EXPECT_EQ(backend.range_listings(), 1u);
}

TEST(DeviceSelection, ConfigFailures) {
  // An unreadable default is fatal, as there is nothing to fall back on.
  ScriptedBackend no_default({.devices = {ScriptedDevice{.name = "d", .default_config = std::unexpected("busy")}}});
  auto failed = choose_output_config(*no_default.default_output_device(), std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AudioCoreError::device("could not read the default output format: busy"));

  ScriptedBackend no_ranges(
      {.devices = {ScriptedDevice{.name = "d", .default_config = default_config, .ranges = std::unexpected("no")}}});
  // Unreadable ranges are not: the default is known, so the preference for 44100 is dropped and no
  // error is returned.
  auto kept = choose_output_config(*no_ranges.default_output_device(), 44100);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, default_config);
}

TEST(AudioCoreError, Texts) {
  EXPECT_EQ(AudioCoreError::device("x").message(), "audio device error: x");
  EXPECT_EQ(AudioCoreError::stream("y").message(), "audio stream error: y");
  EXPECT_EQ(audio_core_error_display(AudioCoreError::start_timeout(5000)),
            "audio stream start timed out after 5000 ms");
}

}  // namespace
}  // namespace mln::device
