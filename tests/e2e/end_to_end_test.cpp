// The utility end to end through the scenario runner: every case of the scenario table, checked
// for what it shows, sends, logs and sounds.

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/files_extension.h"
#include "sim/printer_extension.h"
#include "sim/runner.h"
#include "sim/serial_extension.h"
#include "sim/speaker_extension.h"
#include "tests/e2e/scenario_table.h"

namespace varno::e2e {
namespace {

constexpr int screenColumns = 80;
constexpr int screenRows = 25;
// 2400 bit/s, ten bits a byte: 4166.7 us from one byte to the next when they go back to back.
constexpr Nanoseconds byteTimeLeast = 4166_us;
constexpr Nanoseconds byteTimeMost = 4167_us;
// The exit signal: 22 engine ticks of 2048 timer clocks (1.193182 MHz) a tone.
constexpr std::uint32_t exitToneDivisors[] = {1193, 596, 397};
constexpr double engineTickNs = 2048 / 1.193182e-3;
constexpr double toneNs = 22 * engineTickNs;
constexpr std::size_t exitToneCount = 15;
// playTone runs at most two tones ahead of the speaker, and the end cuts off what is left.
constexpr std::size_t leastTonesHeard = exitToneCount - 2;

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// `text` against `pattern`: '#' takes one upper-case hexadecimal digit, '~' one or more bytes
// other than CR and LF; every other byte stands for itself.
bool matchesPattern(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) {
    return text.empty();
  }
  if (pattern.front() == lineTextMark) {
    for (std::size_t taken = 1; taken <= text.size(); ++taken) {
      const char c = text[taken - 1];
      if (c == '\r' || c == '\n') {
        return false;
      }
      if (matchesPattern(text.substr(taken), pattern.substr(1))) {
        return true;
      }
    }
    return false;
  }
  if (text.empty()) {
    return false;
  }
  const bool same =
      pattern.front() == hexDigitMark ? isHexDigit(text.front()) : pattern.front() == text.front();
  return same && matchesPattern(text.substr(1), pattern.substr(1));
}

std::string hexAttributes(std::string_view attributes) {
  std::string hex;
  for (const char a : attributes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(a));
    hex += digits;
  }
  return hex;
}

const ScreenLine* expectedLine(const EndToEndCase& c, int row) {
  for (const ScreenLine& line : c.screen) {
    if (line.row == row) {
      return &line;
    }
  }
  return nullptr;
}

// The row as the case expects it, with the cells the case leaves open taken from `actual`.
std::pair<std::string, std::string> expectedRow(const ScreenLine* line, const std::string& actual,
                                                const std::string& actualAttributes) {
  std::string text(screenColumns, ' ');
  std::string attributes(screenColumns, static_cast<char>(lightGrey));
  if (line == nullptr) {
    return {text, attributes};
  }
  std::size_t coloured = 0;
  if (line->text) {
    for (std::size_t i = 0; i < line->text->size() && i < text.size(); ++i) {
      const char wanted = (*line->text)[i];
      text[i] = wanted == hexDigitMark && isHexDigit(actual[i]) ? actual[i] : wanted;
    }
    coloured = line->text->size();
  } else if (actual.find_first_not_of(' ') != std::string::npos) {
    text = actual;  // any text, so long as there is some
    coloured = actual.find_last_not_of(' ') + 1;
  }
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    const int colour = i < coloured ? line->colour : line->rest;
    attributes[i] = colour == anyColour ? actualAttributes[i] : static_cast<char>(colour);
  }
  return {text, attributes};
}

void checkScreen(const EndToEndCase& c, const sim::ScreenReport& screen) {
  ASSERT_EQ(screen.characters.size(), static_cast<std::size_t>(screenRows));
  ASSERT_EQ(screen.attributes.size(), static_cast<std::size_t>(screenRows));
  for (int row = 1; row <= screenRows; ++row) {
    const std::string& actual = screen.characters[static_cast<std::size_t>(row - 1)];
    const std::string& actualAttributes = screen.attributes[static_cast<std::size_t>(row - 1)];
    ASSERT_EQ(actual.size(), static_cast<std::size_t>(screenColumns));
    const auto [text, attributes] = expectedRow(expectedLine(c, row), actual, actualAttributes);
    EXPECT_EQ(actual, text) << "row " << row;
    EXPECT_EQ(hexAttributes(actualAttributes), hexAttributes(attributes)) << "row " << row;
  }
  EXPECT_EQ(screen.cursor.row, c.cursor.row);
  EXPECT_EQ(screen.cursor.column, c.cursor.column);
  EXPECT_TRUE(screen.cursor.visible);
}

std::string sentBytes(const sim::SerialPortReport& port) {
  std::string bytes;
  for (const Uart8250::SentByte& sent : port.sent) {
    bytes += static_cast<char>(sent.byte);
  }
  return bytes;
}

bool linesAre(const Uart8250::ControlChange& change, bool dtr, bool rts, bool out2) {
  return change.dataTerminalReady == dtr && change.requestToSend == rts && change.out2 == out2;
}

// Open: DTR alone, then DTR, RTS and OUT2; close: all three off after the last byte has left.
void checkOpenedPort(const sim::SerialPortReport& port) {
  const auto& changes = port.lineChanges;
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_TRUE(linesAre(changes[0], true, false, false));
  EXPECT_TRUE(linesAre(changes[1], true, true, true));
  EXPECT_TRUE(linesAre(changes[2], false, false, false));
  if (port.sent.empty()) {
    return;
  }
  EXPECT_GT(port.sent.front().at, changes[1].at);
  for (std::size_t i = 1; i < port.sent.size(); ++i) {
    const Nanoseconds gap = port.sent[i].at - port.sent[i - 1].at;
    EXPECT_GE(gap, byteTimeLeast) << "byte " << i;
    EXPECT_LE(gap, byteTimeMost) << "byte " << i;
  }
  EXPECT_GT(changes[2].at, port.sent.back().at);
}

void checkPeer(const PortExpectation& expected, const sim::SerialPortReport& port) {
  if (const auto* raw = std::get_if<sim::RawPeerEndState>(&port.peer)) {
    EXPECT_EQ(raw->received, expected.sent);
  }
  const auto* modem = std::get_if<sim::ModemEndState>(&port.peer);
  if (!expected.modem || modem == nullptr) {
    return;
  }
  EXPECT_EQ(modem->offHook, expected.modem->offHook);
  EXPECT_EQ(modem->speakerMode, expected.modem->speakerMode);
  EXPECT_EQ(modem->commandLines, expected.modem->commandLines);
}

void checkPorts(const EndToEndCase& c, const sim::Report& report) {
  const auto* serial = report.extensions.find<sim::SerialReport>();
  ASSERT_NE(serial, nullptr);
  for (std::size_t i = 0; i < c.ports.size(); ++i) {
    SCOPED_TRACE("COM" + std::to_string(i + 1));
    const PortExpectation& expected = c.ports[i];
    const std::optional<sim::SerialPortReport>& port = serial->ports[i];
    if (expected.use == PortUse::absent) {
      EXPECT_FALSE(port.has_value());
      continue;
    }
    ASSERT_TRUE(port.has_value());
    EXPECT_EQ(sentBytes(*port), expected.sent);
    if (expected.use == PortUse::untouched) {
      EXPECT_TRUE(port->lineChanges.empty());
    } else {
      checkOpenedPort(*port);
    }
    checkPeer(expected, *port);
  }
}

void checkTones(const EndToEndCase& c, const sim::Report& report) {
  const auto* speaker = report.extensions.find<sim::SpeakerReport>();
  ASSERT_NE(speaker, nullptr);
  EXPECT_FALSE(speaker->timeline.at("sounding_at_end").get<bool>());
  const sim::Json& tones = speaker->timeline.at("tones");
  if (c.tones == Tones::none) {
    EXPECT_TRUE(tones.empty()) << tones.dump();
    return;
  }
  ASSERT_GE(tones.size(), leastTonesHeard) << tones.dump();
  ASSERT_LE(tones.size(), exitToneCount) << tones.dump();
  for (std::size_t i = 0; i < tones.size(); ++i) {
    const sim::Json& tone = tones[i];
    EXPECT_EQ(tone.at("divisor").get<std::uint32_t>(), exitToneDivisors[i % 3]) << "tone " << i;
    const auto length = tone.at("length_ns").get<double>();
    const bool last = i + 1 == tones.size();
    EXPECT_LE(length, toneNs + 1000) << "tone " << i;
    if (!last) {
      EXPECT_GE(length, toneNs - 1000) << "tone " << i;
      const auto next = tones[i + 1].at("start_ns").get<double>();
      EXPECT_NEAR(next, tone.at("start_ns").get<double>() + length, 1000) << "tone " << i;
    }
  }
}

void checkFilesAndOutput(const EndToEndCase& c, const sim::Report& report) {
  const auto* files = report.extensions.find<sim::FilesReport>();
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->files, c.files);
  EXPECT_TRUE(matchesPattern(report.stdoutBytes, c.stdoutBytes))
      << "standard output: " << testing::PrintToString(report.stdoutBytes)
      << "\nexpected: " << testing::PrintToString(c.stdoutBytes);
  const auto* printer = report.extensions.find<sim::PrinterReport>();
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(printer->bytes, "");
}

class EndToEnd : public testing::TestWithParam<EndToEndCase> {};

}  // namespace

// A failing case names itself by its name, not by its bytes.
void PrintTo(const EndToEndCase& c, std::ostream* out) {
  *out << c.name;
}

namespace {

TEST_P(EndToEnd, ShowsSendsLogsAndSoundsWhatTheCaseSays) {
  const EndToEndCase& c = GetParam();
  const sim::Report report = sim::runScenario(sim::readScenario(c.scenario));

  EXPECT_FALSE(report.stopped);
  EXPECT_EQ(report.exitStatus, 0);
  EXPECT_GE(report.elapsed, c.elapsed.least * 1_ms);
  EXPECT_LE(report.elapsed, c.elapsed.most * 1_ms);
  EXPECT_TRUE(report.end.vectorsRestored()) << testing::PrintToString(report.end.vectorsChanged);
  EXPECT_TRUE(report.end.breakChecking);
  EXPECT_EQ(report.end.videoMode, 3);

  checkScreen(c, report.screen);
  checkPorts(c, report);
  checkFilesAndOutput(c, report);
  checkTones(c, report);
}

std::string caseName(const testing::TestParamInfo<EndToEndCase>& param) {
  return param.param.name;
}

// Cases named DISABLED_ wait for the program to be mended; CTest sees a suite's DISABLED_ only.
std::vector<EndToEndCase> casesWhere(bool disabled) {
  std::vector<EndToEndCase> chosen;
  for (const EndToEndCase& c : endToEndCases()) {
    if (c.name.starts_with("DISABLED_") == disabled) {
      chosen.push_back(c);
    }
  }
  return chosen;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EndToEnd, testing::ValuesIn(casesWhere(false)), caseName);
INSTANTIATE_TEST_SUITE_P(DISABLED_Scenarios, EndToEnd, testing::ValuesIn(casesWhere(true)),
                         caseName);

TEST(EndToEndPattern, MarksStandForHexDigitsAndLineText) {
  EXPECT_TRUE(matchesPattern("at 1000:0033\r\n", "at ####:####\r\n"));
  EXPECT_FALSE(matchesPattern("at 10x0:0033", "at ####:####"));
  EXPECT_TRUE(matchesPattern("A\r\nany text\r\nB", "A\r\n~\r\nB"));
  EXPECT_FALSE(matchesPattern("A\r\n\r\nB", "A\r\n~\r\nB"));
  EXPECT_FALSE(matchesPattern("A\r\none\r\ntwo\r\nB", "A\r\n~\r\nB"));
}

// The JSON form of the unattended run, as varno-sim prints it: glyphs as UTF-8, attributes as
// hexadecimal digits, the line's bytes with their times.
TEST(EndToEndJson, UnattendedRunReportsTheTitleInGreenAndTheCommandOnTheLine) {
  const sim::Json json = sim::reportJson(sim::runScenario(sim::readScenario(R"({"tail": "/Y /P1",
                                                              "com1": {"peer": "modem"}})")));
  const std::string titleRow = json["screen"]["rows"][1].get<std::string>();
  EXPECT_EQ(titleRow.substr(0, titleRow.find_last_not_of(' ') + 1),
            "VARNO - FAST and (optionally) QUIET! Modem off-hook utility. Version 0.95\u00DF");
  std::string titleGreen;
  for (int cell = 0; cell < 74; ++cell) {
    titleGreen += "02";
  }
  EXPECT_EQ(json["screen"]["attrs"][1].get<std::string>().substr(0, titleGreen.size()), titleGreen);
  EXPECT_EQ(json["com1"]["sent"], "ATM0H1\r");
  EXPECT_EQ(json["com1"]["sent_at_us"].size(), 7u);
  EXPECT_EQ(json["com1"]["modem"]["off_hook"], true);
  EXPECT_EQ(json["exit_status"], 0);
}

}  // namespace
}  // namespace varno::e2e
