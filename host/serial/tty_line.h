#pragma once
// A Linux serial device as the far end of a modelled UART.
//
// How it works: the path's symlinks are resolved, the terminal VARNO runs in is refused, and
// the device is locked (an HDB UUCP lock file LCK..name holding our PID in the first writable
// lock folder, then an exclusive flock on the device), opened without becoming
// the controlling terminal, put in raw mode with CLOCAL (so nothing waits for carrier) and
// without HUPCL (the model decides when DTR drops), and emptied of input that was waiting from
// before. Linux raises DTR and RTS at the open; they are dropped at once, and from then on
// follow the UART's modem control register. The UART's speed and frame become the device's.
// CTS, DSR and DCD are read every 10 ms and fed to the UART, which raises its
// modem-status interrupt on a change. A pseudo-terminal has no modem lines: they read as on.
// Received bytes reach the UART at the line rate; PARMRK marks framing and parity errors and
// breaks, which reach the UART as such (Linux does not tell a parity error from a framing
// error: the mark counts as a parity error while parity is on, else as a framing error).
// Output is drained before DTR drops, and the device's own settings come back and the locks
// go on every way out (the destructor, and every signal that ends the run). The lock file is
// written under a name of its own and linked into place, so it is never seen without its PID, and
// removed only while it is ours.
//
// open      locks, opens and sets up the device, or says why it cannot be used
// attach    plugs the device into a UART's line (the owner connects the UART to it)
// detach    unplugs it again (before the machine goes)

#include <termios.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/serial/marked_input.h"
#include "host/serial/output_backlog.h"
#include "host/serial/paced_intake.h"
#include "host/serial/serial_backend.h"
#include "host/serial/uucp_lock.h"
#include "platform/hw/serial_line.h"
#include "platform/scheduler.h"

namespace varno::host {

class TtyLine;

struct HostSerialOpen {
  std::unique_ptr<TtyLine> line;
  std::string problem;  // why there is no line
};

class TtyLine final : public SerialBackend {
 public:
  // How often the modem lines are read.
  static constexpr Nanoseconds linePollPeriod = 10'000'000;

  // Whether two paths name one device, under any of its names.
  static bool sameDevice(const std::string& a, const std::string& b);
  static HostSerialOpen open(const std::string& path, const LockOptions& locks = {});
  ~TtyLine() override;
  TtyLine(const TtyLine&) = delete;
  TtyLine& operator=(const TtyLine&) = delete;

  void attach(Scheduler& scheduler, const ClockEndpoint& clock, SerialLinePort& uart,
              InputWatcher& watcher) override;
  void detach() override;
  const std::string& name() const override { return path_; }

  const std::string& path() const { return path_; }
  const std::string& lockFile() const { return lockFile_; }
  bool hasModemLines() const { return hasModemLines_; }
  int fd() const { return fd_; }
  // What went wrong after the open (the device went away, a write failed); empty if nothing.
  const std::string& problem() const override { return problem_; }

  void byteSent(Nanoseconds at, std::uint8_t byte) override;
  void modemControlChanged(Nanoseconds at, const ModemControl& control) override;
  void lineSettingsChanged(Nanoseconds at, const LineSettings& settings) override;

  int heldDescriptor() const override { return fd_; }
  bool heldLinesNeedPolling() const override { return hasModemLines_; }
  std::optional<std::string> farEndGone() override;

 private:
  TtyLine(std::string path, int fd, std::string lockFile, const termios& original);
  static void restoreOnSignal(void* context);

  bool setUp(std::string& problem);
  void applySettings(const LineSettings& settings);
  void setControlLines(bool dataTerminalReady, bool requestToSend);
  void pollModemLines();
  void schedulePoll();
  // The lines as the UART sees them: the device's, with CTS off while the peer takes no output.
  void publishLines();
  bool readSome(std::size_t room);
  void deliver(const MarkedInputDecoder::Item& item);
  void goneAway(int error);
  void drain();
  void fail(const std::string& what, int error);

  std::string path_;
  int fd_ = -1;
  std::string lockFile_;
  termios original_{};
  // What the signal restore still puts back.
  std::atomic<bool> restoreDevice_;
  std::atomic<bool> restoreLock_;
  termios current_{};
  bool hasModemLines_ = true;
  bool controlLinesWork_ = true;
  ModemControl control_;
  MarkedInputDecoder decoder_;
  std::string problem_;

  const ClockEndpoint* clock_ = nullptr;
  SerialLinePort* uart_ = nullptr;
  ModemInputs deviceLines_;
  bool gone_ = false;
  std::unique_ptr<PacedIntake> intake_;
  OutputBacklog backlog_;
  bool waitedForPeer_ = false;
  std::optional<Timer> linePolls_;        // while attached
  std::optional<ModemInputs> heldLines_;  // DSR and DCD when the hold began
};

}  // namespace varno::host
