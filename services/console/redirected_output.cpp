/*
 * Sends screen bytes to DOS standard output and keeps redirectColumn in step with them for the fit
 * test of print items. writeRedirectedByte writes first, then takes the new column from
 * nextOutputColumn, which depends on its arguments alone.
 */
#include "services/console/redirected_output.h"

#include <algorithm>
#include <array>
#include <span>

#include "services/console/screen_bytes.h"
#include "services/services.h"

namespace varno {

namespace {

constexpr std::uint8_t nul = 0;
constexpr std::uint8_t lastColumn = 255;
constexpr int tabStop = 8;

void writeBytes(Services& services, std::span<const std::uint8_t> bytes) {
  // Nobody is told about a failed write: the output has nowhere else to go.
  services.pc.dos.writeHandle(Dos::standardOutput, bytes);
}

}  // namespace

std::uint8_t nextOutputColumn(std::uint8_t column, std::uint8_t byte) {
  switch (byte) {
    case screenByte::carriageReturn:
    case screenByte::lineFeed:
    case screenByte::home:
    case screenByte::formFeed:
      return 1;
    case screenByte::tab: {
      // Tab stops are 9, 17, 25 and so on: columns 1 to 8 all go to 9. From column 250 the sum
      // gives 257, so it is capped before the cast to a byte.
      const int next = ((column - 1) / tabStop + 1) * tabStop + 1;
      return static_cast<std::uint8_t>(std::min(next, static_cast<int>(lastColumn)));
    }
    default:
      return column == lastColumn ? lastColumn : static_cast<std::uint8_t>(column + 1);
  }
}

void writeRedirectedByte(Services& services, std::uint8_t byte) {
  ConsoleState& console = services.console;
  if (byte == nul) {
    return;
  }
  // CR and LF each write a whole CR LF pair, so the two in a row make two line ends.
  if (byte == screenByte::carriageReturn || byte == screenByte::lineFeed) {
    constexpr std::array<std::uint8_t, 2> lineEnd{screenByte::carriageReturn, screenByte::lineFeed};
    writeBytes(services, lineEnd);
  } else {
    writeBytes(services, std::span(&byte, 1));
  }
  console.redirectColumn = nextOutputColumn(console.redirectColumn, byte);
}

}  // namespace varno
