#include "host/sound/speaker.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "host/sound/square_wave.h"
#include "host/sound/wav_writer.h"
#include "host/system/setting_error.h"
#include "host/system/system_call.h"

#ifdef VARNO_HAVE_ALSA
#include "host/sound/alsa_library.h"
#endif

namespace varno::host {

namespace {

constexpr std::uint32_t sampleRate = SquareWave::defaultSampleRate;
// How far behind the program the device plays: room for the thread's own delays.
constexpr unsigned latencyUs = 100'000;
// The stretch of machine time rendered per pass.
constexpr Nanoseconds renderPeriod = 10_ms;
// Silence after which the device is let go until the next tone.
constexpr Nanoseconds idleAfter = 250_ms;

#ifdef VARNO_HAVE_ALSA

void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// A playback stream on the sound device; every failure leaves it closed and silent.
class Pcm {
 public:
  Pcm() = default;
  Pcm(const Pcm&) = delete;
  Pcm& operator=(const Pcm&) = delete;
  ~Pcm() { close(); }

  bool open(const std::string& device) {
    alsa_ = alsaLibrary();
    if (alsa_ == nullptr) {
      return false;
    }
    // The library would print its complaints over the program's screen.
    alsa_->setErrorHandler(ignoreAlsaMessage);
    snd_pcm_t* handle = nullptr;
    // Non-blocking, so that a busy device cannot hold the open.
    if (alsa_->open(&handle, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
      return false;
    }
    pcm_ = handle;
    snd_pcm_uframes_t bufferFrames = 0;
    snd_pcm_uframes_t periodFrames = 0;
    if (alsa_->nonblock(pcm_, 0) < 0 ||
        alsa_->setParams(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, sampleRate, 1,
                         latencyUs) < 0 ||
        alsa_->getParams(pcm_, &bufferFrames, &periodFrames) < 0) {
      close();
      return false;
    }
    bufferFrames_ = bufferFrames;
    return true;
  }

  bool isOpen() const { return pcm_ != nullptr; }

  // The device starts once its buffer is full: a buffer of silence starts it at once.
  void start() {
    const std::vector<std::int16_t> silence(bufferFrames_, 0);
    write(silence);
  }

  void write(const std::vector<std::int16_t>& samples) {
    const std::int16_t* next = samples.data();
    auto left = static_cast<snd_pcm_uframes_t>(samples.size());
    while (pcm_ && left > 0) {
      snd_pcm_sframes_t written = alsa_->writei(pcm_, next, left);
      if (written < 0) {
        // An underrun or a suspend: recover and go on; anything else ends the sound.
        if (alsa_->recover(pcm_, static_cast<int>(written), 1) < 0) {
          close();
        }
        continue;
      }
      next += written;
      left -= static_cast<snd_pcm_uframes_t>(written);
    }
  }

  // Plays what is buffered, then stands ready for the next start.
  void drain() {
    if (pcm_ && (alsa_->drain(pcm_) < 0 || alsa_->prepare(pcm_) < 0)) {
      close();
    }
  }

 private:
  void close() {
    if (pcm_) {
      alsa_->close(pcm_);
      pcm_ = nullptr;
    }
  }

  const AlsaLibrary* alsa_ = nullptr;
  snd_pcm_t* pcm_ = nullptr;
  snd_pcm_uframes_t bufferFrames_ = 0;
};

#else

class Pcm {
 public:
  bool open(const std::string&) { return false; }
  bool isOpen() const { return false; }
  void start() {}
  void write(const std::vector<std::int16_t>&) {}
  void drain() {}
};

#endif

}  // namespace

// The feeding thread's side: the device and the wave it renders.
class SoundDeviceSpeaker::Feeder {
 public:
  explicit Feeder(SoundDeviceSpeaker& owner) : owner_(owner) {}

  void run() {
    std::unique_lock lock(owner_.mutex_);
    for (;;) {
      owner_.wake_.wait(lock, [this] { return owner_.closing_ || !owner_.changes_.empty(); });
      if (owner_.changes_.empty()) {
        return;  // closing, nothing left to play
      }
      if (!deviceReady(lock)) {
        ringForTones(lock);  // no device: the terminal bell marks each tone
        continue;
      }
      playBurst(lock);
    }
  }

 private:
  bool deviceReady(std::unique_lock<std::mutex>& lock) {
    if (!pcm_.isOpen() && !openFailed_) {
      lock.unlock();
      openFailed_ = !pcm_.open(owner_.device_);
      lock.lock();
      owner_.deviceFailed_ = openFailed_;
    }
    return pcm_.isOpen();
  }

  // One bell as each tone starts (after silence or at a new pitch), at its time; nothing
  // without a terminal to ring.
  void ringForTones(std::unique_lock<std::mutex>& lock) {
    auto& changes = owner_.changes_;
    while (!changes.empty()) {
      const Change change = changes.front();
      changes.pop_front();
      // Back-to-back tones differ in pitch only.
      const bool starts = change.sounding && (!bellSounding_ || change.divisor != bellDivisor_);
      bellSounding_ = change.sounding;
      bellDivisor_ = change.divisor;
      if (starts && owner_.bellFd_ >= 0) {
        waitForMachineTime(lock, change.at);
        lock.unlock();
        constexpr std::uint8_t bell = 0x07;
        // A bell that cannot be written is no worse than the silence it replaces.
        static_cast<void>(writeAll(owner_.bellFd_, std::span(&bell, 1)));
        lock.lock();
      }
    }
  }

  // From the first change of a burst until the speaker has been silent for a while, or the
  // speaker closes: each render period once the machine has passed it.
  void playBurst(std::unique_lock<std::mutex>& lock) {
    wave_.restart();
    Nanoseconds rendered = owner_.changes_.front().at;
    Nanoseconds lastSound = rendered;
    lock.unlock();
    pcm_.start();
    lock.lock();
    for (;;) {
      Nanoseconds until = rendered + renderPeriod;
      waitForMachineTime(lock, until);
      if (owner_.closing_) {
        until = owner_.changes_.empty() ? rendered : owner_.changes_.back().at;
      }
      apply(until);
      wave_.renderUntil(until, samples_);
      rendered = std::max(rendered, until);
      if (wave_.sounding()) {
        lastSound = rendered;
      }
      lock.unlock();
      pcm_.write(samples_);
      samples_.clear();
      lock.lock();
      const bool quiet = !wave_.sounding() && owner_.changes_.empty();
      if (owner_.closing_ || (quiet && rendered >= lastSound + idleAfter) || !pcm_.isOpen()) {
        lock.unlock();
        pcm_.drain();
        lock.lock();
        return;
      }
    }
  }

  void waitForMachineTime(std::unique_lock<std::mutex>& lock, Nanoseconds until) {
    for (Nanoseconds now = owner_.clock_.now(); !owner_.closing_ && now < until;
         now = owner_.clock_.now()) {
      owner_.wake_.wait_for(lock, std::chrono::nanoseconds(until - now));
    }
  }

  void apply(Nanoseconds until) {
    auto& changes = owner_.changes_;
    while (!changes.empty() && changes.front().at <= until) {
      const Change change = changes.front();
      changes.pop_front();
      wave_.change(change.at, change.divisor, change.sounding, samples_);
    }
  }

  SoundDeviceSpeaker& owner_;
  Pcm pcm_;
  bool openFailed_ = false;
  bool bellSounding_ = false;
  std::uint32_t bellDivisor_ = 0;
  SquareWave wave_{sampleRate};
  std::vector<std::int16_t> samples_;
};

SoundDeviceSpeaker::SoundDeviceSpeaker(const ClockEndpoint& clock, std::string device, int bellFd)
    : clock_(clock), device_(std::move(device)), bellFd_(bellFd) {}

SoundDeviceSpeaker::~SoundDeviceSpeaker() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void SoundDeviceSpeaker::speakerChanged(Nanoseconds at, std::uint32_t divisor, bool timerGate,
                                        bool speakerData) {
  const Change change{.at = at, .divisor = divisor, .sounding = timerGate && speakerData};
  {
    const std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
      if (!change.sounding) {
        return;  // nothing has sounded yet: nothing to play
      }
      feeder_ = std::make_unique<Feeder>(*this);
      thread_ = std::thread([this] { feeder_->run(); });
    }
    changes_.push_back(change);
  }
  wake_.notify_one();
}

bool SoundDeviceSpeaker::deviceFailed() const {
  const std::lock_guard lock(mutex_);
  return deviceFailed_;
}

int terminalForBell() {
  if (::isatty(1) == 1) {
    return 1;
  }
  return ::isatty(2) == 1 ? 2 : -1;
}

std::unique_ptr<SpeakerEndpoint> speakerFromEnvironment(const ClockEndpoint& clock) {
  const char* value = std::getenv("VARNO_SPEAKER");
  const std::string_view choice = value ? value : "";
  constexpr std::string_view wavPrefix = "wav:";
  if (choice.empty()) {
    // Built without the sound library, the device never opens and the bell rings instead.
    return std::make_unique<SoundDeviceSpeaker>(clock, "default", terminalForBell());
  }
  if (choice == "none") {
    return nullptr;
  }
  if (choice.starts_with(wavPrefix) && choice.size() > wavPrefix.size()) {
    return madeFromSetting("VARNO_SPEAKER", choice, [&]() -> std::unique_ptr<SpeakerEndpoint> {
      return std::make_unique<WavSpeaker>(std::string(choice.substr(wavPrefix.size())));
    });
  }
  throw std::invalid_argument("VARNO_SPEAKER: expected none or wav:FILE, not \"" +
                              std::string(choice) + "\"");
}

}  // namespace varno::host
