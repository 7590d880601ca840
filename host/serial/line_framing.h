#pragma once
// How a network line's bytes are framed on its socket: raw (raw_framing), or telnet with the
// COM port control option (telnet_framing). The network line owns the socket, its pacing, its
// loss and its close; a framing says what the bytes mean, with no socket of its own. Another
// framing is another implementation of this, and a row of the backend registry.
//
// start            at the open, the line not yet attached: agrees on the framing with the far
//                  end (it may read with readUntil)
// received         bytes read from the socket; data bytes go to deliver()
// sendByte         a byte the UART sent
// controlChanged   the UART's DTR and RTS, at the attach and at each change
// settingsChanged  the UART's speed, frame and break
// modemInputs      the modem lines as the far end sets them; those it does not set read as on
// close            before the connection closes, unless it was lost: DTR and RTS off
// closingBytes     what close() puts on the wire, ready for a fatal signal's handler

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/hw/serial_line.h"

namespace varno::host {

// What a framing uses of its line's socket.
class FramingSocket {
 public:
  // Onto the wire, after what waits there; nothing once the connection is lost.
  virtual void send(std::span<const std::uint8_t> bytes) = 0;
  // A data byte from the far end, for the UART.
  virtual void deliver(std::uint8_t byte) = 0;
  // Forgets the data delivered before the attach, as a local port is emptied at its open.
  virtual void forgetEarlyInput() = 0;
  // The far end's modem lines changed: modemInputs() says how they are now.
  virtual void modemLinesChanged() = 0;
  // At the open: reads what the far end sends until `done` holds, for at most `timeoutMs`, or
  // until the connection is lost.
  virtual void readUntil(const std::function<bool()>& done, int timeoutMs) = 0;
  virtual bool lost() const = 0;
  // The far end's address, for notes.
  virtual const std::string& name() const = 0;

 protected:
  ~FramingSocket() = default;
};

inline constexpr ModemInputs linesOn{
    .clearToSend = true, .dataSetReady = true, .dataCarrierDetect = true};

class LineFraming {
 public:
  virtual ~LineFraming() = default;

  virtual void start(FramingSocket& socket) = 0;
  virtual void received(std::span<const std::uint8_t> bytes) = 0;
  virtual void sendByte(std::uint8_t byte) = 0;
  virtual void controlChanged(const ModemControl&) {}
  virtual void settingsChanged(const LineSettings&) {}
  virtual ModemInputs modemInputs() const { return linesOn; }
  virtual void close() {}
  virtual std::vector<std::uint8_t> closingBytes() const { return {}; }
  // What a user should know that is no failure (a server that does not take the option).
  virtual std::vector<std::string> notes() const { return {}; }
};

}  // namespace varno::host
