/* The thread-local ALSA error handler, set from C: the library's header
   declares snd_lib_error_set_local outside its extern "C" block. */
#include <alsa/asoundlib.h>

#include "core/device/detail/alsa_local_handler.h"

static void silent_alsa_error_handler(const char* file, int line, const char* function, int err, const char* fmt,
                                      va_list args) {
  (void)file;
  (void)line;
  (void)function;
  (void)err;
  (void)fmt;
  (void)args;
}

MlnAlsaPreviousHandler mln_alsa_silence_errors(void) {
  MlnAlsaPreviousHandler previous;
  previous.handler = (void (*)(void))snd_lib_error_set_local(silent_alsa_error_handler);
  return previous;
}

void mln_alsa_restore_errors(MlnAlsaPreviousHandler previous) {
  snd_lib_error_set_local((snd_local_error_handler_t)previous.handler);
}
