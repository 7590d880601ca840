#pragma once
// The modem lines of a tty (TIOCM* ioctls): DTR and RTS out, CTS, DSR, DCD and RI in. A device
// without them, such as a pseudo-terminal, refuses them with ENOTTY or EINVAL.
//
// lacksModemLines   whether an error says the device has no modem lines
// setControlLines   DTR and RTS on or off; false with errno when the device refuses
// dropControlLines  DTR and RTS off, with only async-signal-safe calls
// readModemLines    CTS, DSR, DCD and RI; false with errno when the device refuses

#include "platform/hw/serial_line.h"

namespace varno::host {

bool lacksModemLines(int error);
bool setControlLines(int fd, bool dataTerminalReady, bool requestToSend);
void dropControlLines(int fd);
bool readModemLines(int fd, ModemInputs& inputs);

}  // namespace varno::host
