#include "host/sound/speaker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "host/sound/wav_writer.h"
#include "sim/virtual_clock.h"
#include "tests/support/temporary_folder.h"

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
  const testing::TemporaryFolder folder("varno-choice");
  choose("wav:" + folder.file("choice.wav"));
  const auto speaker = speakerFromEnvironment(clock);
  EXPECT_NE(dynamic_cast<WavSpeaker*>(speaker.get()), nullptr);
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

TEST(SoundDeviceSpeaker, WithoutADeviceTheBellRingsOnceAsEachToneStartsOrChangesPitch) {
  int bell[2];
  ASSERT_EQ(::pipe(bell), 0);
  sim::VirtualClock clock;
  auto speaker = std::make_unique<SoundDeviceSpeaker>(clock, "varno_no_such_device", bell[1]);
  speaker->speakerChanged(0, 1193, true, true);       // a tone starts
  speaker->speakerChanged(37_ms, 596, true, true);    // the next follows at once, higher
  speaker->speakerChanged(40_ms, 596, true, true);    // the same tone again: no new start
  speaker->speakerChanged(75_ms, 596, false, false);  // silence
  speaker->speakerChanged(80_ms, 397, true, true);    // a tone starts again
  speaker->speakerChanged(90_ms, 397, true, false);   // the speaker data bit off: silence
  speaker.reset();  // what is left is rung out before the feeding thread ends
  ::close(bell[1]);
  char bytes[8] = {};
  EXPECT_EQ(::read(bell[0], bytes, sizeof bytes), 3);
  EXPECT_EQ(std::string(bytes), "\a\a\a");
  ::close(bell[0]);
}

}  // namespace
}  // namespace varno::host
