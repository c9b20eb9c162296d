#pragma once
// One frame of a stereo signal, as the stereo processors take and return it.

namespace mln::fx {

struct StereoFrame {
  float left = 0.0f;
  float right = 0.0f;

  friend bool operator==(const StereoFrame&, const StereoFrame&) = default;
};

}  // namespace mln::fx
