#include "host/trace/trace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "host/system/signal_restore.h"
#include "host/system/system_call.h"

namespace varno::host {

namespace {
constexpr mode_t createMode = 0666;  // as the umask allows
constexpr const char* traceVariable = "VARNO_TRACE";
}  // namespace

std::optional<std::string> TraceFile::pathFromEnvironment() {
  const char* value = std::getenv(traceVariable);
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  return std::string(value);
}

TraceFile::TraceFile(const std::string& path) : path_(path) {
  fd_ = retryOnInterrupt([&] {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, createMode);
  });
  if (fd_ < 0) {
    throw std::system_error(errno, std::generic_category(), "open " + path);
  }
  // Without a free slot the trace still ends well on every way out but a fatal signal.
  static_cast<void>(addSignalRestore(writeOutOnSignal, this));
}

TraceFile::~TraceFile() {
  close();
}

void TraceFile::write(std::string_view text) {
  if (fd_ < 0) {
    return;
  }
  if (used_ + text.size() > buffer_.size()) {
    flush();
  }
  if (text.size() > buffer_.size()) {
    if (!writeAll(fd_, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})) {
      fail("write");
    }
    return;
  }
  std::memcpy(buffer_.data() + used_, text.data(), text.size());
  used_ += text.size();
}

void TraceFile::close() {
  if (fd_ < 0) {
    return;
  }
  flush();
  removeSignalRestore(writeOutOnSignal, this);
  if (fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR) {
    problem_ = path_ + ": " + std::strerror(errno);
  }
  fd_ = -1;
}

void TraceFile::flush() {
  if (fd_ < 0 || used_ == 0) {
    return;
  }
  flushing_ = true;
  const bool written =
      writeAll(fd_, {reinterpret_cast<const std::uint8_t*>(buffer_.data()), used_.load()});
  used_ = 0;
  flushing_ = false;
  if (!written) {
    fail("write");
  }
}

void TraceFile::fail(const char* call) {
  problem_ = path_ + ": " + call + ": " + std::strerror(errno);
  removeSignalRestore(writeOutOnSignal, this);
  ::close(fd_);
  fd_ = -1;
}

// Async-signal-safe: one write of what the buffer holds, unless a flush is under way.
void TraceFile::writeOutOnSignal(void* context) {
  auto* file = static_cast<TraceFile*>(context);
  if (file->fd_ >= 0 && !file->flushing_) {
    const std::size_t used = file->used_;
    [[maybe_unused]] const ssize_t written = ::write(file->fd_, file->buffer_.data(), used);
  }
}

}  // namespace varno::host
