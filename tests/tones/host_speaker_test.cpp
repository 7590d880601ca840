#include "host/host_speaker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "host/wav_writer.h"
#include "sim/virtual_clock.h"

namespace varno::host {
namespace {

class SpeakerChoice : public ::testing::Test {
 protected:
  ~SpeakerChoice() override { ::unsetenv("VARNO_SPEAKER"); }
  void choose(const std::string& value) { ::setenv("VARNO_SPEAKER", value.c_str(), 1); }
  sim::VirtualClock clock;
};

TEST_F(SpeakerChoice, NoneMeansNoSpeaker) {
  choose("none");
  EXPECT_EQ(speakerFromEnvironment(clock), nullptr);
}

TEST_F(SpeakerChoice, WavNamesTheFile) {
  const std::string path = ::testing::TempDir() + "varno_choice.wav";
  choose("wav:" + path);
  const auto speaker = speakerFromEnvironment(clock);
  EXPECT_NE(dynamic_cast<WavSpeaker*>(speaker.get()), nullptr);
  std::remove(path.c_str());
}

// The sound device is opened only at the first tone, so the choice holds on a machine without
// one as well.
TEST_F(SpeakerChoice, UnsetMeansTheSoundDevice) {
#ifndef VARNO_HAVE_ALSA
  GTEST_SKIP() << "built without ALSA: VARNO_SPEAKER unset means no sound";
#endif
  ::unsetenv("VARNO_SPEAKER");
  const auto speaker = speakerFromEnvironment(clock);
  EXPECT_NE(dynamic_cast<SoundDeviceSpeaker*>(speaker.get()), nullptr);
}

TEST_F(SpeakerChoice, AnythingElseIsRefused) {
  for (const char* value : {"wav:", "alsa", "WAV:x.wav", "on"}) {
    choose(value);
    EXPECT_THROW(speakerFromEnvironment(clock), std::invalid_argument) << value;
  }
}

// The feeding thread tries the device at the first tone; the device's failure is seen on that
// thread, so the test waits for it, as long as a loaded machine may need.
TEST(SoundDeviceSpeaker, ADeviceThatDoesNotAnswerStaysSilentAndLetsGoAtTheEnd) {
  sim::VirtualClock clock;
  auto speaker = std::make_unique<SoundDeviceSpeaker>(clock, "varno_no_such_device");
  EXPECT_FALSE(speaker->deviceFailed()) << "nothing is opened before a tone";
  speaker->speakerChanged(0, 1193, true, true);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!speaker->deviceFailed() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(speaker->deviceFailed());
  speaker->speakerChanged(37_ms, 596, true, true);
  speaker->speakerChanged(75_ms, 596, false, false);
  speaker.reset();  // returns: the feeding thread has ended
}

}  // namespace
}  // namespace varno::host
