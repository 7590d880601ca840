#pragma once
// libasound, loaded on first use: a run that sounds no tone never maps it, and a machine
// without it is simply silent.

#include <alsa/asoundlib.h>

namespace varno::host {

struct AlsaLibrary {
  decltype(&snd_lib_error_set_handler) setErrorHandler = nullptr;
  decltype(&snd_pcm_open) open = nullptr;
  decltype(&snd_pcm_nonblock) nonblock = nullptr;
  decltype(&snd_pcm_set_params) setParams = nullptr;
  decltype(&snd_pcm_get_params) getParams = nullptr;
  decltype(&snd_pcm_writei) writei = nullptr;
  decltype(&snd_pcm_recover) recover = nullptr;
  decltype(&snd_pcm_drain) drain = nullptr;
  decltype(&snd_pcm_prepare) prepare = nullptr;
  decltype(&snd_pcm_close) close = nullptr;
};

// The library's functions, loaded once; null when it or one of them is missing.
const AlsaLibrary* alsaLibrary();

}  // namespace varno::host
