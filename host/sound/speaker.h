#pragma once
// The speaker on Linux, chosen by VARNO_SPEAKER:
//   unset or empty  the sound device (ALSA "default"), opened when the first tone starts;
//                   when there is no device or it does not answer, the terminal bell rings
//                   as each tone starts (on standard output, else standard error, if a
//                   terminal)
//   none            no sound
//   wav:FILE        a WAV file (wav_writer.h)
//
// The sound device is fed by its own thread from the speaker's timeline: it renders each
// stretch of machine time once that time has passed (square_wave.h), a fixed latency behind
// the program, so lengths and joins come out as the timer makes them. The thread sleeps while
// the speaker is silent; at the end it plays out what is left before the program exits.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/hw/speaker.h"

namespace varno::host {

class SoundDeviceSpeaker final : public SpeakerEndpoint {
 public:
  // `clock` gives machine time to the feeding thread; it must be safe to read from there (the
  // host clock is) and outlive this speaker.
  // `bellFd`, a terminal, gets a bell (BEL) as each tone starts when there is no device.
  explicit SoundDeviceSpeaker(const ClockEndpoint& clock, std::string device = "default",
                              int bellFd = -1);
  ~SoundDeviceSpeaker() override;
  SoundDeviceSpeaker(const SoundDeviceSpeaker&) = delete;
  SoundDeviceSpeaker& operator=(const SoundDeviceSpeaker&) = delete;

  void speakerChanged(Nanoseconds at, std::uint32_t divisor, bool timerGate,
                      bool speakerData) override;
  // Whether the device failed to open at the first tone: from then on the bell, if any, marks
  // the tones.
  bool deviceFailed() const;

 private:
  struct Change {
    Nanoseconds at = 0;
    std::uint32_t divisor = 0;
    bool sounding = false;
  };
  class Feeder;

  const ClockEndpoint& clock_;
  std::string device_;
  int bellFd_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Change> changes_;
  bool closing_ = false;
  bool deviceFailed_ = false;
  std::unique_ptr<Feeder> feeder_;
  std::thread thread_;
};

// The speaker VARNO_SPEAKER names, or none for no sound. Throws std::invalid_argument for a
// value it does not know and std::system_error for a WAV file it cannot create.
std::unique_ptr<SpeakerEndpoint> speakerFromEnvironment(const ClockEndpoint& clock);
// Where the bell goes: standard output if it is a terminal, else standard error if it is one;
// -1 for neither.
int terminalForBell();

}  // namespace varno::host
