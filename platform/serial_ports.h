#pragma once
// The machine's serial ports: COMn's card is row n of one table, and every name of a port
// ("COM1", "com1" and what is made from them) comes from its number, so a card is one row.
//
// The released machine has COM1 and COM2, the ports the program knows. A test build
// (VARNO_TEST_PORTS=4) fits COM3 and COM4 as well, where the BIOS data area lists them, to show
// that a new row reaches the runner, the host settings and the reports by itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace varno {

struct SerialPortConfig {
  std::uint16_t base = 0;
  int irq = 0;
};

// Where the PC's serial cards are set, COM1 first.
// clang-format off
inline constexpr std::array standardSerialPorts{
    SerialPortConfig{.base = 0x3F8, .irq = 4},
    SerialPortConfig{.base = 0x2F8, .irq = 3},
#if defined(VARNO_TEST_PORTS) && VARNO_TEST_PORTS >= 3
    SerialPortConfig{.base = 0x3E8, .irq = 4},
#endif
#if defined(VARNO_TEST_PORTS) && VARNO_TEST_PORTS >= 4
    SerialPortConfig{.base = 0x2E8, .irq = 3},
#endif
};
// clang-format on

inline constexpr std::size_t serialPortCount = standardSerialPorts.size();

// The cards of a machine with every port of the table, COMn's in row n.
constexpr std::array<std::optional<SerialPortConfig>, serialPortCount> standardSerialCards() {
  std::array<std::optional<SerialPortConfig>, serialPortCount> cards;
  for (std::size_t index = 0; index < serialPortCount; ++index) {
    cards[index] = standardSerialPorts[index];
  }
  return cards;
}

// 1 to serialPortCount, for a loop over the ports by number.
constexpr std::array<int, serialPortCount> serialPortNumbers() {
  std::array<int, serialPortCount> numbers{};
  for (std::size_t index = 0; index < serialPortCount; ++index) {
    numbers[index] = static_cast<int>(index + 1);
  }
  return numbers;
}

// "COM1": the port as DOS and a user name it.
std::string comName(int number);
// "com1": its member in scenarios and reports, and its scope in a trace.
std::string comMember(int number);

}  // namespace varno
