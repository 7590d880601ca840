// The receive path at 115200 bit/s: bytes arrive back to back into a 512-byte ring, the
// interrupt handler stores them, and a reader takes what is waiting on every pass, as the
// utility's reply loop does. Every byte must arrive, in order, with no overflow.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/hw/uart8250.h"
#include "platform/pc.h"
#include "services/runtime/startup.h"
#include "services/serial/serial_device.h"
#include "services/services.h"
#include "sim/raw_peer.h"
#include "sim/scripted_handles.h"
#include "sim/virtual_clock.h"

namespace varno {
namespace {

constexpr std::uint16_t com1Base = 0x3F8;

// The speed table stops at 19200; the line is then reprogrammed to divisor 1.
void programFullSpeed(Pc& pc) {
  pc.out(com1Base + uart::lineControl, uart::divisorLatchAccess | 0x03);
  pc.out(com1Base + uart::divisorHigh, 0);
  pc.out(com1Base + uart::divisorLow, 1);
  pc.out(com1Base + uart::lineControl, 0x03);
}

void receiveAt115200(benchmark::State& state) {
  const auto byteCount = static_cast<std::size_t>(state.range(0));
  std::string sent;
  for (std::size_t i = 0; i < byteCount; ++i) {
    sent.push_back(static_cast<char>(i * 7 % 251));
  }
  for (auto _ : state) {
    state.PauseTiming();
    sim::VirtualClock clock;
    sim::ScriptedHandles handles(std::nullopt, false);
    Pc pc(clock, handles);
    Services services(pc);
    startServices(services);
    sim::RawPeer peer(pc.scheduler, pc.clock(), *pc.serialPort(1));
    pc.serialPort(1)->connect(&peer);
    bool failed = false;
    setErrorTrap(services, [&failed] { failed = true; });
    openSerialChannel(services, 1, "19200,N,8,1", 1, 256, ChannelMode::random);
    programFullSpeed(pc);
    peer.send(sent);
    state.ResumeTiming();

    std::string received;
    received.reserve(byteCount);
    try {
      while (received.size() < byteCount) {
        received += readChannel(services, bytesWaiting(services, 1), 1);
        pc.spin();  // the statement boundary of the reader's loop
      }
    } catch (const Transfer&) {
      failed = true;
    }

    state.PauseTiming();
    if (failed || received != sent) {
      state.SkipWithError("bytes were lost");
      break;
    }
    state.counters["modelSeconds"] = static_cast<double>(pc.now()) / 1e9;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * byteCount));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * byteCount));
}

BENCHMARK(receiveAt115200)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varno
