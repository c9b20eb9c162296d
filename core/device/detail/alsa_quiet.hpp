#pragma once
// Silences ALSA's error printing on the calling thread for a scope, so that
// probing devices and configuration prints nothing; other threads keep
// ALSA's normal printing.

#include "core/device/detail/alsa_local_handler.h"

namespace mln::device::detail {

class QuietAlsa {
 public:
  QuietAlsa() noexcept : previous_(mln_alsa_silence_errors()) {}
  ~QuietAlsa() { mln_alsa_restore_errors(previous_); }
  QuietAlsa(const QuietAlsa&) = delete;
  QuietAlsa& operator=(const QuietAlsa&) = delete;

 private:
  MlnAlsaPreviousHandler previous_;
};

}  // namespace mln::device::detail
