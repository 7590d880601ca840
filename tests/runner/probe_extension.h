#pragma once
// A runner extension for tests: reads a "probe" member, records every hook it sees, and can
// meddle with the machine before the program starts.

#include <functional>
#include <string>
#include <vector>

#include "runner/report.h"
#include "runner/runner_extension.h"
#include "runner/scenario.h"

namespace varno::runner::test {

struct ProbeScenario {
  std::uint64_t value = 0;
};

struct ProbeReport {
  std::uint64_t value = 0;
};

class ProbeExtension final : public RunnerExtension {
 public:
  std::vector<std::string_view> members() const override { return {"probe"}; }

  void read(const ScenarioValue& object, Scenario& scenario) const override {
    if (const auto probe = object.member("probe")) {
      probe->expectObject({"value"});
      scenario.extensions.set(ProbeScenario{probe->requiredMember("value").integer(99)});
    }
  }

  std::unique_ptr<ExtensionRun> start(const Scenario& scenario) const override {
    const ProbeScenario* part = scenario.extensions.find<ProbeScenario>();
    log.push_back("start " + std::to_string(part ? part->value : 0));
    return std::make_unique<Run>(*this, part ? part->value : 0);
  }

  void write(const Report& report, Json& object) const override {
    log.push_back("write");
    if (const ProbeReport* part = report.extensions.find<ProbeReport>()) {
      object["probe"] = part->value;
      object["end"]["probe_end"] = true;
    }
  }

  mutable std::vector<std::string> log;
  // Runs in prepare, on the machine the program is about to run on.
  std::function<void(Pc&)> onPrepare;
  // Runs in collect, with the report the core has filled in.
  std::function<void(Pc&, const Report&)> onCollect;

 private:
  class Run final : public ExtensionRun {
   public:
    Run(const ProbeExtension& owner, std::uint64_t value) : owner_(owner), value_(value) {}
    void configure(PcConfig& config) override {
      owner_.log.push_back("configure");
      config.serialPorts[1].reset();
    }
    void prepare(Pc& pc) override {
      owner_.log.push_back("prepare");
      if (owner_.onPrepare) {
        owner_.onPrepare(pc);
      }
    }
    void collect(Pc& pc, Report& report) override {
      owner_.log.push_back("collect");
      if (owner_.onCollect) {
        owner_.onCollect(pc, report);
      }
      report.extensions.set(ProbeReport{value_ + 1});
    }

   private:
    const ProbeExtension& owner_;
    std::uint64_t value_;
  };
};

}  // namespace varno::runner::test
