/*
 * Turns each change of the speaker into 16-bit samples and appends them to a WAV file through a
 * memory buffer. The header goes out first with a data size of zero, samples follow it in blocks,
 * and finishing rewrites the header in place once the length is known. The running byte count is
 * both the next write position and the final size. A write error is kept as state rather than
 * thrown where it happens: later writes turn into no-ops until finishing throws it.
 */
#include "host/sound/wav_writer.h"

#include "host/system/system_call.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <span>
#include <string>

namespace varno::host {

namespace {

constexpr mode_t wavMode = 0644;
constexpr std::size_t headerBytes = 44;
constexpr std::size_t flushSamples = 32768;
constexpr std::uint16_t pcmFormat = 1;
constexpr std::uint16_t channels = 1;
constexpr std::uint16_t bitsPerSample = 16;
constexpr std::uint16_t bytesPerSample = bitsPerSample / 8;
// The sizes in the header are 32 bits; a longer recording keeps its samples but says this much.
constexpr std::uint64_t largestData = std::numeric_limits<std::uint32_t>::max() - headerBytes;

// Advances the caller's pointer past what it wrote, so successive calls lay the fields end to end,
// low byte first.
void put16(std::uint8_t*& at, std::uint16_t value) {
  *at++ = static_cast<std::uint8_t>(value & 0xFF);
  *at++ = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t*& at, std::uint32_t value) {
  put16(at, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(at, static_cast<std::uint16_t>(value >> 16));
}

// The array of 5 is four letters and the terminating null, which is not written.
void putTag(std::uint8_t*& at, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) {
    *at++ = static_cast<std::uint8_t>(tag[i]);
  }
}

// All of `bytes` at `offset`; false with errno set when the file refuses them.
bool writeAllAt(int fd, std::span<const std::uint8_t> bytes, off_t offset) {
  // pwrite() may take only part of the bytes, so the rest goes out from where it stopped.
  while (!bytes.empty()) {
    const ssize_t written =
        retryOnInterrupt([&] { return ::pwrite(fd, bytes.data(), bytes.size(), offset); });
    if (written < 0) {
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += written;
  }
  return true;
}

}  // namespace

WavSpeaker::WavSpeaker(std::string path, std::uint32_t sampleRate)
    : file_(std::move(path), wavMode), wave_(sampleRate) {
  file_.place();
  writeHeader(0);
  // A constructor that throws gets no destructor call, so a failed header has to be reported here.
  if (failure_) {
    throw std::system_error(failure_, "write " + file_.path());
  }
}

WavSpeaker::~WavSpeaker() {
  try {
    finish();
  } catch (const std::system_error& failure) {
    // The run is over and the terminal is the shell's again: say it there.
    std::fprintf(stderr, "varno: speaker file: %s\n", failure.what());
  }
}

void WavSpeaker::speakerChanged(Nanoseconds at, std::uint32_t divisor, bool timerGate,
                                bool speakerData) {
  if (file_.descriptor() < 0) {
    return;
  }
  // Renders only up to `at`, in the state before the change: a tone reaches the file when the next
  // change ends it.
  wave_.change(at, divisor, timerGate && speakerData, pending_);
  if (pending_.size() >= flushSamples) {
    flush();
  }
}

void WavSpeaker::finish() {
  if (file_.descriptor() >= 0) {
    flush();
    // Must follow the flush, which still adds to dataBytes_.
    writeHeader(static_cast<std::uint32_t>(std::min(dataBytes_, largestData)));
    try {
      file_.close();
    } catch (const std::system_error& failure) {
      // The first failure is the one reported; a failing close does not replace it.
      if (!failure_) {
        failure_ = failure.code();
        failedCall_ = "close";
      }
    }
  }
  if (failure_) {
    const std::error_code failure = failure_;
    // Cleared before the throw, so that the destructor, which calls finish() again, does not
    // report the same failure twice.
    failure_.clear();
    throw std::system_error(failure, std::string(failedCall_) + " " + file_.path());
  }
}

void WavSpeaker::flush() {
  if (pending_.empty() || failure_) {
    pending_.clear();
    return;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(pending_.size() * bytesPerSample);
  for (const std::int16_t sample : pending_) {
    // Unsigned, so the shift splits the two's complement pattern: -2 is 0xFFFE and is stored as FE
    // FF.
    const auto word = static_cast<std::uint16_t>(sample);
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  pending_.clear();
  if (!writeAllAt(file_.descriptor(), bytes, static_cast<off_t>(headerBytes + dataBytes_))) {
    noteFailure("write");
    return;
  }
  // Counted only after the whole block is written.
  dataBytes_ += bytes.size();
}

void WavSpeaker::writeHeader(std::uint32_t dataBytes) {
  if (failure_) {
    return;
  }
  const std::uint32_t rate = wave_.sampleRate();
  std::array<std::uint8_t, headerBytes> header{};
  std::uint8_t* at = header.data();
  putTag(at, "RIFF");
  // The RIFF size leaves out the tag and itself, 8 bytes: 36 with no data. largestData keeps this
  // sum within 32 bits.
  put32(at, static_cast<std::uint32_t>(headerBytes - 8 + dataBytes));
  putTag(at, "WAVE");
  putTag(at, "fmt ");
  put32(at, 16);
  put16(at, pcmFormat);
  put16(at, channels);
  put32(at, rate);
  put32(at, rate * channels * bytesPerSample);
  put16(at, channels * bytesPerSample);
  put16(at, bitsPerSample);
  putTag(at, "data");
  put32(at, dataBytes);
  if (!writeAllAt(file_.descriptor(), header, 0)) {
    noteFailure("write");
  }
}

void WavSpeaker::noteFailure(const char* call) {
  // Reads errno, so it must be called before anything else can overwrite it.
  failure_ = std::error_code(errno, std::generic_category());
  failedCall_ = call;
}

}  // namespace varno::host
