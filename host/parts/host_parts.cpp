/*
 * Binds the modelled PC to this machine's endpoints, one part for each, around a shared
 * HostMachine. HostParts owns the parts and hands out plain pointers in list order; the run calls
 * configure before the PC exists, then prepare, finish and collect in that order, and release in
 * reverse. Parts keep references into the HostMachine, so it must outlive them. The order of
 * construction differs from the list order, because some parts must be made before the terminal is
 * taken.
 */
#include "host/parts/host_parts.h"

#include "host/files/drive.h"
#include "host/files/printer.h"
#include "host/run/port_recorders.h"
#include "host/sound/speaker.h"
#include "host/terminal/keyboard.h"
#include "host/trace/run_trace.h"

namespace varno::host {

namespace {

// Redirected output is gathered; it goes out before every wait, so that a reader (a person, a
// script answering the questions) sees each prompt while the run waits for it.
void flushOutputBeforeWaits(HostMachine& machine) {
  // The hook refers to the handles inside the machine, so it must be cleared before they are
  // destroyed, as ~HostMachine does.
  machine.clock.setBeforeWait([&handles = machine.handles] { handles.flushOutput(); });
}

// The speaker outlives the run: it plays out what is left once the program has ended.
class SpeakerPart final : public HostPart {
 public:
  explicit SpeakerPart(HostClock& clock) : speaker_(speakerFromEnvironment(clock)) {}
  // Only a bare pointer is passed on; this part keeps ownership and so has to outlive the PC's use
  // of the speaker.
  void prepare(Pc& pc) override { pc.pit.setSpeaker(speaker_.get()); }

 private:
  std::unique_ptr<SpeakerEndpoint> speaker_;
};

class TracePart final : public HostPart {
 public:
  explicit TracePart(const HostClock& clock)
      : clock_(clock), trace_(HostTrace::fromEnvironment()) {}
  void prepare(Pc& pc) override {
    // Without a trace the pointer is null, and each phase of this part does nothing.
    if (trace_) {
      trace_->attach(pc);
    }
  }
  void finish(Pc&) override {
    if (trace_) {
      trace_->finish(clock_.now());
    }
  }
  void collect(Pc&, HostRunRecord& run) override {
    // Looked at in collect, after finish has run, so that a problem met while ending the trace can
    // still be reported.
    if (trace_ && !trace_->problem().empty()) {
      run.problems.push_back("trace incomplete: " + trace_->problem());
    }
  }

 private:
  const HostClock& clock_;
  // The trace outlives the machine, so that whatever way the run ends, what was held back
  // still reaches the file.
  std::unique_ptr<HostTrace> trace_;
};

class DrivesPart final : public HostPart {
 public:
  void prepare(Pc& pc) override { drives_ = mountDrivesFromEnvironment(pc); }
  void collect(Pc&, HostRunRecord& run) override {
    std::string written;
    for (const auto& drive : drives_) {
      written += drive->bytesWritten();
      run.problems.insert(run.problems.end(), drive->problems().begin(), drive->problems().end());
    }
    // The log line is set only when some drive wrote something; otherwise the record keeps its
    // initial value instead of an empty text.
    if (!written.empty()) {
      run.record.logLine = written;
    }
  }

 private:
  std::vector<std::unique_ptr<HostDrive>> drives_;
};

// The keyboard is the terminal's input; redirected input is read through DOS instead.
class KeyboardPart final : public HostPart {
 public:
  explicit KeyboardPart(HostMachine& machine) : machine_(machine) {}
  void prepare(Pc& pc) override {
    if (machine_.handles.inputKind() == StandardHandles::Kind::console) {
      keyboard_.emplace(machine_.clock, pc);
    }
  }
  // Resetting an empty optional does nothing, so this also holds for redirected input, where no
  // keyboard was made.
  void release(Pc&) override { keyboard_.reset(); }

 private:
  HostMachine& machine_;
  std::optional<TerminalKeyboard> keyboard_;
};

class PrinterPart final : public HostPart {
 public:
  void prepare(Pc& pc) override { pc.dos.setPrinter(&printer_); }
  void collect(Pc&, HostRunRecord& run) override {
    if (const auto& problem = printer_.problem()) {
      run.problems.push_back(*problem);
    }
  }

 private:
  HostPrinter printer_ = HostPrinter::fromEnvironment();
};

// Lets the terminal follow video memory while the machine runs: before each idle block and
// every few milliseconds while busy; at the end it draws the last screen and lets go.
class ScreenPart final : public HostPart {
 public:
  explicit ScreenPart(HostMachine& machine) : machine_(machine) {}
  void prepare(Pc& pc) override {
    if (machine_.renderer) {
      // Set before the hook, because refresh() dereferences it. It doubles as the mark that the
      // hook is installed, and stays null when nothing is drawn.
      pc_ = &pc;
      machine_.clock.setBeforeIdle([this] { refresh(); });
    }
  }
  void collect(Pc&, HostRunRecord&) override {
    if (pc_ != nullptr) {
      // The last screen is drawn while pc_ is still set; the hook then goes before the renderer
      // finishes, so that no later idle block draws over the finished terminal.
      refresh();
      stop();
      machine_.renderer->finish();
    }
  }
  // Covers a run that ended by an exception before collect. After a normal collect pc_ is null and
  // stop() does nothing.
  void release(Pc&) override { stop(); }

 private:
  void refresh() {
    TerminalRenderer& renderer = *machine_.renderer;
    if (machine_.session->resumed()) {
      renderer.redraw();  // the shell had the terminal while the run was stopped
    }
    renderer.render(pc_->video.screen());
    const TerminalCell cursor = renderer.exitCursor();
    // Passed on at each refresh, so the session has a recent cursor position even if the run never
    // reaches collect.
    machine_.session->setExitCursor(cursor.row, cursor.column);
  }
  void stop() {
    if (pc_ != nullptr) {
      machine_.clock.setBeforeIdle({});
      pc_ = nullptr;
    }
  }

  HostMachine& machine_;
  Pc* pc_ = nullptr;
};

class ReportPart final : public HostPart {
 public:
  ReportPart(RunReport* report, const HostSerialPorts& ports, const HostClock& clock)
      : report_(report), ports_(ports), clock_(clock) {}
  void prepare(Pc&) override {
    if (report_ != nullptr) {
      report_->armForSignals(reportedPorts(ports_), clock_);
    }
  }

 private:
  RunReport* report_;
  const HostSerialPorts& ports_;
  const HostClock& clock_;
};

}  // namespace

// Serial devices are opened and locked when the part is made, before the machine is built: the
// BIOS lists only the ports that exist.
class SerialPart final : public HostPart {
 public:
  SerialPart(InputWatcher& watcher, bool holdAfterCommand)
      : ports_(HostSerialPorts::fromEnvironment()),
        watcher_(watcher),
        holdAfterCommand_(holdAfterCommand) {}
  void configure(PcConfig& config) override { ports_.applyTo(config); }
  void prepare(Pc& pc) override {
    recorders_.emplace(pc);
    connections_.emplace(pc, ports_, watcher_, holdAfterCommand_);
  }
  void collect(Pc&, HostRunRecord& run) override;
  void release(Pc&) override {
    // Taken down in the reverse of the order in prepare: the connections first, then the
    // recorders.
    connections_.reset();
    recorders_.reset();
  }

  HostSerialPorts& ports() { return ports_; }
  // Null before prepare and again after release, so callers may use the result only between the
  // two.
  SerialConnections* connections() { return connections_ ? &*connections_ : nullptr; }

 private:
  HostSerialPorts ports_;
  InputWatcher& watcher_;
  bool holdAfterCommand_;
  std::optional<PortRecorders> recorders_;
  std::optional<SerialConnections> connections_;
};

// Fills the serial side of the record in two passes, first the ports in use and then those that
// were asked for but have no backend. It needs the recorders, so prepare must have run and release
// must not.
void SerialPart::collect(Pc&, HostRunRecord& run) {
  const ReportedPorts identities = reportedPorts(ports_);
  for (const int port : serialPortNumbers()) {
    // Ports count from 1 and the record's slots from 0: COM2 is in slot 1.
    const auto index = static_cast<std::size_t>(port - 1);
    if (const auto& identity = identities.at(index)) {
      run.record.ports.at(index) = recorders_->record(port, *identity);
      // A recorder may give no record for the port; then there is nothing to attach the backend's
      // problem and notes to.
      if (auto& record = run.record.ports.at(index)) {
        record->problem = ports_.backend(port)->problem();
        record->notes = ports_.backend(port)->notes();
      }
    }
  }
  for (const int port : serialPortNumbers()) {
    const SerialBinding& binding = ports_.binding(port);
    // A form without a backend means that the port was configured but is not there to use; a port
    // with no form was not asked for and is left out.
    if (binding.form != nullptr && ports_.backend(port) == nullptr) {
      const std::string_view form = binding.form->name;
      run.record.unavailable.at(static_cast<std::size_t>(port - 1)) = UnavailablePort{
          ReportedPort{std::string(form == "device" ? "tty" : form), binding.address},
          ports_.openProblem(port)};
    }
  }
  std::vector<std::string> lines = ports_.notes();
  for (std::string& problem : ports_.problems()) {
    lines.push_back(std::move(problem));
  }
  // Put at the front, since the serial part collects after the drives: with one note, one serial
  // problem and one drive problem the order becomes note, serial, drive.
  run.problems.insert(run.problems.begin(), lines.begin(), lines.end());
}

HostMachine::HostMachine() {
  // The watcher is declared before the handles, so it is already built here and is destroyed after
  // them.
  handles.watchInputWith(&watcher);
  flushOutputBeforeWaits(*this);
}

HostMachine::~HostMachine() {
  // The handles are declared after the clock and destroyed before it; a hook left in the clock
  // would refer to handles that are gone.
  clock.setBeforeWait({});
}

void HostMachine::takeTerminal() {
  // Has to come before outputKind() is read below, so that a terminal that cannot address cells is
  // treated like redirected output and gets no renderer.
  if (!TerminalRenderer::terminalAddressesCells()) {
    handles.treatOutputAsRedirected();
  }
  const bool screenOnTerminal = handles.outputKind() == StandardHandles::Kind::console;
  session.emplace(screenOnTerminal ? TerminalSession::Screen::drawn
                                   : TerminalSession::Screen::untouched);
  if (screenOnTerminal) {
    renderer.emplace(1, TerminalRenderer::coloursFromEnvironment());
  }
}

void HostMachine::releaseTerminal() {
  // Undone in the reverse of takeTerminal(). The screen part's idle hook must be gone by now,
  // because refresh() dereferences both the renderer and the session.
  renderer.reset();
  session.reset();
}

HostParts::HostParts(HostMachine& machine, RunReport* report, bool holdAfterCommand) {
  auto serial = std::make_unique<SerialPart>(machine.watcher, holdAfterCommand);
  // Stays valid when the unique_ptr is moved into the list, since the move passes on ownership and
  // leaves the object where it is.
  serial_ = serial.get();
  auto speaker = std::make_unique<SpeakerPart>(machine.clock);
  auto trace = std::make_unique<TracePart>(machine.clock);
  // If making one of the parts above throws, the terminal has not been touched yet.
  machine.takeTerminal();
  std::vector<std::unique_ptr<HostPart>> inOrder;
  inOrder.push_back(std::move(speaker));
  inOrder.push_back(std::make_unique<DrivesPart>());
  inOrder.push_back(std::make_unique<KeyboardPart>(machine));
  inOrder.push_back(std::make_unique<ScreenPart>(machine));
  inOrder.push_back(std::make_unique<ReportPart>(report, serial_->ports(), machine.clock));
  inOrder.push_back(std::move(serial));
  inOrder.push_back(std::make_unique<PrinterPart>());
  // Last in the list, so the trace is attached after the other parts are prepared and finished
  // after they have finished.
  inOrder.push_back(std::move(trace));
  for (auto& part : inOrder) {
    // Taken before the move below empties the unique_ptr.
    list_.push_back(part.get());
    owned_.push_back(std::move(part));
  }
}

HostParts::~HostParts() = default;

HostSerialPorts& HostParts::serialPorts() {
  return serial_->ports();
}

SerialConnections* HostParts::serialConnections() {
  return serial_->connections();
}

}  // namespace varno::host
