/*
 * Sets a fresh recorder as DOS's printer for each run and reports the bytes it took.
 */
#include "runner/printer_extension.h"

#include "runner/json_names.h"
#include "runner/report.h"
#include "sim/printer_recorder.h"

namespace varno::runner {

namespace {

// The recorder outlives the machine, so DOS's pointer to it never dangles.
class PrinterRun final : public ExtensionRun {
 public:
  // DOS keeps the address of a member, so this object must stay where it is; start makes it on the
  // heap.
  void prepare(Pc& pc) override { pc.dos.setPrinter(&recorder_); }
  void collect(Pc&, Report& report) override {
    report.extensions.set(PrinterReport{recorder_.bytes()});
  }

 private:
  sim::PrinterRecorder recorder_;
};

}  // namespace

std::unique_ptr<ExtensionRun> PrinterExtension::start(const Scenario&) const {
  return std::make_unique<PrinterRun>();
}

void PrinterExtension::write(const Report& report, Json& object) const {
  // A run that printed nothing still gets the member, as an empty string.
  if (const PrinterReport* printer = report.extensions.find<PrinterReport>()) {
    object[scenarioMember::printer] = bytesToCodePoints(printer->bytes);
  }
}

const RunnerExtension* printerExtension() {
  static const PrinterExtension extension;
  return &extension;
}

}  // namespace varno::runner
