#include "host/host_speaker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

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

TEST_F(SpeakerChoice, UnsetMeansTheSoundDeviceWhenThereIsOne) {
  ::unsetenv("VARNO_SPEAKER");
  const auto speaker = speakerFromEnvironment(clock);
  // Built without ALSA there is none.
  if (speaker) {
    EXPECT_NE(dynamic_cast<SoundDeviceSpeaker*>(speaker.get()), nullptr);
  }
}

TEST_F(SpeakerChoice, AnythingElseIsRefused) {
  for (const char* value : {"wav:", "alsa", "WAV:x.wav", "on"}) {
    choose(value);
    EXPECT_THROW(speakerFromEnvironment(clock), std::invalid_argument) << value;
  }
}

TEST(SoundDeviceSpeaker, ADeviceThatDoesNotAnswerStaysSilentAndLetsGoAtTheEnd) {
  sim::VirtualClock clock;
  auto speaker = std::make_unique<SoundDeviceSpeaker>(clock, "varno_no_such_device");
  speaker->speakerChanged(0, 1193, true, true);
  speaker->speakerChanged(37_ms, 596, true, true);
  speaker->speakerChanged(75_ms, 596, false, false);
  speaker.reset();  // returns: the feeding thread has ended
}

}  // namespace
}  // namespace varno::host
