/*
 * Wraps each modem-line ioctl so that setting works through bit masks, leaving other lines alone,
 * and reading turns one status word into a whole ModemInputs.
 */
#include "host/serial/tty_modem_lines.h"

#include <sys/ioctl.h>

#include <cerrno>

namespace varno::host {

bool lacksModemLines(int error) {
  return error == ENOTTY || error == EINVAL;
}

bool setControlLines(int fd, bool dataTerminalReady, bool requestToSend) {
  const int on = (dataTerminalReady ? TIOCM_DTR : 0) | (requestToSend ? TIOCM_RTS : 0);
  const int off = (TIOCM_DTR | TIOCM_RTS) & ~on;
  // For DTR on and RTS off, on is TIOCM_DTR and off is TIOCM_RTS. An empty mask skips its ioctl; a
  // failed raise skips the clearing, keeping errno.
  const bool set = on == 0 || ::ioctl(fd, TIOCMBIS, &on) == 0;
  return set && (off == 0 || ::ioctl(fd, TIOCMBIC, &off) == 0);
}

void dropControlLines(int fd) {
  const int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIC, &lines);  // nothing more can be done from a signal handler
}

bool readModemLines(int fd, ModemInputs& inputs) {
  int status = 0;
  if (::ioctl(fd, TIOCMGET, &status) != 0) {
    return false;
  }
  inputs = ModemInputs{
      .clearToSend = (status & TIOCM_CTS) != 0,
      .dataSetReady = (status & TIOCM_DSR) != 0,
      .dataCarrierDetect = (status & TIOCM_CAR) != 0,
      .ringIndicator = (status & TIOCM_RNG) != 0,
  };
  return true;
}

}  // namespace varno::host
