// The tones of the exit report: what the tone engine costs the modelled machine (interrupts
// taken, interrupts passed on to the BIOS), and what sounding them costs the host (rendering,
// and the sound device fed in real time).

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app/exit_report.h"
#include "app/utility.h"
#include "host/sound/speaker.h"
#include "host/sound/square_wave.h"
#include "services/runtime/startup.h"
#include "services/services.h"
#include "sim/scripted_handles.h"
#include "sim/speaker_recorder.h"
#include "sim/virtual_clock.h"

namespace varno {
namespace {

constexpr double engineTickNs = 2048 * 1e9 / 1193182.0;
constexpr std::uint32_t exitToneDivisors[] = {1193, 596, 397};

struct Change {
  Nanoseconds at;
  std::uint32_t divisor;
  bool sounding;
};

// The speaker timeline of the fifteen tones: 22 engine ticks each, back to back.
std::vector<Change> exitToneTimeline() {
  std::vector<Change> timeline;
  for (int i = 0; i < 15; ++i) {
    const auto at = static_cast<Nanoseconds>(i * 22 * engineTickNs);
    timeline.push_back({at, exitToneDivisors[i % 3], true});
  }
  timeline.push_back({static_cast<Nanoseconds>(15 * 22 * engineTickNs), 397, false});
  return timeline;
}

// The fifteen tones played on the modelled machine until the engine runs dry.
void BM_ExitTonesEngineInterrupts(benchmark::State& state) {
  std::uint64_t interrupts = 0;
  std::uint64_t passedOn = 0;
  Nanoseconds machineTime = 0;
  for (auto _ : state) {
    sim::VirtualClock clock(CalendarTime{}, 10'000_ms);
    sim::ScriptedHandles handles(std::nullopt, true);
    Pc pc(clock, handles);
    Services services(pc);
    startServices(services);
    if (!pc.scheduler.nextDue()) {
      state.SkipWithError("the timer model raises no interrupts");
      return;
    }
    Utility utility(services);
    const Nanoseconds start = pc.now();
    try {
      playExitTones(utility);
      while (services.tones.tonesPlaying) {
        pc.busyLoop(4000);  // 1 ms
      }
    } catch (const sim::TimeLimitReached&) {
      state.SkipWithError("the tone engine stalled");
      return;
    }
    interrupts = services.tones.engineInterrupts;
    passedOn = services.tones.interruptsPassedOn;
    machineTime = pc.now() - start;
  }
  state.counters["engine_interrupts"] = static_cast<double>(interrupts);
  state.counters["passed_on"] = static_cast<double>(passedOn);
  state.counters["machine_ms"] = static_cast<double>(machineTime) / 1e6;
  state.counters["engine_hz"] =
      static_cast<double>(interrupts) * 1e9 / static_cast<double>(machineTime ? machineTime : 1);
}
BENCHMARK(BM_ExitTonesEngineInterrupts)->Unit(benchmark::kMillisecond);

// Rendering the 0.57 s of the fifteen tones into samples.
void BM_RenderExitTones(benchmark::State& state) {
  const std::vector<Change> timeline = exitToneTimeline();
  std::vector<std::int16_t> samples;
  for (auto _ : state) {
    host::SquareWave wave;
    samples.clear();
    for (const Change& change : timeline) {
      wave.change(change.at, change.divisor, change.sounding, samples);
    }
    benchmark::DoNotOptimize(samples.data());
  }
  const double audioSeconds = static_cast<double>(timeline.back().at) / 1e9;
  state.counters["audio_s"] = audioSeconds;
  state.counters["samples"] = static_cast<double>(samples.size());
  // Seconds of sound rendered per second of work: its inverse is the share of one CPU.
  state.counters["realtime_factor"] =
      benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RenderExitTones)->Unit(benchmark::kMicrosecond);

class SteadyClock final : public ClockEndpoint {
 public:
  Nanoseconds now() const override {
    return static_cast<Nanoseconds>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now() - start_)
                                        .count());
  }
  void spend(Nanoseconds) override {}
  void idleUntil(Nanoseconds deadline) override {
    std::this_thread::sleep_until(start_ + std::chrono::nanoseconds(deadline));
  }
  CalendarTime bootTime() const override { return {}; }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

double processCpuSeconds() {
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// The sound-device speaker fed the fifteen tones in real time, into ALSA's "null" device (no
// sound card needed): the whole process's CPU over the run, waits for the changes included.
void BM_SoundDeviceExitTonesCpu(benchmark::State& state) {
  const std::vector<Change> timeline = exitToneTimeline();
  double cpuShare = 0;
  for (auto _ : state) {
    SteadyClock clock;
    const Nanoseconds start = 10_ms;
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    {
      host::SoundDeviceSpeaker speaker(clock, "null");
      for (const Change& change : timeline) {
        clock.idleUntil(start + change.at);
        speaker.speakerChanged(clock.now(), change.divisor, change.sounding, change.sounding);
      }
    }  // plays out and lets the device go
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    cpuShare = (processCpuSeconds() - cpuBefore) / wall;
    state.SetIterationTime(wall);
  }
  state.counters["cpu_percent"] = cpuShare * 100;
}
BENCHMARK(BM_SoundDeviceExitTonesCpu)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varno
