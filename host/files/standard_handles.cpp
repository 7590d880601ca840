/*
 * Carries bytes between a program's standard handles and two host descriptors. Output passes from
 * writeOutput() through gather() into a fixed buffer, and flushOutput() hands the buffer to the
 * descriptor. The buffer and its atomic count are shared with flushFromSignal(), which may
 * interrupt any of this code. Input is read one byte at a time, with a poll where the descriptor
 * has nothing yet.
 */
#include "host/files/standard_handles.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/system/locale_charset.h"
#include "host/system/signal_restore.h"
#include "host/system/system_call.h"
#include "platform/hw/cp437.h"

namespace varno::host {

namespace {

constexpr std::uint8_t firstGlyphOutsideAscii = 0x80;

// Waits without a time limit. A hang-up or error also makes poll() return 1, so the caller's next
// read finds the end instead of waiting here for good.
bool waitUntilReadable(int fd) {
  pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
  return retryOnInterrupt([&] { return ::poll(&entry, 1, -1); }) == 1;
}

}  // namespace

HostHandles::HostHandles(int inputFd, int outputFd)
    : inputFd_(inputFd),
      outputFd_(outputFd),
      inputKind_(kindOf(inputFd)),
      outputKind_(kindOf(outputFd)) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  if (::sigemptyset(&ignore.sa_mask) != 0 ||
      ::sigaction(SIGPIPE, &ignore, &brokenPipeAtStart_) != 0) {
    throwSystemError("sigaction(SIGPIPE)");
  }
  // Registered last, because the handler may run from this moment and uses the other members.
  gathering_ = addSignalRestore(flushFromSignal, this);
}

HostHandles::~HostHandles() {
  // Flushed while SIGPIPE is still ignored, so a reader that has gone costs the bytes and not the
  // process.
  flushOutput();
  if (gathering_) {
    removeSignalRestore(flushFromSignal, this);
  }
  // The watch callback captures `this`, so it must not outlive the object.
  if (watching_) {
    watcher_->unwatch(inputFd_);
  }
  ::sigaction(SIGPIPE, &brokenPipeAtStart_, nullptr);
}

StandardHandles::Kind HostHandles::kindOf(int fd) {
  if (::isatty(fd) == 1) {
    return Kind::console;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    // A closed handle reads as at its end and swallows writes, as the NUL device does.
    return Kind::otherDevice;
  }
  return S_ISREG(status.st_mode) ? Kind::file : Kind::otherDevice;
}

std::optional<std::uint8_t> HostHandles::readInput() {
  flushOutput();
  for (;;) {
    std::uint8_t byte = 0;
    const ssize_t count = retryOnInterrupt([&] { return ::read(inputFd_, &byte, 1); });
    if (count == 1) {
      return byte;
    }
    // A descriptor set to non-blocking reports "nothing yet" this way, which is not the end; a
    // count of 0 is.
    const bool mustWait = count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if (!mustWait || !waitUntilReadable(inputFd_)) {
      inputEnded_ = true;
      return std::nullopt;
    }
  }
}

bool HostHandles::inputReady() {
  if (inputKind_ != Kind::otherDevice) {
    return true;
  }
  pollfd entry{.fd = inputFd_, .events = POLLIN, .revents = 0};
  const int ready = retryOnInterrupt([&] { return ::poll(&entry, 1, 0); });
  // A failed look counts as ready: the read then says what there is.
  if (ready != 0) {
    return true;
  }
  // watching_ keeps repeated looks from registering the same descriptor again before the callback
  // has run.
  if (watcher_ && !watching_) {
    watching_ = true;
    watcher_->watch(inputFd_, [this] {
      watcher_->unwatch(inputFd_);  // woken once: the next look decides again
      watching_ = false;
    });
  }
  return false;
}

void HostHandles::treatOutputAsRedirected() {
  if (outputKind_ == Kind::console) {
    outputKind_ = Kind::otherDevice;
    glyphsAsUtf8_ = localeUsesUtf8();
  }
}

void HostHandles::writeOutput(std::span<const std::uint8_t> bytes) {
  if (!glyphsAsUtf8_) {
    gather(bytes);
    return;
  }
  // Control bytes stay controls (line ends, the bell); ASCII is UTF-8 already.
  std::string text;
  for (const std::uint8_t byte : bytes) {
    if (byte < firstGlyphOutsideAscii) {
      text += static_cast<char>(byte);
    } else {
      text += cp437Utf8(byte);
    }
  }
  gather(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void HostHandles::gather(std::span<const std::uint8_t> bytes) {
  const std::size_t count = gatheredCount_.load();
  // With 4000 bytes gathered and 200 more to come, 4200 exceeds 4096: the 4000 go out and the 200
  // start at offset 0. A piece over 4096 is written directly, after this flush, so the order
  // holds.
  if (count + bytes.size() > gathered_.size()) {
    flushOutput();
  }
  if (!gathering_ || bytes.size() > gathered_.size()) {
    // DOS does not report failed writes to redirected output; neither do we.
    static_cast<void>(writeAll(outputFd_, bytes));
    return;
  }
  const std::size_t at = gatheredCount_.load();
  std::memcpy(gathered_.data() + at, bytes.data(), bytes.size());
  gatheredCount_.store(at + bytes.size());
}

void HostHandles::flushOutput() {
  const std::size_t count = gatheredCount_.load();
  if (count == 0) {
    return;
  }
  // Raised before the write and lowered after the count is cleared, so a signal in between does
  // not send the same bytes again.
  flushing_.store(true);
  static_cast<void>(writeAll(outputFd_, std::span(gathered_.data(), count)));
  gatheredCount_.store(0);
  flushing_.store(false);
}

void HostHandles::flushFromSignal(void* self) {
  auto& handles = *static_cast<HostHandles*>(self);
  if (handles.flushing_.load()) {
    return;
  }
  // Taking the count and clearing it in one step means a second call finds nothing left to write.
  const std::size_t count = handles.gatheredCount_.exchange(0);
  static_cast<void>(writeAll(handles.outputFd_, std::span(handles.gathered_.data(), count)));
}

}  // namespace varno::host
