// The 8253 timer and port 61h under any sequence of control words, counts, reads and passing
// time. Besides what the sanitizers catch: a read returns what the side-effect-free peek
// showed; the speaker hears channel 2's divisor as loaded, in time order; channel 0's periods
// only ever add up.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_machine.h"
#include "platform/hw/speaker.h"

namespace {

using namespace varno;
using varno::fuzz::check;

constexpr std::uint16_t timerPorts[] = {Pit8253::counter0Port, Pit8253::counter0Port + 1,
                                        Pit8253::counter2Port, Pit8253::controlPort,
                                        Pit8253::systemPort};

class CheckingSpeaker final : public SpeakerEndpoint {
 public:
  explicit CheckingSpeaker(const Pit8253& timer) : timer_(timer) {}
  void speakerChanged(Nanoseconds at, std::uint32_t divisor, bool, bool) override {
    check(at >= lastAt_, "the speaker hears changes in time order");
    check(divisor == timer_.divisor(2), "the speaker hears channel 2's divisor");
    lastAt_ = at;
  }

 private:
  const Pit8253& timer_;
  Nanoseconds lastAt_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  fuzz::FuzzMachine machine;
  Pit8253& timer = machine.pc.pit;
  CheckingSpeaker speaker(timer);
  timer.setSpeaker(&speaker);
  while (!input.empty()) {
    const std::uint8_t operation = input.byte();
    const std::uint16_t port = timerPorts[operation / 3 % std::size(timerPorts)];
    const std::uint64_t periodsBefore = timer.channel0Periods();
    switch (operation % 3) {
      case 0:
        timer.writePort(port, input.byte());
        break;
      case 1: {
        const std::uint8_t shown = timer.peekPort(port);
        check(timer.readPort(port) == shown, "a read returns what peek showed");
        break;
      }
      default:
        // Up to 65 ms: past a whole period at the slowest divisor (55 ms).
        machine.passTime(input.word() * 1000ull);
        break;
    }
    check(timer.channel0Periods() >= periodsBefore, "channel 0's periods only add up");
  }
  timer.setSpeaker(nullptr);
  return 0;
}
