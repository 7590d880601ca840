// Built only where the ALSA headers are.
#ifdef VARNO_HAVE_ALSA

#include "host/sound/alsa_library.h"

#include <dlfcn.h>

namespace varno::host {

namespace {

// The field's own type drives the cast, so each name must be paired with a field of the matching
// signature.
template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

// Gives the table only when every symbol resolves; a missing library or a single missing function
// gives nullptr, so callers never meet a half-filled table.
const AlsaLibrary* load() {
  void* library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    return nullptr;
  }
  static AlsaLibrary alsa;
  // The chain stops at the first name that is not found.
  const bool complete = resolve(library, "snd_lib_error_set_handler", alsa.setErrorHandler) &&
                        resolve(library, "snd_pcm_open", alsa.open) &&
                        resolve(library, "snd_pcm_nonblock", alsa.nonblock) &&
                        resolve(library, "snd_pcm_set_params", alsa.setParams) &&
                        resolve(library, "snd_pcm_get_params", alsa.getParams) &&
                        resolve(library, "snd_pcm_writei", alsa.writei) &&
                        resolve(library, "snd_pcm_recover", alsa.recover) &&
                        resolve(library, "snd_pcm_drain", alsa.drain) &&
                        resolve(library, "snd_pcm_prepare", alsa.prepare) &&
                        resolve(library, "snd_pcm_close", alsa.close);
  // The library stays loaded to the end: the sound thread may still be in it at exit.
  return complete ? &alsa : nullptr;
}

}  // namespace

// The static runs load() once, even with several threads calling; a failure is remembered too and
// not tried again.
const AlsaLibrary* alsaLibrary() {
  static const AlsaLibrary* const loaded = load();
  return loaded;
}

}  // namespace varno::host

#endif
