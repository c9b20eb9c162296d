/*
 * Runs a recording through the model segment by segment and returns the selected stem. The entry
 * point checks the input and turns the configuration into a plan; the run then verifies the model,
 * readies the runtime and builds the session, in that order. Each loop step refills one shared
 * input buffer, runs the model and adds the result to one accumulator, which is normalised and
 * packed into stems after the last segment. Errors end the run at once, and cancellation is
 * checked between and within the steps.
 */
#include "core/demix/separation.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/int128.hpp"
#include "core/demix/model_verification.hpp"

namespace mln::demix {

namespace {

std::unexpected<SeparationError> cancelled() { return std::unexpected(SeparationError::cancelled()); }

// Maps finished segments onto 0.4 to 0.86, leaving room for assembly at 0.9: segment 2 of 4 gives
// 0.63. With i and n both 0 the division gives NaN, which becomes 0.
float segment_fraction(std::uint64_t i, std::uint64_t n) {
  const float f = 0.4f + 0.46f * static_cast<float>(i) / static_cast<float>(n);
  if (!std::isfinite(f)) return 0.0f;
  return std::min(f, 1.0f);
}

float finite_or_zero(float x) { return std::isfinite(x) ? x : 0.0f; }

}  // namespace

// Replaces the whole model entry, so a digest set earlier is lost and the default one applies
// again. To keep a custom digest, pass a complete SeparationModelFile to set_separation_model.
SeparationConfig set_separation_model_path(SeparationConfig config, const std::filesystem::path& path) {
  config.model = SeparationModelFile{.path = path};
  return config;
}

SeparationConfig set_separation_model(SeparationConfig config, SeparationModelFile model) {
  config.model = std::move(model);
  return config;
}

SeparationConfig set_separation_runtime_library(SeparationConfig config, onnx::ExactRuntimeLibrary library) {
  config.runtime_library = std::move(library);
  return config;
}

// The rate is checked first, so input with both problems reports the rate. Nothing is resampled or
// downmixed here; the caller has to convert beforehand.
Result<void, SeparationError> check_separation_input(const pcm::AudioBuffer& input) {
  if (input.sample_rate != kSeparationSampleRate) {
    return std::unexpected(SeparationError::unsupported_sample_rate(input.sample_rate));
  }
  // A multichannel layout with exactly two channels is accepted and its channels are read as left
  // and right.
  const bool two_channels =
      input.layout.is_stereo() || (input.layout.is_multichannel() && input.layout.channel_count() == 2);
  if (!two_channels) return std::unexpected(SeparationError::unsupported_channel_layout("HTDemucs requires stereo input"));
  return {};
}

Result<std::vector<SeparationTarget>, SeparationError> select_target_rows(const SpecialistRunPlan& plan) {
  // This checks the row against the plan's own names only. Whether the model's output really has
  // that row is checked per segment in accumulate_chunk_output.
  if (plan.target_row >= plan.declared_stems.size()) {
    return std::unexpected(SeparationError::inference(fmt::format(
        "HTDemucs specialist target row {} is outside {} declared stems", plan.target_row, plan.declared_stems.size())));
  }
  return std::vector<SeparationTarget>{{plan.declared_stems[plan.target_row], plan.target_row}};
}

InputPlanes new_input_planes(std::uint64_t segment) {
  return {.segment = segment, .data = std::vector<float>(static_cast<std::size_t>(2 * segment), 0.0f)};
}

// Every element of both planes is written on each completed call, so nothing of the previous
// segment survives in a short last one. After a cancellation the planes hold a mix of old and new
// samples.
Result<void, SeparationError> fill_input_planes(InputPlanes& planes, const pcm::AudioBuffer& input,
                                                std::uint64_t offset, const SeparationContext& context) {
  const std::uint64_t frames = input.frame_count();
  const std::uint64_t segment = planes.segment;
  float* left = planes.data.data();
  float* right = left + segment;
  const float* samples = input.samples.data();
  for (std::uint64_t j = 0; j < segment; ++j) {
    if (j % kCancelPollFrames == 0 && context.cancelled()) return cancelled();
    const std::uint64_t f = offset + j;
    if (f < frames) {
      // One NaN in a float file must not spoil a whole segment of every stem.
      left[j] = finite_or_zero(input.planar ? samples[f] : samples[2 * f]);
      right[j] = finite_or_zero(input.planar ? samples[frames + f] : samples[2 * f + 1]);
    } else {
      left[j] = 0.0f;
      right[j] = 0.0f;
    }
  }
  return {};
}

Result<void, SeparationError> check_output_shape(std::span<const std::int64_t> shape) {
  // The size test comes first because the others index into the shape. The stem and frame counts
  // may vary and are checked against the data in run_separation_chunk.
  if (shape.size() != 4 || shape[0] != 1 || shape[2] != 2) {
    return std::unexpected(SeparationError::inference(
        fmt::format("unexpected HTDemucs output shape: [{}]", fmt::join(shape, ", "))));
  }
  return {};
}

Result<void, SeparationError> run_separation_chunk(SeparationSession& session, const InputPlanes& planes,
                                                   const SeparationContext& context, ChunkState chunk) {
  // Matches the planes' layout: one batch, two channels, and segment floats for each.
  const std::int64_t shape[] = {1, 2, static_cast<std::int64_t>(planes.segment)};
  auto input = onnx::Value::borrow_floats(planes.joined(), shape);
  if (!input) return std::unexpected(SeparationError::inference(input.error().text));
  auto outputs = session.run(*input);
  if (!outputs) {
    // A run that fails while the token is set is reported as a cancellation, not as an inference
    // error.
    if (context.cancelled()) return cancelled();
    return std::unexpected(SeparationError::inference(fmt::format("Inference failed: {}", outputs.error().text)));
  }
  if (context.cancelled()) return cancelled();
  const onnx::Value* value = outputs->find(session.output_name());
  // If no output has the expected name, the first one is used; its shape and size still have to
  // pass the checks below.
  if (value == nullptr) {
    if (outputs->all().empty()) return std::unexpected(SeparationError::inference("model has no outputs"));
    value = &outputs->all().front().value;
  }
  auto tensor = value->float_tensor();
  if (!tensor) return std::unexpected(SeparationError::inference(tensor.error().text));
  if (auto shape_ok = check_output_shape(tensor->shape); !shape_ok) return shape_ok;
  // The rows are read by index: the data must hold exactly what the shape says.
  const auto stems = static_cast<uint128_t>(std::max<std::int64_t>(tensor->shape[1], 0));
  const auto t_frames = static_cast<std::uint64_t>(std::max<std::int64_t>(tensor->shape[3], 0));
  // The product is formed in 128 bits, so huge dimensions cannot wrap around to a matching size. A
  // shape of [1, 4, 2, 343980] needs exactly 2751840 floats. Negative dimensions were raised to 0
  // above and are rejected here by their original values.
  if (tensor->shape[1] < 0 || tensor->shape[3] < 0 || stems * 2 * t_frames != tensor->data.size()) {
    return std::unexpected(SeparationError::inference(
        fmt::format("unexpected HTDemucs output shape: [{}]", fmt::join(tensor->shape, ", "))));
  }
  // Limiting the count to the valid frames keeps the output for the zero padding out of the sum.
  return accumulate_chunk_output(chunk.accumulator, *tensor, chunk.targets, chunk.frame_offset,
                                 std::min(t_frames, chunk.valid_frames), context);
}

Result<SeparationOutput, SeparationError> run_specialist_separation(const SpecialistRunPlan& plan,
                                                                    const pcm::AudioBuffer& input,
                                                                    const SeparationContext& context) {
  if (context.cancelled()) return cancelled();
  // Verification comes before the runtime is looked up and the session built, so a file that fails
  // it is not loaded as a model.
  if (auto verified = verify_model_file(plan.model_path, plan.expected_sha256, context); !verified) {
    return std::unexpected(std::move(verified.error()));
  }
  if (plan.runtime_library) {
    if (auto bound = onnx::ensure_onnx_runtime_bound(*plan.runtime_library); !bound) {
      return std::unexpected(SeparationError::inference(bound.error().message()));
    }
  } else if (auto found = locate_runtime_near_model(plan.model_path); !found) {
    return std::unexpected(std::move(found.error()));
  }
  const std::uint64_t segment = plan.segment;
  // A hop of 0 would never advance the loop, and one longer than the segment would leave frames
  // that no segment covers.
  const std::uint64_t hop = std::clamp<std::uint64_t>(plan.hop, 1, std::max<std::uint64_t>(segment, 1));
  auto targets = select_target_rows(plan);
  if (!targets) return std::unexpected(std::move(targets.error()));

  report_separation_progress(context, {.fraction = 0.30f, .stage = stage::session});
  auto session = build_separation_session(plan.model_path, context);
  if (!session) return std::unexpected(std::move(session.error()));
  report_separation_progress(context, {.fraction = 0.38f, .stage = stage::session});
  if (context.before_first_segment) context.before_first_segment();
  if (context.cancelled()) return cancelled();

  const std::uint64_t frames = input.frame_count();
  OverlapAddAccumulator accumulator = new_overlap_add(targets->size(), frames, segment);
  InputPlanes planes = new_input_planes(segment);

  // Rounds up to the number of loop steps. For 1000000 frames and a hop of 257985 that is 4, at
  // offsets 0, 257985, 515970 and 773955, the last with 226045 valid frames. An empty recording
  // has total 1 but runs no segment, and yields an empty stem at level 0.
  const std::uint64_t total = std::max<std::uint64_t>((frames + hop - 1) / hop, 1);
  // The reported time starts here, so it covers the segments and the assembly but not verification
  // or session building.
  const auto started = std::chrono::steady_clock::now();
  std::uint64_t i = 0;
  // The loop continues until the offset passes the end, even if the previous segment already
  // reached it: that segment's falling ramp needs the next one's rising ramp over it.
  for (std::uint64_t offset = 0; offset < frames; offset += hop) {
    ++i;
    if (context.cancelled()) return cancelled();
    if (auto filled = fill_input_planes(planes, input, offset, context); !filled) return std::unexpected(filled.error());
    const std::uint64_t valid = std::min(frames - offset, segment);
    auto ran = run_separation_chunk(*session, planes, context,
                                    {.valid_frames = valid, .accumulator = accumulator, .targets = *targets,
                                     .frame_offset = offset});
    if (!ran) return std::unexpected(std::move(ran.error()));
    report_separation_progress(context, {.completed = std::min(i, total),
                                         .total = total,
                                         .fraction = segment_fraction(i, total),
                                         .stage = stage::segments});
  }

  // The runtime's buffers go before the stems are assembled beside the
  // accumulator.
  { const SeparationSession finished = std::move(*session); }
  // Swapping with an empty vector releases the memory, whereas clear() would keep the capacity.
  std::vector<float>().swap(planes.data);

  report_separation_progress(context, {.fraction = 0.9f, .stage = stage::assembly});
  auto normalized = normalize_overlap_add(std::move(accumulator), context);
  if (!normalized) return std::unexpected(std::move(normalized.error()));
  if (context.cancelled()) return cancelled();

  std::vector<NamedFrames> named;
  named.reserve(targets->size());
  // Names and frames pair up by index because the accumulator was built with one entry per
  // selected target, in the same order.
  for (std::size_t t = 0; t < targets->size(); ++t) named.emplace_back((*targets)[t].name, std::move((*normalized)[t]));
  auto stems = build_separated_stems(std::move(named), frames, context);
  if (!stems) return std::unexpected(std::move(stems.error()));

  const auto elapsed = std::chrono::steady_clock::now() - started;
  SeparationOutput output{
      .stems = std::move(*stems),
      .engine = "stem-splitter-ort",
      .model_name = plan.model_name,
      .model_id = plan.model_id,
      .model_digest = plan.expected_sha256,
      .elapsed_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
      .input_sample_rate = input.sample_rate,
      .output_sample_rate = kSeparationSampleRate,
  };
  report_separation_progress(context, {.fraction = 1.0f, .stage = stage::done});
  return output;
}

// Input is checked before the model setting, so an unsupported recording is reported even when no
// model is configured.
Result<SeparationOutput, SeparationError> separate_stems(const SeparationConfig& config, const pcm::AudioBuffer& input,
                                                         const SeparationContext& context) {
  if (context.cancelled()) return cancelled();
  if (auto ok = check_separation_input(input); !ok) return std::unexpected(std::move(ok.error()));
  if (!config.model) {
    return std::unexpected(
        SeparationError::model_not_found(fmt::format("{} requires an explicit local ONNX model", SpecialistRunPlan{}.model_name)));
  }
  // Only the digest, the path and the runtime library come from the configuration; the names,
  // target row, segment and hop keep the plan's defaults.
  SpecialistRunPlan plan;
  plan.expected_sha256 = config.model->sha256;
  plan.model_path = config.model->path;
  plan.runtime_library = config.runtime_library;
  return run_specialist_separation(plan, input, context);
}

}  // namespace mln::demix
