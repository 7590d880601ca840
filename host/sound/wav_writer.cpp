#include "host/sound/wav_writer.h"

#include "host/system/system_call.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>

namespace varno::host {

namespace {

constexpr std::size_t headerBytes = 44;
constexpr std::size_t flushSamples = 32768;
constexpr std::uint16_t pcmFormat = 1;
constexpr std::uint16_t channels = 1;
constexpr std::uint16_t bitsPerSample = 16;
constexpr std::uint16_t bytesPerSample = bitsPerSample / 8;
// The sizes in the header are 32 bits; a longer recording keeps its samples but says this much.
constexpr std::uint64_t largestData = std::numeric_limits<std::uint32_t>::max() - headerBytes;

void put16(std::uint8_t*& at, std::uint16_t value) {
  *at++ = static_cast<std::uint8_t>(value & 0xFF);
  *at++ = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t*& at, std::uint32_t value) {
  put16(at, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(at, static_cast<std::uint16_t>(value >> 16));
}

void putTag(std::uint8_t*& at, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) {
    *at++ = static_cast<std::uint8_t>(tag[i]);
  }
}

// All of `bytes` at `offset`; false with errno set when the file refuses them.
bool writeAllAt(int fd, std::span<const std::uint8_t> bytes, off_t offset) {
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

std::string notRegular(const std::string& path) {
  return "VARNO_SPEAKER=wav:" + path + ": not a regular file";
}

// Creates or empties `path`, which must be a regular file: the header is written again at its
// start at the end, and a FIFO or a device would hold the open or the run. Never waits.
int openRegularFile(const std::string& path) {
  const int fd = retryOnInterrupt([&] {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
  });
  if (fd < 0) {
    const int error = errno;
    struct stat info {};
    if (error == ENXIO && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      throw std::invalid_argument(notRegular(path));
    }
    throw std::system_error(error, std::generic_category(), "open " + path);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category(), "fstat " + path);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw std::invalid_argument(notRegular(path));
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category(), "open " + path);
  }
  return fd;
}

}  // namespace

WavSpeaker::WavSpeaker(std::string path, std::uint32_t sampleRate)
    : path_(std::move(path)), wave_(sampleRate) {
  fd_ = openRegularFile(path_);
  writeHeader(0);
  if (failure_) {
    const std::error_code failure = failure_;
    ::close(fd_);
    throw std::system_error(failure, "write " + path_);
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
  if (fd_ < 0) {
    return;
  }
  wave_.change(at, divisor, timerGate && speakerData, pending_);
  if (pending_.size() >= flushSamples) {
    flush();
  }
}

void WavSpeaker::finish() {
  if (fd_ >= 0) {
    flush();
    writeHeader(static_cast<std::uint32_t>(std::min(dataBytes_, largestData)));
    if (::close(fd_) != 0 && !failure_) {
      noteFailure("close");
    }
    fd_ = -1;
  }
  if (failure_) {
    const std::error_code failure = failure_;
    failure_.clear();
    throw std::system_error(failure, std::string(failedCall_) + " " + path_);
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
    const auto word = static_cast<std::uint16_t>(sample);
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  pending_.clear();
  if (!writeAllAt(fd_, bytes, static_cast<off_t>(headerBytes + dataBytes_))) {
    noteFailure("write");
    return;
  }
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
  if (!writeAllAt(fd_, header, 0)) {
    noteFailure("write");
  }
}

void WavSpeaker::noteFailure(const char* call) {
  failure_ = std::error_code(errno, std::generic_category());
  failedCall_ = call;
}

}  // namespace varno::host
