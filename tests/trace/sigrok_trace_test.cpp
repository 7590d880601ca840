// The trace read by an outside tool: sigrok-cli's VCD importer and UART decoder give back the
// bytes that went each way, at the port's rate and framing.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/hw/serial_line.h"
#include "tests/support/machine.h"
#include "tests/support/sigrok.h"
#include "tests/support/temporary_folder.h"
#include "trace/pc_trace.h"
#include "trace/stream_output.h"

namespace varno::trace {
namespace {

namespace fs = std::filesystem;

// Each test gets a fixture of its own and so a fresh folder. A skip in SetUp keeps the test body
// from running, so a machine without the tool shows skipped tests, not failed ones.
class SigrokTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::sigrokAvailable()) {
      GTEST_SKIP() << "sigrok-cli is not installed (scripts/install-deps installs it)";
    }
  }

  const testing::TemporaryFolder directory_{"varno-trace"};
};

// Returns what the command writes to standard output. The exit status is not looked at, and a pipe
// that can't be opened gives an empty string, so the caller has to judge the text itself.
std::string runOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return output;
  }
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, got);
  }
  pclose(pipe);
  return output;
}

TEST_F(SigrokTrace, UnattendedRunWithTheBuiltInModemDecodesToTheBytesSentAndReceived) {
  const fs::path scenario = directory_.path() / "run.json";
  const fs::path trace = directory_.path() / "run.vcd";
  std::ofstream(scenario) << R"({"tail": "/Y /P1", "com1": {"peer": "modem"}})";
  const std::string reportText = runOutput(std::string(VARNO_SIM_BINARY) + " --vcd '" +
                                           trace.string() + "' '" + scenario.string() + "'");
  const auto report = nlohmann::json::parse(reportText, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << reportText;
  const std::string sent = report["com1"]["sent"].get<std::string>();
  ASSERT_EQ(sent, "ATM0H1\r");

  const std::string options = "baudrate=2400:tx=com1_tx:rx=com1_rx";
  EXPECT_EQ(testing::sigrokUartBytes(trace.string(), options, "tx"), sent);
  // The modem echoes the command and answers it.
  EXPECT_EQ(testing::sigrokUartBytes(trace.string(), options, "rx"), "ATM0H1\r\r\nOK\r\n");
  EXPECT_LT(fs::file_size(trace), 256u * 1024);
}

// One row sets up the port and the decoder alike: divisor is 115200 / rate (1200 baud gives 96),
// and lineControl holds the framing that sigrokOptions spells out. 0x1E is 7 data bits (low bits
// 10), two stop bits (bit 2), parity on (bit 3) and even (bit 4).
struct Framing {
  const char* name;
  std::uint16_t divisor;
  std::uint8_t lineControl;
  std::uint8_t dataMask;
  const char* sigrokOptions;
};

TEST_F(SigrokTrace, EveryRateAndFramingDecodesBothWays) {
  const Framing framings[] = {
      {"115200 8N1", 1, 0x03, 0xFF, "baudrate=115200"},
      {"9600 8O1", 12, 0x0B, 0xFF, "baudrate=9600:parity=odd"},
      {"1200 7E2", 96, 0x1E, 0x7F, "baudrate=1200:data_bits=7:parity=even:stop_bits=2"},
      {"300 7 mark parity", 384, 0x2A, 0x7F, "baudrate=300:data_bits=7:parity=one"},
      {"600 5N1.5", 192, 0x04, 0x1F, "baudrate=600:data_bits=5:stop_bits=1.5"},
  };
  // The length is given because of the zero byte, where a plain C string would end.
  const std::string sent = std::string("Hi\x00\xff\x55\x0d", 6);
  const std::string received = std::string("ok\x80\x01", 4);
  constexpr std::uint16_t com1 = 0x3F8;
  for (const Framing& framing : framings) {
    SCOPED_TRACE(framing.name);
    const fs::path path = directory_.path() / "framing.vcd";
    {
      PcConfig config;
      config.serialPorts[1].reset();
      testing::TestMachine machine({.config = config});
      Pc& pc = machine.pc;
      // Leaving the block closes this file, so sigrok-cli reads it complete.
      std::ofstream file(path, std::ios::binary);
      StreamOutput output(file);
      PcTrace trace(output, TraceHeader{.date = "", .version = "test", .comments = {}});
      trace.attach(pc);
      // Bit 7 of line control turns the next two ports into the divisor latch: 384 goes in as 0x80
      // and 0x01. Writing lineControl, with bit 7 clear, turns them back.
      pc.out(com1 + 3, 0x80);
      pc.out(com1, static_cast<std::uint8_t>(framing.divisor & 0xFF));
      pc.out(com1 + 1, static_cast<std::uint8_t>(framing.divisor >> 8));
      pc.out(com1 + 3, framing.lineControl);
      LineTransmitter farEnd(pc.scheduler, pc.clock(), *pc.serialPort(1));
      for (const char byte : received) {
        farEnd.send(static_cast<std::uint8_t>(byte));
      }
      for (const char byte : sent) {
        // Bit 5 of line status: the holding register is free. Writing sooner would overwrite a
        // waiting byte.
        while (!(pc.peek(com1 + 5) & 0x20)) {
          pc.busyLoop(100);
        }
        pc.out(com1, static_cast<std::uint8_t>(byte));
      }
      // Bit 6 says the shift register is empty too, so the last byte sent has left before the
      // trace ends.
      while (!(pc.peek(com1 + 5) & 0x40) || farEnd.queued() > 0) {
        pc.busyLoop(1000);
      }
      pc.busyLoop(1000);
      trace.finish(pc.now());
    }
    // Bits above the data width never reach the line: with five data bits 'H' (0x48) comes back as
    // 0x08.
    const auto masked = [&](const std::string& bytes) {
      std::string result;
      for (const char byte : bytes) {
        result += static_cast<char>(byte & framing.dataMask);
      }
      return result;
    };
    const std::string options = std::string(framing.sigrokOptions) + ":tx=com1_tx:rx=com1_rx";
    EXPECT_EQ(testing::sigrokUartBytes(path.string(), options, "tx"), masked(sent));
    EXPECT_EQ(testing::sigrokUartBytes(path.string(), options, "rx"), masked(received));
  }
}

}  // namespace
}  // namespace varno::trace
