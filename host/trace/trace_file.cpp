/*
 * Collects trace text in a fixed buffer and moves it to the file in larger pieces. Text goes from
 * write() through the buffer to flush(), and a failure there ends in fail(), which records the
 * reason and closes the file so that later writes return at once. A fatal signal can interrupt any
 * of these steps, so used_ and flushing_ are changed in an order that lets writeOutOnSignal()
 * decide what is still unwritten.
 */
#include "host/trace/trace_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "host/system/clock.h"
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

TraceFile::TraceFile(const std::string& path)
    : file_(path, createMode), lastWriteOut_(monotonicTime()) {
  file_.place();
  // Without a free slot the trace still ends well on every way out but a fatal signal.
  static_cast<void>(addSignalRestore(writeOutOnSignal, this));
}

TraceFile::~TraceFile() {
  close();
}

void TraceFile::write(std::string_view text) {
  if (file_.descriptor() < 0) {
    return;
  }
  if (used_ + text.size() > buffer_.size()) {
    flush();
  }
  // Text longer than the 16384-byte buffer, say 20000 bytes, goes straight to the file. The flush
  // above has already sent the older text, so the order is kept.
  if (text.size() > buffer_.size()) {
    if (!writeAll(file_.descriptor(),
                  {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})) {
      fail("write");
    }
    return;
  }
  // Copy first, then count: a signal between the two steps sees the old length and writes only
  // complete text.
  std::memcpy(buffer_.data() + used_, text.data(), text.size());
  used_ += text.size();
  if (monotonicTime() - lastWriteOut_ >= writeOutEvery) {
    flush();
  }
}

void TraceFile::close() {
  if (file_.descriptor() < 0) {
    return;
  }
  flush();
  removeSignalRestore(writeOutOnSignal, this);
  try {
    file_.close();
  } catch (const std::system_error& failure) {
    problem_ = failure.what();
  }
}

void TraceFile::flush() {
  lastWriteOut_ = monotonicTime();
  if (file_.descriptor() < 0 || used_ == 0) {
    return;
  }
  // While this is set the signal path leaves the buffer alone, so bytes already written here are
  // not written a second time.
  flushing_ = true;
  const bool written = writeAll(
      file_.descriptor(), {reinterpret_cast<const std::uint8_t*>(buffer_.data()), used_.load()});
  // Emptied before flushing_ drops; the other way round, a signal in between would write the same
  // text again.
  used_ = 0;
  flushing_ = false;
  if (!written) {
    fail("write");
  }
}

void TraceFile::fail(const char* call) {
  // The message is built first, because the calls below may change errno.
  problem_ = file_.path() + ": " + call + ": " + std::strerror(errno);
  removeSignalRestore(writeOutOnSignal, this);
  try {
    file_.close();
  } catch (const std::system_error&) {
    // the first failure is the one to tell
  }
}

// Async-signal-safe: one write of what the buffer holds, unless a flush is under way.
void TraceFile::writeOutOnSignal(void* context) {
  auto* file = static_cast<TraceFile*>(context);
  if (file->file_.descriptor() >= 0 && !file->flushing_) {
    const std::size_t used = file->used_;
    [[maybe_unused]] const ssize_t written =
        ::write(file->file_.descriptor(), file->buffer_.data(), used);
  }
}

}  // namespace varno::host
