// Every port of the machine's table (platform/serial_ports.h) by its number alone: its card on
// the bus and in the BIOS data area, its scenario and report member, its host setting and its
// run report member. The released table has COM1 and COM2; the port test build
// (VARNO_TEST_PORTS=4) runs the same tests with COM3 and COM4, and the cases of
// tests/ports/cases/, which name them.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/run/run_report.h"
#include "host/serial/serial_config.h"
#include "platform/bios/data_area.h"
#include "runner/case_check.h"
#include "runner/runner.h"
#include "tests/support/e2e_cases.h"
#include "tests/support/machine.h"

namespace varno::test {
namespace {

std::size_t indexOf(int port) {
  return static_cast<std::size_t>(port - 1);
}

// The BIOS data area's word for the card in `slot` (COM1's is 0).
std::uint32_t slotAddress(std::size_t slot) {
  return bda::comPorts + 2 * static_cast<std::uint32_t>(slot);
}

TEST(PortTable, EachCardIsOnItsBaseAndLineAndInItsBiosSlot) {
  testing::TestMachine machine;
  Pc& pc = machine.pc;
  for (const int port : serialPortNumbers()) {
    const SerialPortConfig& card = standardSerialPorts[indexOf(port)];
    SCOPED_TRACE(comName(port));
    ASSERT_NE(pc.serialPort(port), nullptr);
    EXPECT_EQ(pc.serialPort(port)->base(), card.base);
    EXPECT_EQ(pc.memory.readWord(slotAddress(indexOf(port))), card.base);
    // The transmitter-empty interrupt through the OUT2 gate raises the card's line.
    pc.out(static_cast<std::uint16_t>(card.base + uart::interruptEnable),
           uart::transmitHoldingEmptyInterrupt);
    pc.out(static_cast<std::uint16_t>(card.base + uart::modemControl), uart::out2);
    EXPECT_TRUE(pc.pic.input(card.irq).high());
    pc.out(static_cast<std::uint16_t>(card.base + uart::modemControl), 0);
    EXPECT_FALSE(pc.pic.input(card.irq).high());
  }
  for (std::size_t slot = serialPortCount; slot < bda::comPortSlots; ++slot) {
    EXPECT_EQ(pc.memory.readWord(slotAddress(slot)), 0) << "slot " << slot;
  }
  EXPECT_EQ((pc.memory.readWord(bda::equipment) >> 9) & 7, serialPortCount);
}

TEST(PortTable, EachPortAloneReachesTheRunnersReportUnderItsMember) {
  for (const int port : serialPortNumbers()) {
    const std::string scenario =
        R"({"tail": "/Y /P1", "limit_ms": 100, ")" + comMember(port) + R"(": {"peer": "raw"}})";
    const runner::Json report =
        runner::reportJson(runner::runScenario(runner::readScenario(scenario)));
    for (const int other : serialPortNumbers()) {
      ASSERT_TRUE(report.contains(comMember(other))) << scenario;
      EXPECT_EQ(report.at(comMember(other)).is_null(), other != port) << scenario;
    }
  }
}

// The VARNO_COMn variables as a test sets them, all unset again at its end.
class PortVariables {
 public:
  PortVariables() { clear(); }
  ~PortVariables() { clear(); }
  PortVariables(const PortVariables&) = delete;
  PortVariables& operator=(const PortVariables&) = delete;

  void set(int port, const std::string& value) {
    clear();
    ::setenv(host::portVariable(port).c_str(), value.c_str(), 1);
  }

 private:
  static void clear() {
    for (const int port : serialPortNumbers()) {
      ::unsetenv(host::portVariable(port).c_str());
    }
  }
};

TEST(PortTable, EachPortIsSetByItsOwnVariable) {
  PortVariables variables;
  const std::string missing =
      (std::filesystem::temp_directory_path() / "varno-no-such-device").string();
  for (const int port : serialPortNumbers()) {
    SCOPED_TRACE(host::portVariable(port));
    variables.set(port, "sim");
    const host::HostSerialPorts ports = host::HostSerialPorts::fromEnvironment();
    PcConfig config;
    ports.applyTo(config);
    for (const int other : serialPortNumbers()) {
      EXPECT_EQ(ports.present(other), other == port);
      EXPECT_EQ(config.serialPorts[indexOf(other)].has_value(), other == port);
    }
    EXPECT_EQ(ports.reportKind(port), "sim");

    variables.set(port, missing);
    const std::vector<std::string> problems = host::HostSerialPorts::fromEnvironment().problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_TRUE(problems[0].starts_with(comName(port) + " (" + host::portVariable(port) + "=" +
                                        missing + ") is not available: "))
        << problems[0];
  }
}

TEST(PortTable, TheRunReportHasAMemberForEachPortInOrder) {
  host::RunRecord record;
  host::PortRecord last;
  last.port = {.kind = "tcp", .device = "127.0.0.1:9"};
  record.ports.back() = last;
  const auto json = nlohmann::ordered_json::parse(host::runReportJson(record));
  std::vector<std::string> members;
  for (const auto& [name, value] : json.items()) {
    if (name.starts_with("com")) {
      members.push_back(name);
      EXPECT_EQ(value.is_null(), name != comMember(serialPortCount)) << name;
    }
  }
  std::vector<std::string> expected;
  for (const int port : serialPortNumbers()) {
    expected.push_back(comMember(port));
  }
  EXPECT_EQ(members, expected);
  EXPECT_EQ(json.at(comMember(serialPortCount)).at("kind"), "tcp");
}

std::vector<std::filesystem::path> portCaseFiles() {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(VARNO_SOURCE_DIR) / "tests/ports/cases")) {
    paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

class PortCases : public ::testing::TestWithParam<std::filesystem::path> {};

// The cases name COM3 and COM4: the machine of the port test build runs them as end-to-end
// cases, and the released one, whose table ends at COM2, refuses them.
TEST_P(PortCases, RunWhereTheMachineHasTheirPortsAndAreRefusedWhereNot) {
  const std::string text = fileText(GetParam());
  if (serialPortCount < 4) {
    EXPECT_THROW(runner::readCase(text), runner::ScenarioError);
    return;
  }
  const runner::EndToEndCase c = runner::readCase(text);
  EXPECT_EQ(c.name, GetParam().stem().string()) << "a case file is named after its case";
  const runner::Report report = runner::runScenario(runner::readScenario(c.scenario));
  for (const std::string& mismatch : runner::checkRun(c, report)) {
    ADD_FAILURE() << mismatch;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PortCases, ::testing::ValuesIn(portCaseFiles()),
                         [](const ::testing::TestParamInfo<std::filesystem::path>& param) {
                           return param.param.stem().string();
                         });

}  // namespace
}  // namespace varno::test
