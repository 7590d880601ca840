/*
 * Turns the reports of the UARTs and the timer into a Value Change Dump in time order. Sinks
 * receive the reports, pass their dates to reached() and put() the changes they mean, some dated
 * back and some ahead. These wait in pending_, sorted by time, until machine time is hold() past
 * them and writeUntil() hands them to the writer. The speaker wave has no report per edge:
 * drawSpeakerUntil() works its edges out when they are needed. attach() has to come first;
 * finish(), which unhooks the sinks, needs the machine still there.
 */
#include "trace/pc_trace.h"

#include <algorithm>

#include "platform/hw/pit8253.h"
#include "platform/pc.h"
#include "trace/frame_bits.h"

namespace varno::trace {

namespace {

constexpr std::uint64_t nanosecondsPerSecond = 1'000'000'000;
// Counting in half clocks keeps half a period whole for odd divisors: a divisor of 3 has half
// periods of 3 half clocks.
constexpr std::uint64_t halfClocksPerSecond = 2 * Pit8253::clockHz;

// The machine time `halfClocks` half periods of the timer clock take.
Nanoseconds timeOfHalfClocks(std::uint64_t halfClocks) {
  // Whole seconds and the rest are converted apart: the full count times 1,000,000,000 would
  // overflow 64 bits past about 18 billion half clocks, some two hours of machine time.
  return halfClocks / halfClocksPerSecond * nanosecondsPerSecond +
         halfClocks % halfClocksPerSecond * nanosecondsPerSecond / halfClocksPerSecond;
}

std::uint64_t halfClocksIn(Nanoseconds time) {
  return time / nanosecondsPerSecond * halfClocksPerSecond +
         time % nanosecondsPerSecond * halfClocksPerSecond / nanosecondsPerSecond;
}

// Times are unsigned, so a span reaching back past power-on stops at 0 instead of wrapping round.
Nanoseconds before(Nanoseconds at, Nanoseconds span) {
  return at > span ? at - span : 0;
}

constexpr const char* signalsText =
    "VARNO timing trace. Time is machine time from power-on.\n"
    "comN_tx, comN_rx: the serial data lines at bit level (mark 1, space 0);\n"
    "comN_dtr, comN_rts, comN_out2: the UART's outputs; comN_cts, comN_dsr, comN_dcd, comN_ri:\n"
    "the modem lines; comN_irqK: the port's interrupt output after the OUT2 gate.\n"
    "timer_irq0: timer channel 0's output; each rising edge is a timer interrupt.\n"
    "speaker_gate, speaker_data: port 61h bits 0 and 1; speaker_out: timer channel 2's square\n"
    "wave while both are on (drawn steady above 20 kHz); speaker_hz: its frequency (a real).\n"
    "Decode a port: sigrok-cli -I vcd -i FILE -P uart:baudrate=RATE:tx=com1_tx:rx=com1_rx\n"
    "-A uart=tx-data:rx-data";

}  // namespace

class PcTrace::PortSink final : public SerialTraceSink {
 public:
  PortSink(PcTrace& trace, Uart8250& uart, const std::string& name, int irq)
      : trace_(trace), uart_(uart) {
    const auto wire = [&](const std::string& signal, double initial) {
      return trace.writer_.declare(name, name + "_" + signal, VcdWriter::Kind::wire, initial);
    };
    tx_ = wire("tx", 1);
    rx_ = wire("rx", 1);
    dtr_ = wire("dtr", 0);
    rts_ = wire("rts", 0);
    out2_ = wire("out2", 0);
    cts_ = wire("cts", 0);
    dsr_ = wire("dsr", 0);
    dcd_ = wire("dcd", 0);
    ri_ = wire("ri", 0);
    irq_ = wire("irq" + std::to_string(irq), 0);
  }

  Uart8250& uart() const { return uart_; }
  Nanoseconds frameTime() const { return frameTime_; }

  void lineSettingsChanged(Nanoseconds at, const LineSettings& settings) override {
    // Stored before reached(), whose hold() reads it, so a slower rate already counts for what is
    // written now.
    frameTime_ = settings.frameTime();
    trace_.reached(at);
  }

  void transmitStarted(Nanoseconds start, std::uint8_t byte,
                       const LineSettings& settings) override {
    trace_.reached(start);
    // A byte reported before the frame ahead of it has ended is drawn where that one ends: start
    // 100 with the line busy until 150 is drawn from 150. During a break nothing is drawn, but the
    // frame still takes up its time.
    const Nanoseconds from = std::max(start, transmitFree_);
    if (!transmitBreak_) {
      draw(tx_, from, frameLevels(byte, settings));
    }
    transmitFree_ = from + settings.frameTime();
  }

  void transmitBreak(Nanoseconds at, bool on) override {
    trace_.reached(at);
    transmitBreak_ = on;
    trace_.put(at, tx_, on ? 0 : 1);
  }

  void received(Nanoseconds end, std::uint8_t byte, ReceiveErrors errors,
                const LineSettings& settings) override {
    trace_.reached(end);
    draw(rx_, receiveStart(end, settings), frameLevels(byte, settings, errors));
  }

  void receivedBreak(Nanoseconds end, const LineSettings& settings) override {
    trace_.reached(end);
    // receiveStart() also moves receiveFree_ to the end of this frame, so the return to mark has
    // to come second.
    trace_.put(receiveStart(end, settings), rx_, 0);
    trace_.put(receiveFree_, rx_, 1);
  }

  void modemControlChanged(Nanoseconds at, const ModemControl& control) override {
    trace_.reached(at);
    trace_.put(at, dtr_, control.dataTerminalReady);
    trace_.put(at, rts_, control.requestToSend);
    trace_.put(at, out2_, control.out2);
  }

  void modemInputsChanged(Nanoseconds at, const ModemInputs& inputs) override {
    trace_.reached(at);
    trace_.put(at, cts_, inputs.clearToSend);
    trace_.put(at, dsr_, inputs.dataSetReady);
    trace_.put(at, dcd_, inputs.dataCarrierDetect);
    trace_.put(at, ri_, inputs.ringIndicator);
  }

  void interruptChanged(Nanoseconds at, bool level) override {
    trace_.reached(at);
    trace_.put(at, irq_, level);
  }

 private:
  // A frame that ended at `end` began one frame time before, or, when bytes were put on the
  // line faster than it carries them (an injected overrun), where the one before ended.
  Nanoseconds receiveStart(Nanoseconds end, const LineSettings& settings) {
    // With a frame time of 50, an end at 120 gives a start at 70; if the line was busy until 80 it
    // gives 80, and the next frame can't start before 130.
    const Nanoseconds start = std::max(before(end, settings.frameTime()), receiveFree_);
    receiveFree_ = start + settings.frameTime();
    return start;
  }

  void draw(SignalId line, Nanoseconds start, const std::vector<LineLevel>& levels) {
    for (const LineLevel& level : levels) {
      trace_.put(start + level.offset, line, level.mark);
    }
  }

  PcTrace& trace_;
  Uart8250& uart_;
  SignalId tx_ = 0, rx_ = 0, dtr_ = 0, rts_ = 0, out2_ = 0, cts_ = 0, dsr_ = 0, dcd_ = 0, ri_ = 0,
           irq_ = 0;
  Nanoseconds frameTime_ = 0;
  Nanoseconds transmitFree_ = 0;
  Nanoseconds receiveFree_ = 0;
  bool transmitBreak_ = false;
};

class PcTrace::TimerSink final : public TimerTraceSink {
 public:
  explicit TimerSink(PcTrace& trace) : trace_(trace) {
    irq0_ = trace.writer_.declare("timer", "timer_irq0", VcdWriter::Kind::wire, 0);
  }

  void timerOutputRose(Nanoseconds at, Nanoseconds period) override {
    trace_.reached(at);
    trace_.put(at, irq0_, 1);
    // The fall is put in ahead of time, half a period on, and waits in pending_.
    trace_.put(at + period / 2, irq0_, 0);
  }

  void speakerChanged(Nanoseconds at, std::uint32_t divisor, bool timerGate,
                      bool speakerData) override {
    trace_.speakerChanged(at, divisor, timerGate, speakerData);
  }

 private:
  PcTrace& trace_;
  SignalId irq0_ = 0;
};

PcTrace::PcTrace(TraceOutput& out, TraceHeader header, Nanoseconds leastHold)
    : header_(std::move(header)), writer_(out), leastHold_(std::min(leastHold, longestHold)) {
  header_.comments.insert(header_.comments.begin(), signalsText);
}

PcTrace::~PcTrace() {
  // The machine may be gone: write what is held, touch nothing else.
  if (pc_ && !finished_) {
    drawSpeakerUntil(latest_);
    writeUntil(latest_);
    writer_.finish(latest_);
  }
}

void PcTrace::attach(Pc& pc) {
  pc_ = &pc;
  for (std::size_t index = 0; index < serialPortCount; ++index) {
    const int number = static_cast<int>(index + 1);
    if (Uart8250* uart = pc.serialPort(number)) {
      ports_.push_back(std::make_unique<PortSink>(*this, *uart, comMember(number),
                                                  pc.config.serialPorts[index]->irq));
    }
  }
  timer_ = std::make_unique<TimerSink>(*this);
  const auto speakerWire = [&](const char* name, VcdWriter::Kind kind) {
    return writer_.declare("speaker", name, kind, 0);
  };
  speaker_.gate = speakerWire("speaker_gate", VcdWriter::Kind::wire);
  speaker_.data = speakerWire("speaker_data", VcdWriter::Kind::wire);
  speaker_.out = speakerWire("speaker_out", VcdWriter::Kind::wire);
  speaker_.hz = speakerWire("speaker_hz", VcdWriter::Kind::real);

  // Each device reports its levels now; they are the file's initial values.
  const Nanoseconds now = pc.now();
  // Set before the sinks, so reports dated now don't count as progress and just wait in pending_.
  latest_ = now;
  for (const auto& port : ports_) {
    port->uart().setTraceSink(port.get());
  }
  pc.pit.setTraceSink(timer_.get());
  // Values handed over before start() become the initial ones, so this can't come after it.
  writeUntil(now);
  writer_.start(now, header_);
}

void PcTrace::finish(Nanoseconds end) {
  if (!pc_ || finished_) {
    return;
  }
  for (const auto& port : ports_) {
    port->uart().setTraceSink(nullptr);
  }
  pc_->pit.setTraceSink(nullptr);
  // The file already reaches written_, and its times can't go back.
  end = std::max(end, written_);
  drawSpeakerUntil(end);
  // What is dated after end, such as the later bits of a frame still being sent, stays out of the
  // file.
  writeUntil(end);
  writer_.finish(end);
  finished_ = true;
}

void PcTrace::put(Nanoseconds at, SignalId signal, double value) {
  if (!finished_) {
    // After the changes of the same time already held; nearly always at the end.
    const auto place = std::upper_bound(
        pending_.begin(), pending_.end(), at,
        [](Nanoseconds time, const PendingChange& change) { return time < change.at; });
    pending_.insert(place, PendingChange{.at = at, .signal = signal, .value = value});
  }
}

void PcTrace::reached(Nanoseconds at) {
  // With latest_ at 900 and a hold of 200, all up to 700 is written. A report dated back moves
  // nothing.
  if (at > latest_) {
    latest_ = at;
    writeUntil(before(latest_, hold()));
  }
}

// One port's long frames hold back every signal, since the file has a single time order: ten bits
// at 300 baud hold it all for 33 ms.
Nanoseconds PcTrace::hold() const {
  Nanoseconds longest = leastHold_;
  for (const auto& port : ports_) {
    longest = std::max(longest, port->frameTime());
  }
  return std::min(longest, longestHold);
}

void PcTrace::writeUntil(Nanoseconds until) {
  drawSpeakerUntil(until);
  while (!pending_.empty() && pending_.front().at <= until) {
    const PendingChange& change = pending_.front();
    writer_.change(change.at, change.signal, change.value);
    pending_.pop_front();
  }
  // until can be lower than last time, when a slower rate has lengthened the hold.
  written_ = std::max(written_, until);
}

void PcTrace::drawSpeakerUntil(Nanoseconds until) {
  if (!speaker_.drawn) {
    return;
  }
  for (;;) {
    // Each edge is counted from origin, not from the one before, so rounding doesn't add up. Half
    // a period is divisor half clocks; even edges rise, odd ones fall.
    const Nanoseconds edge =
        speaker_.origin + timeOfHalfClocks(speaker_.nextEdge * speaker_.divisor);
    if (edge > until) {
      return;
    }
    put(edge, speaker_.out, speaker_.nextEdge % 2 == 0);
    ++speaker_.nextEdge;
  }
}

void PcTrace::speakerChanged(Nanoseconds at, std::uint32_t divisor, bool timerGate,
                             bool speakerData) {
  reached(at);
  // The old wave is drawn up to now before its settings are replaced below.
  drawSpeakerUntil(at);
  // The 8253 counts a divisor of 0 as 65536, about 18.2 Hz.
  const std::uint32_t period = divisor == 0 ? 65536 : divisor;
  const bool sounding = timerGate && speakerData;
  const double hz = static_cast<double>(Pit8253::clockHz) / period;
  put(at, speaker_.gate, timerGate);
  put(at, speaker_.data, speakerData);
  put(at, speaker_.hz, sounding ? hz : 0.0);
  // The wave starts high when channel 2 starts counting or is given a new divisor; a change of
  // the data bit alone leaves it running where it was.
  const bool restarted = timerGate && (!speaker_.gateOn || period != speaker_.divisor);
  if (restarted) {
    speaker_.origin = at;
  }
  speaker_.gateOn = timerGate;
  speaker_.divisor = period;
  // Divisor 60 gives about 19,886 Hz and is drawn; 59 gives about 20,223 Hz and is shown as a
  // steady 1.
  speaker_.drawn = sounding && hz <= highestDrawnHz;
  if (!sounding) {
    put(at, speaker_.out, 0);
  } else if (!speaker_.drawn) {
    put(at, speaker_.out, 1);
  } else {
    // The first edge not before now: the level it leaves is drawn from there on.
    const std::uint64_t halfPeriods = halfClocksIn(at - speaker_.origin) / period;
    // At 2.5 half periods after origin, halfPeriods is 2: the level is high now and edge 3, a
    // fall, is next. Right at origin it is 0, and edge 0 itself is still to be drawn.
    speaker_.nextEdge = halfPeriods;
    if (speaker_.origin + timeOfHalfClocks(halfPeriods * period) < at) {
      put(at, speaker_.out, halfPeriods % 2 == 0);
      speaker_.nextEdge = halfPeriods + 1;
    }
  }
}

}  // namespace varno::trace
