// The 8259 interrupt controller under any sequence of line changes, acknowledges, commands
// and mask writes. Besides what the sanitizers catch: a read returns what peek showed; the
// request offered is requested, unmasked, and the highest such, with nothing of its own or a
// higher priority in service; an acknowledge takes exactly that request into service; an
// end-of-interrupt ends exactly the highest level in service.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "fuzz/fuzz_input.h"
#include "platform/hw/interrupt_line.h"
#include "platform/hw/io_bus.h"
#include "platform/hw/pic8259.h"

namespace {

using varno::InterruptOutput;
using varno::IoBus;
using varno::Pic8259;
using varno::fuzz::check;

constexpr int levels = 8;
constexpr std::uint8_t readRequests = 0x0A;
constexpr std::uint8_t readInService = 0x0B;

std::uint8_t bit(int level) {
  return static_cast<std::uint8_t>(1u << level);
}

// Bits below `level` (the higher priorities) and the level itself.
std::uint8_t atOrAbove(int level) {
  return static_cast<std::uint8_t>(bit(level) | (bit(level) - 1));
}

std::optional<int> highest(std::uint8_t levelsSet) {
  for (int level = 0; level < levels; ++level) {
    if (levelsSet & bit(level)) {
      return level;
    }
  }
  return std::nullopt;
}

void checkOffer(const Pic8259& pic) {
  const auto offered = pic.pendingRequest();
  const std::uint8_t unmasked = pic.requests() & static_cast<std::uint8_t>(~pic.mask());
  const auto candidate = highest(unmasked);
  const bool blocked = candidate && (pic.inService() & atOrAbove(*candidate));
  check(offered == (blocked ? std::nullopt : candidate),
        "the highest unmasked request is offered unless a level at or above it is in service");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varno::fuzz::FuzzInput input(data, size);
  IoBus bus;
  Pic8259 pic(bus);
  // One device's output on each line.
  std::array<std::unique_ptr<InterruptOutput>, levels> outputs;
  for (int level = 0; level < levels; ++level) {
    outputs[static_cast<std::size_t>(level)] = std::make_unique<InterruptOutput>(pic.input(level));
  }
  while (!input.empty()) {
    const std::uint8_t operation = input.byte();
    const int level = operation >> 5;
    switch (operation % 6) {
      case 0:
        outputs[static_cast<std::size_t>(level)]->set((operation & 0x10) != 0);
        break;
      case 1: {
        const auto offered = pic.pendingRequest();
        const std::uint8_t inServiceBefore = pic.inService();
        const int taken = pic.acknowledge();
        check(taken == offered.value_or(-1), "the acknowledge takes the request offered");
        if (offered) {
          check(pic.inService() == (inServiceBefore | bit(*offered)),
                "the request taken is in service");
          check(!(pic.requests() & bit(*offered)), "the request taken is no longer requested");
        }
        break;
      }
      case 2: {
        const std::uint8_t inServiceBefore = pic.inService();
        pic.writePort(Pic8259::commandPort, Pic8259::endOfInterrupt);
        const auto ended = highest(inServiceBefore);
        check(pic.inService() == (ended ? inServiceBefore & ~bit(*ended) : 0),
              "an end-of-interrupt ends the highest level in service");
        break;
      }
      case 3:
        pic.writePort((operation & 0x08) ? Pic8259::maskPort : Pic8259::commandPort, input.byte());
        break;
      case 4:
        pic.writePort(Pic8259::commandPort, (operation & 0x08) ? readInService : readRequests);
        break;
      default: {
        const std::uint16_t port = (operation & 0x08) ? Pic8259::maskPort : Pic8259::commandPort;
        const std::uint8_t shown = pic.peekPort(port);
        check(pic.readPort(port) == shown, "a read returns what peek showed");
        break;
      }
    }
    checkOffer(pic);
  }
  return 0;
}
