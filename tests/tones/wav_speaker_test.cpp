// The host speaker's WAV file: the square waves the timer makes, with their lengths and joins,
// read back and measured by counting zero crossings.

#include "host/sound/wav_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "app/exit_report.h"
#include "app/utility.h"
#include "tests/support/temporary_folder.h"
#include "tests/tones/tone_machine.h"

namespace varno::test {
namespace {

constexpr std::uint32_t rate = 48000;
constexpr double timerHz = 1193182.0;
// Not zero, so that a writer which counted samples from machine time 0 would give a file 240
// samples too long.
constexpr Nanoseconds start = 5_ms;  // machine time of the first sound

struct Wav {
  std::uint32_t sampleRate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  std::uint32_t dataBytes = 0;
  std::vector<std::int16_t> samples;
};

// Builds the value from its highest byte down: 80h BBh 00h 00h gives BB80h = 48000. The cast keeps
// a byte of 80h or more from being sign-extended into the higher bits. The caller makes sure that
// `size` bytes are there.
std::uint32_t readLittle(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// Expects the plain 44-byte header with the data chunk straight after the format, and reads the
// fields at their fixed offsets. A mismatch is reported as a test failure, but the samples are
// still returned.
Wav readWav(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  // Opened at its end, the file gives its size through tellg(). That is -1 if the open failed,
  // which becomes an empty string here.
  std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0)), '\0');
  file.seekg(0);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Wav wav;
  EXPECT_GE(bytes.size(), 44u);
  // EXPECT_GE does not leave the function, so this return keeps the reads below inside the string.
  if (bytes.size() < 44) {
    return wav;
  }
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(readLittle(bytes, 4, 4), bytes.size() - 8);
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(readLittle(bytes, 20, 2), 1u);  // PCM
  wav.channels = static_cast<std::uint16_t>(readLittle(bytes, 22, 2));
  wav.sampleRate = readLittle(bytes, 24, 4);
  wav.bits = static_cast<std::uint16_t>(readLittle(bytes, 34, 2));
  EXPECT_EQ(bytes.substr(36, 4), "data");
  wav.dataBytes = readLittle(bytes, 40, 4);
  EXPECT_EQ(wav.dataBytes, bytes.size() - 44);
  // The samples are signed 16-bit values, so the cast turns FFFFh back into -1.
  for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
    wav.samples.push_back(static_cast<std::int16_t>(readLittle(bytes, at, 2)));
  }
  return wav;
}

// Sign changes between samples [first, last), zeros skipped.
int zeroCrossings(const std::vector<std::int16_t>& samples, std::size_t first, std::size_t last) {
  int crossings = 0;
  int sign = 0;
  for (std::size_t i = first; i < last && i < samples.size(); ++i) {
    const int s = samples[i] > 0 ? 1 : samples[i] < 0 ? -1 : 0;
    // `sign` is that of the last sample that was not zero, so +, 0, - counts as one crossing. It
    // is 0 until such a sample has been seen, and the first one is therefore no crossing.
    if (s != 0 && sign != 0 && s != sign) {
      ++crossings;
    }
    if (s != 0) {
      sign = s;
    }
  }
  return crossings;
}

// The file starts at the first sound, so `start` is sample 0 and 1 ms later is sample 48.
// Multiplying before dividing keeps the fraction until the final rounding down; `at` must not lie
// before `start`.
std::size_t sampleAt(Nanoseconds at) {
  return static_cast<std::size_t>((at - start) * rate / 1'000'000'000);
}

class WavSpeakerTest : public ::testing::Test {
 protected:
  const testing::TemporaryFolder folder{"varno-speaker"};
  const std::string path = folder.file("speaker.wav");

  // Expects `samples` [from, to) to be a square wave of `divisor`'s frequency.
  static void expectTone(const Wav& wav, Nanoseconds from, Nanoseconds to, std::uint32_t divisor) {
    // One sample is left out at each end, since an edge between two sounds can fall inside a
    // sample.
    const std::size_t first = sampleAt(from) + 1;
    const std::size_t last = sampleAt(to) - 1;
    const double seconds = static_cast<double>(last - first) / rate;
    // A square wave crosses zero twice a period: divisor 1193 is about 1000 Hz, so 10 ms hold 20
    // crossings. The margin of 1.5 covers the part periods at both ends of the span.
    const double expected = 2 * timerHz / divisor * seconds;
    EXPECT_NEAR(zeroCrossings(wav.samples, first, last), expected, 1.5)
        << "divisor " << divisor << " from " << from << " ns";
    for (std::size_t i = first; i < last; ++i) {
      // A square wave: never two silent samples in a row.
      if (wav.samples[i] == 0 && wav.samples[i + 1] == 0) {
        ADD_FAILURE() << "silence at sample " << i;
        break;
      }
    }
  }
};

TEST_F(WavSpeakerTest, BackToBackTonesKeepTheirFrequenciesAndLengthsWithoutGaps) {
  const Nanoseconds tone = engineTicks(22);
  {
    // The block ends the speaker's life before the file is read back.
    host::WavSpeaker speaker(path, rate);
    speaker.speakerChanged(start, 1193, true, true);
    speaker.speakerChanged(start + tone, 596, true, true);
    speaker.speakerChanged(start + 2 * tone, 397, true, true);
    speaker.speakerChanged(start + 3 * tone, 397, false, true);
    speaker.finish();
  }
  const Wav wav = readWav(path);
  EXPECT_EQ(wav.sampleRate, rate);
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.bits, 16);
  // Exactly the three tones: from the first sound to the speaker going off.
  EXPECT_EQ(wav.samples.size(), sampleAt(start + 3 * tone));
  expectTone(wav, start, start + tone, 1193);
  expectTone(wav, start + tone, start + 2 * tone, 596);
  expectTone(wav, start + 2 * tone, start + 3 * tone, 397);
}

// Here nobody calls finish(), so the file must be complete once the speaker is destroyed. The
// sound ends by the data bit with the gate still on, the reverse of the test above.
TEST_F(WavSpeakerTest, SilencesKeepTheirLengthAndAnInaudibleToneIsSilent) {
  const Nanoseconds tone = engineTicks(22);
  {
    host::WavSpeaker speaker(path, rate);
    speaker.speakerChanged(start, 1193, true, true);
    speaker.speakerChanged(start + tone, 1193, false, false);            // off for 10 ms
    // 1193182 / 18 is 66 kHz, far above the 24 kHz that 48000 samples a second can carry, so it
    // must be written as silence and still take its full time.
    speaker.speakerChanged(start + tone + 10_ms, 18, true, true);        // 0 Hz: 66 kHz
    speaker.speakerChanged(start + 2 * tone + 10_ms, 596, true, true);   // straight on
    speaker.speakerChanged(start + 3 * tone + 10_ms, 596, true, false);  // data bit off
  }
  const Wav wav = readWav(path);
  EXPECT_EQ(wav.samples.size(), sampleAt(start + 3 * tone + 10_ms));
  expectTone(wav, start, start + tone, 1193);
  // The silent span is the 10 ms pause and the inaudible tone together. It starts one sample late
  // because the sample at the join may still hold the end of the first tone.
  for (std::size_t i = sampleAt(start + tone) + 1; i < sampleAt(start + 2 * tone + 10_ms); ++i) {
    ASSERT_EQ(wav.samples[i], 0) << "sample " << i;
  }
  expectTone(wav, start + 2 * tone + 10_ms, start + 3 * tone + 10_ms, 596);
}

TEST_F(WavSpeakerTest, NothingBeforeTheFirstSound) {
  {
    host::WavSpeaker speaker(path, rate);
    // Neither state sounds: the first has both bits off, the second only the gate on. The file
    // then has a header, which readWav() still checks, and no samples.
    speaker.speakerChanged(1_ms, 1331, false, false);
    speaker.speakerChanged(2_ms, 1331, true, false);
  }
  EXPECT_TRUE(readWav(path).samples.empty());
}

TEST_F(WavSpeakerTest, AFileThatCannotBeMadeIsRefusedAtOnce) {
  EXPECT_THROW(host::WavSpeaker(folder.file("no/such/folder/x.wav")), std::system_error);
}

// The exit report's tones as the machine plays them, through the timer, into the file.
TEST_F(WavSpeakerTest, TheExitTonesFromTheMachine) {
  ToneMachine machine;
  machine.start();
  Utility utility(machine.services);
  {
    host::WavSpeaker wav(path, rate);
    // Joined only now, so the file gets the exit tones and nothing from the start of the machine,
    // while the recorder has heard everything.
    machine.tee.alsoTo(&wav);
    playExitTones(utility);
    machine.runUntilSilent();
    // The tee holds a bare pointer and outlives `wav`, so it must let go before the block ends.
    machine.tee.alsoTo(nullptr);
  }
  const auto tones = machine.speaker.tones(machine.pc.now());
  // Stops the test on a wrong count, as front() and back() below need at least one tone.
  ASSERT_EQ(tones.size(), 15u);
  const Wav wav = readWav(path);
  const Nanoseconds first = tones.front().start;
  const Nanoseconds end = tones.back().start + tones.back().length;
  EXPECT_EQ(wav.samples.size(), static_cast<std::size_t>((end - first) * rate / 1'000'000'000));
  // Moves the machine's times so that the first tone begins at `start`, which is where sampleAt()
  // puts sample 0.
  const auto shifted = [&](Nanoseconds at) { return at - first + start; };
  for (const auto& tone : tones) {
    expectTone(wav, shifted(tone.start), shifted(tone.start + tone.length), tone.divisor);
  }
}

// The header is written again at the start at the end, so the file must be a regular one; a
// FIFO would also hold the open until somebody read it. (Every kind of planted name:
// tests/host/created_file_test.cpp, tests/host/varno_planted_files_test.cpp.)
TEST_F(WavSpeakerTest, AFifoOrAFolderIsRefusedWithoutWaiting) {
  const std::string fifo = folder.file("fifo.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(host::WavSpeaker{fifo}, std::invalid_argument);
  EXPECT_THROW(host::WavSpeaker{folder.path().string()}, std::invalid_argument);
  EXPECT_THROW(host::WavSpeaker{folder.file("missing/s.wav")}, std::system_error);
}

}  // namespace
}  // namespace varno::test
