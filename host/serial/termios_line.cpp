/*
 * Translates between a UART's line settings and termios, in both directions, with one table for
 * speeds and one for data sizes. makeRawLine, setFrame and speedFor only fill in or return values;
 * nothing reaches a device until the caller applies the termios. setFrame changes just the frame
 * bits, so it can follow makeRawLine on the same settings.
 */
#include "host/serial/termios_line.h"

#include <array>

#include "host/serial/line_speed.h"

namespace varno::host {

namespace {

struct SpeedConstant {
  std::uint32_t rate;
  speed_t constant;
};

constexpr std::array speedConstants{
    SpeedConstant{50, B50},       SpeedConstant{75, B75},         SpeedConstant{110, B110},
    SpeedConstant{134, B134},     SpeedConstant{150, B150},       SpeedConstant{200, B200},
    SpeedConstant{300, B300},     SpeedConstant{600, B600},       SpeedConstant{1200, B1200},
    SpeedConstant{1800, B1800},   SpeedConstant{2400, B2400},     SpeedConstant{4800, B4800},
    SpeedConstant{9600, B9600},   SpeedConstant{19200, B19200},   SpeedConstant{38400, B38400},
    SpeedConstant{57600, B57600}, SpeedConstant{115200, B115200},
};
// Compares the counts only: a rate added to standardRates without its constant here stops the
// build.
static_assert(speedConstants.size() == standardRates.size());

struct SizeFlag {
  tcflag_t flag;
  std::uint8_t dataBits;
};
constexpr std::array sizeFlags{SizeFlag{CS5, 5}, SizeFlag{CS6, 6}, SizeFlag{CS7, 7},
                               SizeFlag{CS8, 8}};

// Stop bits are counted in halves, so 2 is one stop bit and 3 is one and a half.
constexpr std::uint8_t oneStopBit = 2;
constexpr std::uint8_t twoStopBits = 4;

Parity parityOf(tcflag_t flags) {
  if (!(flags & PARENB)) {
    return Parity::none;
  }
  const bool odd = flags & PARODD;
  if (flags & CMSPAR) {
    return odd ? Parity::mark : Parity::space;
  }
  return odd ? Parity::odd : Parity::even;
}

}  // namespace

void makeRawLine(termios& settings) {
  ::cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cflag &= ~static_cast<tcflag_t>(HUPCL | CRTSCTS);
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | IXON | IXOFF);
  // Must come after cfmakeraw, which clears PARMRK. With these flags a byte with an error is read
  // as FF 00 and the byte, a break as FF 00 00 and a real FF as FF FF, so the reader has to decode
  // the input.
  settings.c_iflag |= INPCK | PARMRK;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
}

std::optional<speed_t> speedFor(const LineSettings& settings) {
  const std::optional<std::uint32_t> rate = standardRateOf(settings);
  for (const SpeedConstant& speed : speedConstants) {
    // An empty rate equals no table entry, so a divisor without a standard rate ends in nullopt.
    if (rate == speed.rate) {
      return speed.constant;
    }
  }
  return std::nullopt;
}

void setFrame(termios& settings, const LineSettings& line) {
  // The old frame is cleared first because the size flags share bits: going from 8 to 7 data bits
  // by OR alone would leave 8.
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  for (const SizeFlag& size : sizeFlags) {
    if (size.dataBits == line.dataBits) {
      settings.c_cflag |= size.flag;
    }
  }
  switch (line.parity) {
    case Parity::none:
      break;
    case Parity::odd:
      settings.c_cflag |= PARENB | PARODD;
      break;
    case Parity::even:
      settings.c_cflag |= PARENB;
      break;
    case Parity::mark:
      settings.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case Parity::space:
      settings.c_cflag |= PARENB | CMSPAR;
      break;
  }
  // One and a half stop bits (3) also set CSTOPB, and lineSettingsOf then reads them back as two
  // (4).
  if (line.stopHalfBits > oneStopBit) {
    settings.c_cflag |= CSTOPB;
  }
}

LineSettings lineSettingsOf(const termios& settings, std::uint32_t fallbackRate) {
  // Stays in use when the output speed is not in the table. It must not be zero, as the divisor is
  // computed by dividing by it.
  std::uint32_t rate = fallbackRate;
  for (const SpeedConstant& speed : speedConstants) {
    if (speed.constant == ::cfgetospeed(&settings)) {
      rate = speed.rate;
    }
  }
  std::uint8_t dataBits = 8;
  for (const SizeFlag& size : sizeFlags) {
    if ((settings.c_cflag & CSIZE) == size.flag) {
      dataBits = size.dataBits;
    }
  }
  return LineSettings{
      .divisor = LineSettings::clockRateHz / rate,
      .dataBits = dataBits,
      .parity = parityOf(settings.c_cflag),
      .stopHalfBits = (settings.c_cflag & CSTOPB) ? twoStopBits : oneStopBit,
  };
}

}  // namespace varno::host
