#pragma once
// The speaker into a WAV file (16-bit mono PCM): VARNO_SPEAKER=wav:FILE. The file starts with
// the first sound and holds every sample from there to the last change of the speaker, in
// machine time, so a run's tones keep their exact lengths whatever the host was doing.
//
// Samples are rendered at each change and written in large blocks; finish() writes the rest
// and the header's sizes. A write failure silences the file and is reported by finish(), or
// on standard error when the speaker goes without it.

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "host/sound/square_wave.h"
#include "host/system/created_file.h"
#include "platform/hw/speaker.h"

namespace varno::host {

class WavSpeaker final : public SpeakerEndpoint {
 public:
  // Puts a new file at `path` (host/system/created_file.h); throws std::system_error when it
  // cannot, and std::invalid_argument when `path` holds anything but a regular file.
  explicit WavSpeaker(std::string path, std::uint32_t sampleRate = SquareWave::defaultSampleRate);
  ~WavSpeaker() override;
  WavSpeaker(const WavSpeaker&) = delete;
  WavSpeaker& operator=(const WavSpeaker&) = delete;

  void speakerChanged(Nanoseconds at, std::uint32_t divisor, bool timerGate,
                      bool speakerData) override;

  // Writes what is left and closes the file; throws std::system_error for a write that failed
  // at any time. Later calls do nothing.
  void finish();

 private:
  void flush();
  void writeHeader(std::uint32_t dataBytes);
  void noteFailure(const char* call);

  CreatedFile file_;
  SquareWave wave_;
  std::vector<std::int16_t> pending_;
  std::uint64_t dataBytes_ = 0;
  std::error_code failure_;
  const char* failedCall_ = nullptr;
};

}  // namespace varno::host
