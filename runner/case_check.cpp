/*
 * Reads an end-to-end case from JSON and compares the report of a finished run with it. readCase
 * fills an EndToEndCase; checkRun then passes one Mismatches collector through the checks of
 * screen, ports, files and tones, so that a run shows its differences together instead of stopping
 * at the first. Checks that index into the report test sizes or presence beforehand, and give up
 * only their own part when these are wrong.
 */
#include "runner/case_check.h"

#include <cstdio>

#include "platform/hw/cp437.h"
#include "runner/files_extension.h"
#include "runner/json_names.h"
#include "runner/printer_extension.h"
#include "runner/scenario_value.h"
#include "runner/serial_extension.h"
#include "runner/speaker_extension.h"
#include "runner/start_banner.h"

namespace varno::runner {

namespace {

constexpr int screenColumns = 80;
constexpr int screenRows = 25;
constexpr int lightGrey = 0x07;
// 2400 bit/s, ten bits a byte: 4166.7 us from one byte to the next when they go back to back.
constexpr Nanoseconds byteTimeLeast = 4166_us;
constexpr Nanoseconds byteTimeMost = 4167_us;
// The exit signal: 22 engine ticks of 2048 timer clocks (1.193182 MHz) a tone.
constexpr std::uint32_t exitToneDivisors[] = {1193, 596, 397};
// 1.193182e-3 is the timer's clocks per nanosecond, so an engine tick is about 1,716,419 ns and a
// tone of 22 ticks about 37.76 ms.
constexpr double engineTickNs = 2048 / 1.193182e-3;
constexpr double toneNs = 22 * engineTickNs;
constexpr double toneSlackNs = 1000;
// Five rounds of the three divisors.
constexpr std::size_t exitToneCount = 15;
// playTone runs at most two tones ahead of the speaker, and the end cuts off what is left.
constexpr std::size_t leastTonesHeard = exitToneCount - 2;

// Reading a case file.

// UTF-8 text of code page 437 glyphs, as report rows show them, back to its bytes.
std::string glyphBytes(const ScenarioValue& value) {
  const std::string text = value.text();
  std::string bytes;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the lead byte's share of the code point. For the bytes E2 96 88 the length is
    // 3 and the mask 0x0F: point goes from 2 to 0x96 to 0x2588, the full block, which the search
    // below turns into byte 0xDB.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length && at + i < text.size(); ++i) {
      point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    at += length;
    // Below 0x80 the code point is taken as the byte itself, so CR and LF pass through unchanged
    // and the search needs only the upper half of the code page.
    if (point < 0x80) {
      bytes.push_back(static_cast<char>(point));
      continue;
    }
    bool found = false;
    for (int code = 0x80; code < 0x100 && !found; ++code) {
      if (cp437CodePoint(static_cast<std::uint8_t>(code)) == point) {
        bytes.push_back(static_cast<char>(code));
        found = true;
      }
    }
    if (!found) {
      value.fail("a character that code page 437 does not have");
    }
  }
  return bytes;
}

// A missing member means light grey. anyColour is -1, a value no attribute byte has.
int readColour(const std::optional<ScenarioValue>& value) {
  if (!value) {
    return lightGrey;
  }
  if (value->json().is_string() && value->text() == "any") {
    return anyColour;
  }
  return static_cast<int>(value->integer(0xFF));
}

ExpectedLine readLine(const ScenarioValue& value) {
  value.expectObject({"row", "text", "colour", "rest"});
  ExpectedLine line;
  line.row = static_cast<int>(value.requiredMember("row").integer(screenRows));
  // An unset text differs from an empty one: expectedRow takes an unset text from the actual row,
  // while an empty one asks for a blank row.
  if (const auto text = value.member("text")) {
    line.text = glyphBytes(*text);
  }
  line.colour = readColour(value.member("colour"));
  line.rest = readColour(value.member("rest"));
  return line;
}

// Without the member the defaults stand: an absent port that sent nothing. The word "absent" needs
// no assignment for the same reason, and any unknown word fails.
ExpectedPort readPort(const std::optional<ScenarioValue>& value) {
  ExpectedPort port;
  if (!value) {
    return port;
  }
  value->expectObject({"use", "sent", "modem"});
  const ScenarioValue use = value->requiredMember("use");
  const std::string useText = use.text();
  if (useText == "untouched") {
    port.use = PortUse::untouched;
  } else if (useText == "opened") {
    port.use = PortUse::opened;
  } else if (useText != "absent") {
    use.fail(R"(expected "absent", "untouched" or "opened")");
  }
  if (const auto sent = value->member("sent")) {
    port.sent = sent->bytes();
  }
  if (const auto modem = value->member("modem")) {
    modem->expectObject({"off_hook", "speaker_mode", "command_lines"});
    ExpectedModem end;
    end.offHook = modem->requiredMember("off_hook").boolean();
    end.speakerMode = static_cast<int>(modem->requiredMember("speaker_mode").integer(3));
    for (const ScenarioValue& line : modem->requiredMember("command_lines").elements()) {
      end.commandLines.push_back(line.bytes());
    }
    port.modem = end;
  }
  return port;
}

// The members of a case's expectation: the ports' among the rest.
std::vector<std::string_view> expectationMembers() {
  // The port names come from the same list that readExpectation indexes, so the names allowed and
  // the names read stay in step.
  std::vector<std::string_view> names{"screen", "cursor"};
  names.insert(names.end(), portMembers().begin(), portMembers().end());
  names.insert(names.end(), {"files", "stdout", "tones", "elapsed_ms", "start_banner"});
  return names;
}

// The screen, the cursor and the elapsed time must be given. Ports, files, stdout and tones may be
// left out, but their defaults are still checked: absent ports, no files on C:, nothing on
// standard output and no tones.
void readExpectation(const ScenarioValue& value, EndToEndCase& c) {
  value.expectObject(expectationMembers());
  for (const ScenarioValue& line : value.requiredMember("screen").elements()) {
    c.screen.push_back(readLine(line));
  }
  const ScenarioValue cursor = value.requiredMember("cursor");
  cursor.expectObject({"row", "column"});
  c.cursorRow = static_cast<int>(cursor.requiredMember("row").integer(screenRows));
  c.cursorColumn = static_cast<int>(cursor.requiredMember("column").integer(screenColumns));
  for (std::size_t port = 0; port < c.ports.size(); ++port) {
    c.ports[port] = readPort(value.member(portMembers()[port]));
  }
  if (const auto files = value.member("files")) {
    for (const auto& [name, bytes] : files->members()) {
      c.files[name] = bytes.bytes();
    }
  }
  if (const auto out = value.member("stdout")) {
    c.stdoutBytes = out->bytes();
  }
  if (const auto tones = value.member("tones")) {
    const std::string text = tones->text();
    if (text == "exit_signal") {
      c.tones = ExpectedTones::exitSignal;
    } else if (text != "none") {
      tones->fail(R"(expected "none" or "exit_signal")");
    }
  }
  const ScenarioValue elapsed = value.requiredMember("elapsed_ms");
  elapsed.expectObject({"least", "most"});
  c.leastMs = elapsed.requiredMember("least").integer();
  c.mostMs = elapsed.requiredMember("most").integer();
  // Comes last, when the other members of the case are already filled in.
  expectStartBanner(value, c);
}

// Checking a run.

class Mismatches {
 public:
  // Both values must have one type T, hence the casts at some callers, and that type picks the
  // overload of shown. A cursor in row 24 instead of 25 gives "cursor row: 24, expected 25".
  template <typename T>
  void same(const std::string& what, const T& actual, const T& expected) {
    if (!(actual == expected)) {
      lines.push_back(what + ": " + shown(actual) + ", expected " + shown(expected));
    }
  }
  void that(bool holds, const std::string& what) {
    if (!holds) {
      lines.push_back(what);
    }
  }

  std::vector<std::string> lines;

 private:
  // Report texts are raw bytes, and dump throws on a string that is not UTF-8, so they are
  // converted first.
  static std::string shown(const std::string& text) { return Json(bytesToCodePoints(text)).dump(); }
  static std::string shown(bool value) { return value ? "true" : "false"; }
  template <typename T>
  static std::string shown(const T& value) {
    return std::to_string(value);
  }
  static std::string shown(const std::vector<std::string>& values) {
    Json json = Json::array();
    for (const std::string& value : values) {
      json.push_back(bytesToCodePoints(value));
    }
    return json.dump();
  }
  static std::string shown(const std::map<std::string, std::string>& files) {
    Json json = Json::object();
    for (const auto& [name, bytes] : files) {
      json[name] = bytesToCodePoints(bytes);
    }
    return json.dump();
  }
};

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

std::string hexAttributes(std::string_view attributes) {
  std::string hex;
  for (const char a : attributes) {
    // Room for two digits and the closing null. Without the cast below, where char is signed,
    // attribute 0x87 would widen to FFFFFF87 and be cut to "FF".
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(a));
    hex += digits;
  }
  return hex;
}

// A null result means the case does not list the row, which must then be blank. Of two entries for
// the same row the first counts.
const ExpectedLine* expectedLine(const EndToEndCase& c, int row) {
  for (const ExpectedLine& line : c.screen) {
    if (line.row == row) {
      return &line;
    }
  }
  return nullptr;
}

// The row as the case expects it, with the cells the case leaves open taken from `actual`.
std::pair<std::string, std::string> expectedRow(const ExpectedLine* line, const std::string& actual,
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
      // A mark over an actual "B" becomes "B", so the row matches; over a lower-case "b" it stays
      // a mark and the row differs.
      text[i] = wanted == hexDigitMark && isHexDigit(actual[i]) ? actual[i] : wanted;
    }
    coloured = line->text->size();
  } else if (actual.find_first_not_of(' ') != std::string::npos) {
    text = actual;  // any text, so long as there is some
    coloured = actual.find_last_not_of(' ') + 1;
  }
  // With the text "AB", colour 0x0F and rest 0x07, cells 0 and 1 expect 0x0F and the other 78
  // expect 0x07. An open colour copies the actual attribute, so that cell cannot differ.
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    const int colour = i < coloured ? line->colour : line->rest;
    attributes[i] = colour == anyColour ? actualAttributes[i] : static_cast<char>(colour);
  }
  return {text, attributes};
}

void checkScreen(const EndToEndCase& c, const ScreenReport& screen, Mismatches& m) {
  // The loop below indexes 25 rows of both lists, so both sizes must be right before it starts.
  if (screen.characters.size() != screenRows || screen.attributes.size() != screenRows) {
    m.that(false, "the screen has " + std::to_string(screen.characters.size()) + " rows");
    return;
  }
  for (int row = 1; row <= screenRows; ++row) {
    const std::string& actual = screen.characters[static_cast<std::size_t>(row - 1)];
    const std::string& actualAttributes = screen.attributes[static_cast<std::size_t>(row - 1)];
    // expectedRow reads 80 cells of the actual row, so a row of another width is reported and
    // passed over while the others are still checked.
    if (actual.size() != screenColumns || actualAttributes.size() != screenColumns) {
      m.that(false, "row " + std::to_string(row) + " is not 80 columns wide");
      continue;
    }
    // Text and attributes are compared apart: the right text in a wrong colour gives one line,
    // about the attributes.
    const auto [text, attributes] = expectedRow(expectedLine(c, row), actual, actualAttributes);
    m.same("row " + std::to_string(row), actual, text);
    m.same("row " + std::to_string(row) + " attributes", hexAttributes(actualAttributes),
           hexAttributes(attributes));
  }
  m.same("cursor row", screen.cursor.row, c.cursorRow);
  m.same("cursor column", screen.cursor.column, c.cursorColumn);
  m.that(screen.cursor.visible, "the cursor is hidden");
}

// Drops the times so that the bytes compare as one string; checkOpenedPort looks at the times.
std::string sentBytes(const SerialPortReport& port) {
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
void checkOpenedPort(const std::string& name, const SerialPortReport& port, Mismatches& m) {
  const auto& changes = port.lineChanges;
  // The checks below read changes 0 to 2, so any other count is reported on its own.
  if (changes.size() != 3) {
    m.same(name + " line changes", changes.size(), std::size_t{3});
    return;
  }
  m.that(linesAre(changes[0], true, false, false), name + ": the open raises DTR alone first");
  m.that(linesAre(changes[1], true, true, true), name + ": then DTR, RTS and OUT2");
  m.that(linesAre(changes[2], false, false, false), name + ": the close drops them all");
  // A port may open and close without sending; front and back below need at least one byte.
  if (port.sent.empty()) {
    return;
  }
  m.that(port.sent.front().at > changes[1].at, name + ": a byte left before the port was open");
  // Each gap is tested, so a single pause between two bytes is a difference: 4,166,667 ns passes,
  // 4,168,000 ns does not.
  for (std::size_t i = 1; i < port.sent.size(); ++i) {
    const Nanoseconds gap = port.sent[i].at - port.sent[i - 1].at;
    m.that(gap >= byteTimeLeast && gap <= byteTimeMost, name + ": byte " + std::to_string(i) +
                                                            " left " + std::to_string(gap) +
                                                            " ns after the one before");
  }
  m.that(changes[2].at > port.sent.back().at, name + ": the close came before the last byte left");
}

void checkPeer(const std::string& name, const ExpectedPort& expected, const SerialPortReport& port,
               Mismatches& m) {
  // The case's sent bytes serve twice: checkPorts compares them with what left the port, and this
  // with what reached a raw peer, so a loss on the way shows here.
  if (const auto* raw = std::get_if<RawPeerEndState>(&port.peer)) {
    m.same(name + " bytes the peer received", raw->received, expected.sent);
  }
  const auto* modem = std::get_if<ModemEndState>(&port.peer);
  if (!expected.modem || modem == nullptr) {
    return;
  }
  m.same(name + " modem off hook", modem->offHook, expected.modem->offHook);
  m.same(name + " modem speaker mode", static_cast<int>(modem->speakerMode),
         expected.modem->speakerMode);
  m.same(name + " modem command lines", modem->commandLines, expected.modem->commandLines);
}

void checkPorts(const EndToEndCase& c, const Report& report, Mismatches& m) {
  const auto* serial = report.extensions.find<SerialReport>();
  if (serial == nullptr) {
    m.that(false, "the report has no serial ports");
    return;
  }
  for (std::size_t i = 0; i < c.ports.size(); ++i) {
    const std::string name = comName(static_cast<int>(i + 1));
    const ExpectedPort& expected = c.ports[i];
    const std::optional<SerialPortReport>& port = serial->ports[i];
    // Settles presence and goes on to the next port. If the case and the report agree that there
    // is none, no line is added; below this point the port can be dereferenced.
    if (expected.use == PortUse::absent || !port) {
      m.same(name + " present", port.has_value(), expected.use != PortUse::absent);
      continue;
    }
    // Compared for untouched ports too, which are expected to have sent nothing unless the case
    // says otherwise.
    m.same(name + " bytes sent", sentBytes(*port), expected.sent);
    if (expected.use == PortUse::untouched) {
      m.that(port->lineChanges.empty(), name + ": the lines changed on a port never opened");
    } else {
      checkOpenedPort(name, *port, m);
    }
    checkPeer(name, expected, *port, m);
  }
}

void checkTones(const EndToEndCase& c, const Report& report, Mismatches& m) {
  const auto* speaker = report.extensions.find<SpeakerReport>();
  if (speaker == nullptr) {
    m.that(false, "the report has no speaker");
    return;
  }
  // Asked whichever tones the case expects: an exit signal, too, must have fallen silent by the
  // end.
  m.that(!speaker->soundingAtEnd, "the speaker sounds at the end");
  const std::vector<report::SpeakerTone>& tones = speaker->tones;
  if (c.tones == ExpectedTones::none) {
    m.that(tones.empty(), "tones were heard: " + speakerJson(*speaker).at("tones").dump());
    return;
  }
  // 13, 14 or 15 tones go on to the closer checks. Any other count is reported with the whole
  // list, and no single tone is looked at.
  if (tones.size() < leastTonesHeard || tones.size() > exitToneCount) {
    m.that(false, std::to_string(tones.size()) +
                      " tones of the exit signal: " + speakerJson(*speaker).at("tones").dump());
    return;
  }
  for (std::size_t i = 0; i < tones.size(); ++i) {
    const report::SpeakerTone& tone = tones[i];
    const std::string name = "tone " + std::to_string(i);
    // The divisors repeat every three tones: for tone 4, 4 % 3 is 1, so 596 is expected, about
    // 2002 Hz.
    m.same(name + " divisor", tone.divisor, std::uint32_t{exitToneDivisors[i % 3]});
    const auto length = static_cast<double>(tone.length);
    m.that(length <= toneNs + toneSlackNs, name + " lasts too long");
    // The last tone has only the upper limit, since the end of the run may have cut it off and
    // nothing follows it.
    if (i + 1 < tones.size()) {
      m.that(length >= toneNs - toneSlackNs, name + " is cut short");
      const auto next = static_cast<double>(tones[i + 1].start);
      const double gap = next - (static_cast<double>(tone.start) + length);
      // When only the divisor changes, tonesOf starts the next tone where the last one ended, a
      // gap of 0. Up to a microsecond of gap or overlap passes.
      m.that(gap <= toneSlackNs && gap >= -toneSlackNs, name + " is not followed at once");
    }
  }
}

void checkFilesAndOutput(const EndToEndCase& c, const Report& report, Mismatches& m) {
  if (const auto* files = report.extensions.find<FilesReport>()) {
    // The whole map is compared, so an extra or a missing file is a difference just as changed
    // bytes are.
    m.same("files on C:", files->files, c.files);
  } else {
    m.that(false, "the report has no files");
  }
  // Only matchesPattern knows the marks, so it decides; same then words the line, showing the
  // pattern as the case has it.
  if (!matchesPattern(report.stdoutBytes, c.stdoutBytes)) {
    m.same("standard output", report.stdoutBytes, c.stdoutBytes);
  }
  if (const auto* printer = report.extensions.find<PrinterReport>()) {
    // A case has no member for the printer, so any byte sent there is a difference.
    m.same("printer bytes", printer->bytes, std::string());
  } else {
    m.that(false, "the report has no printer");
  }
}

}  // namespace

EndToEndCase readCase(std::string_view text) {
  const Json json = parseScenarioJson(text);
  const ScenarioValue value(json, "");
  value.expectObject({"name", "scenario", "expect"});
  EndToEndCase c;
  c.name = value.requiredMember("name").text();
  // Turned back into JSON text, which checkCaseText later hands to readScenario; the scenario's
  // own members are not looked at here.
  c.scenario = value.requiredMember("scenario").json().dump();
  readExpectation(value.requiredMember("expect"), c);
  return c;
}

// Matches the whole text, not just its beginning: when the pattern is used up, the text must be
// too. A plain character or a digit mark takes one character from both, and the function calls
// itself on what remains.
bool matchesPattern(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) {
    return text.empty();
  }
  if (pattern.front() == lineTextMark) {
    // Tries the shortest stretch first. For "v12\r\n" against "v~\r\n", taking "1" leaves "2\r\n",
    // which does not fit; taking "12" leaves "\r\n", which does. A line end stops the search, so
    // the mark cannot run into the next line. On empty text the loop does not start and the match
    // fails.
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

// The checks run whatever the earlier ones found, and their order is the order of the lines
// returned.
std::vector<std::string> checkRun(const EndToEndCase& c, const Report& report) {
  Mismatches m;
  m.that(!report.stopped, "the run was stopped by its time limit");
  // A run without an exit status counts as -1, so it differs from the 0 that is expected.
  m.same("exit status", report.exitStatus.value_or(-1), 0);
  // Both limits belong to the allowed range.
  m.that(report.elapsed >= c.leastMs * 1_ms && report.elapsed <= c.mostMs * 1_ms,
         "the run ended at " + std::to_string(report.elapsed / 1_ms) + " ms, expected " +
             std::to_string(c.leastMs) + " to " + std::to_string(c.mostMs));
  m.that(report.end.vectorsRestored(), "interrupt vectors left changed");
  m.that(report.end.breakChecking, "Ctrl+Break checking left off");
  // Mode 3 is the 80-column colour text mode, which matches the 80 by 25 cells that checkScreen
  // expects.
  m.same("video mode at the end", static_cast<int>(report.end.videoMode), 3);
  checkScreen(c, report.screen, m);
  checkPorts(c, report, m);
  checkFilesAndOutput(c, report, m);
  checkTones(c, report, m);
  return m.lines;
}

}  // namespace varno::runner
