#pragma once
/* Installs the silent ALSA error handler on the calling thread and returns
   the previous one (opaque); restore puts it back. */
#ifdef __cplusplus
extern "C" {
#endif
typedef struct {
  void (*handler)(void);
} MlnAlsaPreviousHandler;
MlnAlsaPreviousHandler mln_alsa_silence_errors(void);
void mln_alsa_restore_errors(MlnAlsaPreviousHandler previous);
#ifdef __cplusplus
}
#endif
