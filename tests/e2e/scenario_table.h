#pragma once
// The utility end to end: one table of scenarios with what a person at the screen, the modem
// on the line, the log file and the speaker must see of each run. The end-to-end test checks
// every case; the end-to-end benchmark runs the whole table.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varno::e2e {

inline constexpr int green = 0x02;
inline constexpr int red = 0x04;
inline constexpr int lightGrey = 0x07;
// Text the fatal error report writes through DOS, which knows nothing of the console's colours.
inline constexpr int anyColour = -1;

// In expected texts '#' stands for one upper-case hexadecimal digit (the error location of a
// fatal report); in expected standard output '~' stands for one or more bytes of a line.
inline constexpr char hexDigitMark = '#';
inline constexpr char lineTextMark = '~';

struct ScreenLine {
  int row = 1;  // from 1
  // The row's text from column 1, trailing blanks that carry a colour included; none: any
  // non-blank text (the second banner line, whose wording is the program's own).
  std::optional<std::string> text{};
  int colour = lightGrey;  // attribute of the text's cells
  int rest = lightGrey;    // attribute of the cells after it
};

enum class PortUse {
  absent,     // the scenario has no such port
  untouched,  // there, but never opened: no byte, no line change
  opened,     // opened: DTR, then DTR RTS OUT2, then all off at the end
};

struct ModemEnd {
  bool offHook = false;
  int speakerMode = 1;
  std::vector<std::string> commandLines{};  // as typed after AT
};

struct PortExpectation {
  PortUse use = PortUse::absent;
  std::string sent{};               // every byte on the line, in order
  std::optional<ModemEnd> modem{};  // the built-in modem's state at the end, when it matters
};

enum class Tones {
  none,
  exitSignal,  // 1000, 2000, 3000 Hz five times over, cut off by the end of the run
};

struct Milliseconds {
  std::uint64_t least = 0;
  std::uint64_t most = 0;
};

struct Cursor {
  int row = 1;  // from 1
  int column = 1;
};

struct EndToEndCase {
  std::string name{};
  std::string scenario{};            // JSON, docs/scenario.md
  std::vector<ScreenLine> screen{};  // every row not listed is blank, light grey
  Cursor cursor{};                   // where the cursor is left, shown again
  std::array<PortExpectation, 2> ports{};
  std::map<std::string, std::string> files{};  // every file on C: after the run
  std::string stdoutBytes{};                   // redirected standard output
  Tones tones = Tones::none;
  Milliseconds elapsed{};  // machine time at the end
};

namespace table {

inline const std::string title =
    "VARNO - FAST and (optionally) QUIET! Modem off-hook utility. Version 0.95\xE1";
inline const std::string confirmQuestion = "Take the modem off-hook? [Y,n] ";
inline const std::string portQuestion = "Which Port? [1,2 or <ENTER> to abort] ";
inline const std::string logText = " - VARNO returned an exit code of";
// A fatal report's location clause after the message, with the address left open.
inline const std::string locationClause =
    " in line No line number in module VARNO    at address ####:####";

inline ScreenLine line(int row, std::string text, int colour = lightGrey, int rest = lightGrey) {
  return ScreenLine{row, std::move(text), colour, rest};
}

inline std::string exitCode(int number) {
  return "Exit code: " + std::to_string(number) + " ";
}

// The start screen, then `lines`.
inline std::vector<ScreenLine> screen(std::vector<ScreenLine> lines) {
  std::vector<ScreenLine> all{line(2, title, green), ScreenLine{3, std::nullopt, green}};
  all.insert(all.end(), lines.begin(), lines.end());
  return all;
}

inline PortExpectation untouched() {
  return PortExpectation{PortUse::untouched, "", {}};
}
inline PortExpectation opened(std::string sent, std::optional<ModemEnd> modem = std::nullopt) {
  return PortExpectation{PortUse::opened, std::move(sent), std::move(modem)};
}
inline const std::string offHookCommand = "ATM0H1\r";
inline const std::string onHookCommand = "ATM0H0\r";
inline ModemEnd modemOffHook() {
  return ModemEnd{true, 0, {"M0H1"}};
}
inline ModemEnd modemOnHook() {
  return ModemEnd{false, 0, {"M0H0"}};
}
inline ModemEnd modemIdle() {
  return ModemEnd{false, 1, {}};
}

// The built-in modem echoes the command and answers CR LF "OK" CR LF: with its line feeds
// taken out, the echo, a blank row and "OK" from `row` on.
inline std::vector<ScreenLine> modemReply(int row) {
  return {line(row, "ATM0H1"), line(row + 2, "OK")};
}

inline std::vector<ScreenLine> join(std::vector<std::vector<ScreenLine>> parts) {
  std::vector<ScreenLine> all;
  for (auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// The 10-second prompts expire on the 182nd clock tick after they start: 9.94 to 10.0 s.
inline Milliseconds afterPromptTimeout(std::uint64_t startMs) {
  return {startMs + 9940, startMs + 10010};
}
// The reply display: 18 ticks (0.93 to 0.99 s) from the send, which follows the open.
inline Milliseconds afterReplyDisplay(std::uint64_t portChosenMs) {
  return {portChosenMs + 934, portChosenMs + 1100};
}
inline Milliseconds soon(std::uint64_t ms) {
  return {ms, ms + 10};
}

inline std::vector<EndToEndCase> makeCases() {
  std::vector<EndToEndCase> cases;
  const auto add = [&cases](EndToEndCase c) { cases.push_back(std::move(c)); };
  const std::string announceCom1 = "Setting modem on COM1 off-hook.";
  const std::string announceCom2 = "Setting modem on COM2 off-hook.";

  // The full interactive run, and its variants at the two questions.
  add({.name = "InteractiveRunWithEnterAnd1",
       .scenario = R"json({"keys": [{"at_ms": 500, "key": "Enter"}, {"at_ms": 1500, "key": "1"}],
                           "com1": {"peer": "modem"}})json",
       .screen = screen(join({{line(5, confirmQuestion + "Yes", green),
                               line(7, portQuestion + "1", green), line(9, announceCom1, red)},
                              modemReply(11),
                              {line(15, exitCode(0), green)}})),
       .cursor = {16, 1},
       .ports = {opened(offHookCommand, modemOffHook())},
       .elapsed = afterReplyDisplay(1500)});
  add({.name = "InteractiveRunWithLowerCaseYAnd2",
       .scenario = R"json({"keys": [{"at_ms": 500, "key": "y"}, {"at_ms": 1500, "key": "2"}],
                           "com1": {"peer": "modem"}, "com2": {"peer": "modem"}})json",
       .screen = screen(join({{line(5, confirmQuestion + "Yes", green),
                               line(7, portQuestion + "2", green), line(9, announceCom2, red)},
                              modemReply(11),
                              {line(15, exitCode(0), green)}})),
       .cursor = {16, 1},
       .ports = {untouched(), opened(offHookCommand, modemOffHook())},
       .elapsed = afterReplyDisplay(1500)});
  add({.name = "UnattendedOffHook",
       .scenario = R"json({"tail": "/Y /P1", "com1": {"peer": "modem"}})json",
       .screen = screen(
           join({{line(5, announceCom1, red)}, modemReply(7), {line(11, exitCode(0), green)}})),
       .cursor = {12, 1},
       .ports = {opened(offHookCommand, modemOffHook())},
       .elapsed = afterReplyDisplay(0)});
  add({.name = "AssumeYesAsksOnlyForThePort",
       .scenario = R"json({"tail": "/Y", "keys": [{"at_ms": 500, "key": "1"}],
                           "com1": {"peer": "modem"}})json",
       .screen = screen(join({{line(5, portQuestion + "1", green), line(7, announceCom1, red)},
                              modemReply(9),
                              {line(13, exitCode(0), green)}})),
       .cursor = {14, 1},
       .ports = {opened(offHookCommand, modemOffHook())},
       .elapsed = afterReplyDisplay(500)});
  add({.name = "PortGivenAsksOnlyForConfirmationOnCom2",
       .scenario = R"json({"tail": "/P2", "keys": [{"at_ms": 500, "key": "Y"}],
                           "com2": {"peer": "modem"}})json",
       .screen = screen(join({{line(5, confirmQuestion + "Yes", green), line(7, announceCom2, red)},
                              modemReply(9),
                              {line(13, exitCode(0), green)}})),
       .cursor = {14, 1},
       .ports = {PortExpectation{}, opened(offHookCommand, modemOffHook())},
       .elapsed = afterReplyDisplay(500)});
  add({.name = "ExitAfterSendShowsNoReply",
       .scenario = R"json({"tail": "/Y /P1 /E", "com1": {"peer": "modem"}})json",
       .screen = screen({line(5, announceCom1, red), line(8, exitCode(0), green)}),
       .cursor = {9, 1},
       .ports = {opened(offHookCommand, modemOffHook())},
       // Seven bytes at 2400 bit/s take 29 ms, and they all leave before DTR drops.
       .elapsed = {29, 150}});
  add({.name = "OnHook",
       .scenario = R"json({"tail": "/Y /P1 /H", "com1": {"peer": "modem"}})json",
       .screen = screen({line(5, "Setting modem on COM1 on-hook.", red), line(7, "ATM0H0"),
                         line(9, "OK"), line(11, exitCode(0), green)}),
       .cursor = {12, 1},
       .ports = {opened(onHookCommand, modemOnHook())},
       .elapsed = afterReplyDisplay(0)});

  add({.name = "OnHookAsksTheSameQuestion",
       .scenario =
           R"json({"tail": "/H", "keys": [{"at_ms": 500, "key": "Enter"}, {"at_ms": 1500, "key": "1"}],
                           "com1": {"peer": "modem"}})json",
       .screen =
           screen({line(5, confirmQuestion + "Yes", green), line(7, portQuestion + "1", green),
                   line(9, "Setting modem on COM1 on-hook.", red), line(11, "ATM0H0"),
                   line(13, "OK"), line(15, exitCode(0), green)}),
       .cursor = {16, 1},
       .ports = {opened(onHookCommand, modemOnHook())},
       .elapsed = afterReplyDisplay(1500)});
  add({.name = "LongSwitchWordsActByTheirFirstTwoCharacters",
       .scenario = R"json({"tail": "/yes /p12 /help /exit", "com2": {"peer": "modem"}})json",
       .screen =
           screen({line(5, "Setting modem on COM2 on-hook.", red), line(8, exitCode(0), green)}),
       .cursor = {9, 1},
       .ports = {PortExpectation{}, opened(onHookCommand, modemOnHook())},
       .elapsed = {29, 150}});
  add({.name = "OnlyTheFirstTenWordsCount",
       .scenario =
           R"json({"tail": "1\t2 3 4 5 6 7 8 9\t/P1 /Y", "keys": [{"at_ms": 500, "key": "Enter"}],
                           "com1": {"peer": "modem"}})json",
       .screen = screen(join({{line(5, confirmQuestion + "Yes", green), line(7, announceCom1, red)},
                              modemReply(9),
                              {line(13, exitCode(0), green)}})),
       .cursor = {14, 1},
       .ports = {opened(offHookCommand, modemOffHook())},
       .elapsed = afterReplyDisplay(500)});
  add({.name = "UnattendedRunWithSound",
       .scenario = R"json({"tail": "/Y /P1 /S", "com1": {"peer": "modem"}})json",
       .screen = screen(
           join({{line(5, announceCom1, red)}, modemReply(7), {line(11, exitCode(0), green)}})),
       .cursor = {12, 1},
       .ports = {opened(offHookCommand, modemOffHook())},
       .tones = Tones::exitSignal,
       .elapsed = {934 + 489, 1100 + 600}});
  add({.name = "RedirectedOutputGetsTheScreenBytes",
       .scenario = R"json({"tail": "/Y /P1", "stdout_redirected": true,
                           "com1": {"peer": "modem"}})json",
       .screen = {},
       .cursor = {2, 1},
       .ports = {opened(offHookCommand, modemOffHook())},
       .stdoutBytes = title + "\r\n~\r\n\r\n" + announceCom1 +
                      "\r\n\r\nATM0H1\r\n\r\nOK\r\n\r\nExit code: 0 \r\n",
       .elapsed = afterReplyDisplay(0)});
  add({.name = "RedirectedOutputOfAnInteractiveRun",
       .scenario = R"json({"keys": [{"at_ms": 500, "key": "y"}, {"at_ms": 1500, "key": "1"}],
                           "stdout_redirected": true, "com1": {"peer": "modem"}})json",
       .screen = {},
       .cursor = {2, 1},
       .ports = {opened(offHookCommand, modemOffHook())},
       .stdoutBytes = title + "\r\n~\r\n\r\n" + confirmQuestion + "Yes\r\n\r\n" + portQuestion +
                      "1\r\n\r\n" + announceCom1 +
                      "\r\n\r\nATM0H1\r\n\r\nOK\r\n\r\nExit code: 0 \r\n",
       .elapsed = afterReplyDisplay(1500)});
  add({.name = "OldDosEndsBeforeTheStartScreen",
       .scenario = R"json({"dos_version": "2.00", "stdout_redirected": true})json",
       .screen = {},
       .cursor = {1, 1},
       .stdoutBytes = "\r\nRequires DOS 2.10 or later\r\n",
       .elapsed = soon(0)});

  // The time-outs, Enter, N and keys that mean nothing.
  add({.name = "ConfirmationTimesOut",
       .scenario = R"json({"com1": {"peer": "modem"}})json",
       .screen = screen({line(5, confirmQuestion + "No!", green), line(7, "Aborted!", red),
                         line(9, exitCode(0), green)}),
       .cursor = {10, 1},
       .ports = {untouched()},
       .elapsed = afterPromptTimeout(0)});
  add({.name = "PortQuestionTimesOut",
       .scenario = R"json({"tail": "/Y", "com1": {"peer": "modem"}})json",
       .screen = screen({line(5, portQuestion + "None!", green), line(7, "Aborted!", red),
                         line(9, exitCode(0), green)}),
       .cursor = {10, 1},
       .ports = {untouched()},
       .elapsed = afterPromptTimeout(0)});
  add({.name = "PortQuestionHasTenSecondsOfItsOwn",
       .scenario = R"json({"keys": [{"at_ms": 3000, "key": "Enter"}],
                           "com1": {"peer": "modem"}})json",
       .screen =
           screen({line(5, confirmQuestion + "Yes", green), line(7, portQuestion + "None!", green),
                   line(9, "Aborted!", red), line(11, exitCode(0), green)}),
       .cursor = {12, 1},
       .ports = {untouched()},
       .elapsed = afterPromptTimeout(3000)});
  add({.name = "EnterAtBothQuestions",
       .scenario =
           R"json({"keys": [{"at_ms": 500, "key": "Enter"}, {"at_ms": 1500, "key": "Enter"}],
                           "com1": {"peer": "modem"}})json",
       .screen =
           screen({line(5, confirmQuestion + "Yes", green), line(7, portQuestion + "None!", green),
                   line(9, "Aborted!", red), line(11, exitCode(0), green)}),
       .cursor = {12, 1},
       .ports = {untouched()},
       .elapsed = soon(1500)});
  add({.name = "LowerCaseNRefuses",
       .scenario = R"json({"keys": [{"at_ms": 500, "key": "n"}], "com1": {"peer": "modem"}})json",
       .screen = screen({line(5, confirmQuestion + "No!", green), line(7, "Aborted!", red),
                         line(9, exitCode(0), green)}),
       .cursor = {10, 1},
       .ports = {untouched()},
       .elapsed = soon(500)});
  add({.name = "KeysWithoutMeaningAreIgnored",
       .scenario = R"json({"keys": [{"at_ms": 300, "key": "x"}, {"at_ms": 400, "key": "F10"},
                                    {"at_ms": 500, "key": "Ctrl+Break"}, {"at_ms": 600, "key": "Enter"},
                                    {"at_ms": 900, "key": "3"}, {"at_ms": 1000, "key": "F1"},
                                    {"at_ms": 1100, "key": "Esc"}, {"at_ms": 1200, "key": "2"}],
                           "com2": {"peer": "modem"}})json",
       .screen = screen(join({{line(5, confirmQuestion + "Yes", green),
                               line(7, portQuestion + "2", green), line(9, announceCom2, red)},
                              modemReply(11),
                              {line(15, exitCode(0), green)}})),
       .cursor = {16, 1},
       .ports = {PortExpectation{}, opened(offHookCommand, modemOffHook())},
       .elapsed = afterReplyDisplay(1200)});
  // On a CGA the start screen takes milliseconds (every character waits for a retrace), so
  // both keys are typed before either question is shown; they answer both at once.
  add({.name = "KeysTypedBeforeTheQuestionsAnswerThemAtOnce",
       .scenario = R"json({"video": {"adapter": "cga", "mode": 3},
                           "keys": [{"at_ms": 0, "key": "y"}, {"at_ms": 0, "key": "1"}],
                           "com1": {"peer": "modem"}})json",
       .screen = screen(join({{line(5, confirmQuestion + "Yes", green),
                               line(7, portQuestion + "1", green), line(9, announceCom1, red)},
                              modemReply(11),
                              {line(15, exitCode(0), green)}})),
       .cursor = {16, 1},
       .ports = {opened(offHookCommand, modemOffHook())},
       .elapsed = afterReplyDisplay(0)});
  // Ctrl+Num Lock holds the run; the timer goes on counting, and the routine that came due
  // runs as soon as a key resumes the run.
  add({.name = "PauseOutlastingTheTimeOutEndsInNo",
       .scenario = R"json({"keys": [{"at_ms": 1000, "key": "Ctrl+NumLock"},
                                    {"at_ms": 12000, "key": "Enter"}],
                           "com1": {"peer": "modem"}})json",
       .screen = screen({line(5, confirmQuestion + "No!", green), line(7, "Aborted!", red),
                         line(9, exitCode(0), green)}),
       .cursor = {10, 1},
       .ports = {untouched()},
       .elapsed = soon(12000)});

  // Redirected standard input answers byte by byte; its end ends the run.
  add({.name = "RedirectedLineEndIsYesThenAbortsThePort",
       .scenario = R"json({"stdin": "\r\n\r", "com1": {"peer": "modem"}})json",
       .screen =
           screen({line(5, confirmQuestion + "Yes", green), line(7, portQuestion + "None!", green),
                   line(9, "Aborted!", red), line(11, exitCode(0), green)}),
       .cursor = {12, 1},
       .ports = {untouched()},
       .elapsed = soon(0)});
  add({.name = "RedirectedInputAnswersBoth",
       .scenario = R"json({"stdin": "Y2", "com2": {"peer": "modem"}})json",
       .screen = screen(join({{line(5, confirmQuestion + "Yes", green),
                               line(7, portQuestion + "2", green), line(9, announceCom2, red)},
                              modemReply(11),
                              {line(15, exitCode(0), green)}})),
       .cursor = {16, 1},
       .ports = {PortExpectation{}, opened(offHookCommand, modemOffHook())},
       .elapsed = afterReplyDisplay(0)});
  add({.name = "RedirectedInputEndingAtTheConfirmation",
       .scenario = R"json({"stdin": "", "com1": {"peer": "modem"}})json",
       .screen = screen({line(5, confirmQuestion, green)}),
       .cursor = {5, 32},
       .ports = {untouched()},
       .elapsed = soon(0)});
  add({.name = "RedirectedInputEndingAtThePortQuestion",
       .scenario = R"json({"stdin": "\r\n", "com1": {"peer": "modem"}})json",
       .screen = screen({line(5, confirmQuestion + "Yes", green), line(7, portQuestion, green)}),
       .cursor = {7, 39},
       .ports = {untouched()},
       .elapsed = soon(0)});

  // The error trap.
  add({.name = "BareLogSwitchEndsAtOnce",
       .scenario = R"json({"tail": "/L", "com1": {"peer": "modem"}})json",
       .screen = screen({line(4, "Invalid log file name specified!", green),
                         line(5, "CRASH!! - Program cannot continue.", green)}),
       .cursor = {6, 1},
       .ports = {untouched()},
       .elapsed = soon(0)});
  add({.name = "PortThreeIsABadParameter",
       .scenario = R"json({"tail": "/Y /P3", "com1": {"peer": "modem"}})json",
       .screen =
           screen({line(5, "Setting modem on COM3 off-hook.", red),
                   line(7, "Bad parameter on command line = 3?!?"), line(9, exitCode(64), green)}),
       .cursor = {10, 1},
       .ports = {untouched()},
       .elapsed = soon(0)});
  add({.name = "PortSwitchAloneNamesPortP",
       .scenario = R"json({"tail": "/Y /P", "com1": {"peer": "modem"}})json",
       .screen =
           screen({line(5, "Setting modem on COMP off-hook.", red),
                   line(7, "Bad parameter on command line = P?!?"), line(9, exitCode(64), green)}),
       .cursor = {10, 1},
       .ports = {untouched()},
       .elapsed = soon(0)});
  add({.name = "Com2Absent",
       .scenario = R"json({"tail": "/Y /P2", "com1": {"peer": "modem"}})json",
       .screen = screen({line(5, announceCom2, red), line(7, "Device COM2 is not available."),
                         line(9, exitCode(68), green)}),
       .cursor = {10, 1},
       .ports = {untouched()},
       .elapsed = soon(0)});
  add({.name = "ModemPoweredOffTimesOutOnDsr",
       .scenario = R"json({"tail": "/Y /P1",
                           "com1": {"peer": "modem", "faults": {"powered_off": true}}})json",
       .screen = screen({line(5, announceCom1, red), line(7, "Device timeout on COM1"),
                         line(9, exitCode(24), green)}),
       .cursor = {10, 1},
       .ports = {opened("")},
       // 10000 ms in 55 ms ticks: 182 ticks from the first look at DSR.
       .elapsed = {9940, 10100}});
  add({.name = "CtsHeldOffTimesOutBeforeTheFirstByte",
       .scenario = R"json({"tail": "/Y /P1",
                           "com1": {"peer": "modem", "faults": {"cts_held_off": true}}})json",
       .screen = screen({line(5, announceCom1, red), line(7, "Device timeout on COM1"),
                         line(9, exitCode(24), green)}),
       .cursor = {10, 1},
       .ports = {opened("")},
       // 1000 ms in 55 ms ticks: 19 ticks.
       .elapsed = {989, 1100}});
  add({.name = "LineErrorDuringTheReply",
       .scenario = R"json({"tail": "/Y /P1",
                           "com1": {"peer": "modem",
                                    "faults": {"line_faults": [{"at_ms": 200, "kind": "framing"}]}}})json",
       .screen = screen(join(
           {{line(5, announceCom1, red)},
            modemReply(7),
            {line(10, "Unknown error taking modem off-line."), line(12, exitCode(57), green)}})),
       .cursor = {13, 1},
       .ports = {opened(offHookCommand, modemOffHook())},
       .elapsed = {200, 260}});
  add({.name = "TwoLogWordsLogToTheFirstFile",
       .scenario = R"json({"tail": "/LA.LOG /LB.LOG /Y /P1 /S", "clock": "1994-03-07T14:05:09.20",
                           "com1": {"peer": "modem"}})json",
       .screen = screen(
           {line(4, "Unknown error taking modem off-line.", green), line(6, exitCode(55), green)}),
       .cursor = {7, 1},
       .ports = {untouched()},
       .files = {{"A.LOG", "03-07-1994 14:05:09" + logText + " 55 \r\n"}},
       .elapsed = soon(0)});
  add({.name = "SoundBeforeTwoLogWords",
       .scenario = R"json({"tail": "/S /LA.LOG /LB.LOG", "clock": "1994-03-07T14:05:09.20"})json",
       .screen = screen(
           {line(4, "Unknown error taking modem off-line.", green), line(6, exitCode(55), green)}),
       .cursor = {7, 1},
       .files = {{"A.LOG", "03-07-1994 14:05:09" + logText + " 55 \r\n"}},
       .tones = Tones::exitSignal,
       // At least 12 whole tones and 21 engine ticks of the 13th: 285 ticks of 1.716 ms.
       .elapsed = {489, 530}});
  // The log write of the exit report fails (PRN meets a write fault): the trap shows 25 and
  // runs the exit report again, whose log write fails again: one fatal report, then the key.
  add({.name = "LogDeviceFailingTwiceEndsInOneFatalReport",
       .scenario = R"json({"tail": "/Y /P1 /LPRN", "log_device_fails": "PRN",
                           "keys": [{"at_ms": 3000, "key": "a"}], "com1": {"peer": "modem"}})json",
       .screen = screen(join(
           {{line(5, announceCom1, red)},
            modemReply(7),
            {line(10, "Device fault on COM1"), line(12, "Device fault" + locationClause, anyColour),
             line(14, "Hit any key to return to system", anyColour)}})),
       .cursor = {15, 1},
       .ports = {opened(offHookCommand, modemOffHook())},
       .elapsed = soon(3000)});
  // A critical error in the log write after /E: the fatal ending still sends the queued
  // command, drops the lines and ends, waiting for a key only at the console.
  add({.name = "LogWriteFaultAfterSendStillSendsTheCommandAndEnds",
       .scenario = R"json({"tail": "/LLOG.TXT /Y /P1 /E", "drive_faults": {"write_fault": true},
                           "keys": [{"at_ms": 2000, "key": "a"}], "com1": {"peer": "modem"}})json",
       .screen = screen({line(5, announceCom1, red), line(8, exitCode(0), green),
                         line(10, "Device fault" + locationClause, anyColour),
                         line(12, "Hit any key to return to system", anyColour)}),
       .cursor = {13, 1},
       .ports = {opened(offHookCommand, modemOffHook())},
       .files = {{"LOG.TXT", ""}},
       .elapsed = soon(2000)});
  add({.name = "WriteProtectedLogAfterSendWithRedirectedInputEnds",
       .scenario = R"json({"tail": "/LLOG.TXT /Y /P1 /E", "files": {"LOG.TXT": ""},
                           "drive_faults": {"write_protected": true}, "stdin": "",
                           "com1": {"peer": "modem"}})json",
       .screen = screen({line(5, announceCom1, red), line(8, exitCode(0), green),
                         line(10, "Permission denied" + locationClause, anyColour)}),
       .cursor = {12, 1},
       .ports = {opened(offHookCommand, modemOffHook())},
       .files = {{"LOG.TXT", ""}},
       .elapsed = soon(53)});
  add({.name = "FailingPrinterLogAfterSendWithRedirectedInputEnds",
       .scenario = R"json({"tail": "/LPRN /Y /P1 /E", "log_device_fails": "PRN", "stdin": "x",
                           "com1": {"peer": "modem"}})json",
       .screen = screen({line(5, announceCom1, red), line(7, "Device fault on COM1"),
                         line(9, "Device fault" + locationClause, anyColour)}),
       .cursor = {10, 1},
       .ports = {opened(offHookCommand, modemOffHook())},
       .elapsed = soon(53)});
  add({.name = "LogInAMissingFolderEndsInAFatalReport",
       .scenario = R"json({"tail": "/LNODIR\\X.LOG /Y /P1", "stdout_redirected": true,
                           "com1": {"peer": "modem"}})json",
       .screen = {},
       .cursor = {2, 1},  // the cursor is placed on the display all the same
       .ports = {untouched()},
       .stdoutBytes = title + "\r\n~\r\nUnknown error taking modem off-line.\r\n\r\n" +
                      "Bad file name or number" + locationClause + "\r\n",
       .elapsed = soon(0)});
  add({.name = "LogInAMissingFolderWaitsForAKeyAfterTheReport",
       .scenario = R"json({"tail": "/LNODIR\\X.LOG /Y /P1", "keys": [{"at_ms": 2000, "key": "a"}],
                           "com1": {"peer": "modem"}})json",
       .screen = screen({line(4, "Unknown error taking modem off-line.", green),
                         line(6,
                              "Bad file name or number in line No line number in module VARNO "
                              "   at address ###",
                              anyColour),
                         line(7, "#:####", anyColour),
                         line(9, "Hit any key to return to system", anyColour)}),
       .cursor = {10, 1},
       .ports = {untouched()},
       .elapsed = soon(2000)});
  add({.name = "WildcardLogNameBeforeAnyPort",
       .scenario = R"json({"tail": "/L*.LOG /Y /P1", "stdout_redirected": true,
                           "com1": {"peer": "modem"}})json",
       .screen = {},
       .cursor = {2, 1},
       .ports = {untouched()},
       .stdoutBytes = title + "\r\n~\r\nBad parameter on command line = ?!?\r\n\r\n" +
                      "Bad file name or number" + locationClause + "\r\n",
       .elapsed = soon(0)});
  add({.name = "LogAndSoundAfterThePortFailedToOpen",
       .scenario = R"json({"tail": "/Y /P2 /LMODEM.LOG /S", "clock": "1994-03-07T14:05:09.20",
                           "files": {"MODEM.LOG": "03-06-1994 09:12:44 - VARNO returned an exit code of 0 \r\n"},
                           "com1": {"peer": "modem"}})json",
       .screen = screen({line(5, announceCom2, red), line(7, "Device COM2 is not available."),
                         line(9, exitCode(68), green)}),
       .cursor = {10, 1},
       .ports = {untouched()},
       .files = {{"MODEM.LOG", "03-06-1994 09:12:44" + logText + " 0 \r\n" + "03-07-1994 14:05:09" +
                                   logText + " 68 \r\n"}},
       .tones = Tones::exitSignal,
       .elapsed = {489, 530}});

  // The log line of runs that reach the exit report without an error.
  add({.name = "LogOfANormalRunInAFolder",
       .scenario = R"json({"tail": "/y /p1 /lc:\\log\\modem.log", "clock": "1994-03-07T14:05:09.20",
                           "files": {"LOG\\": null}, "com1": {"peer": "modem"}})json",
       .screen = screen(
           join({{line(5, announceCom1, red)}, modemReply(7), {line(11, exitCode(0), green)}})),
       .cursor = {12, 1},
       .ports = {opened(offHookCommand, modemOffHook())},
       .files = {{"LOG\\MODEM.LOG", "03-07-1994 14:05:10" + logText + " 0 \r\n"}},
       .elapsed = afterReplyDisplay(0)});
  add({.name = "LogOfATimedOutConfirmation",
       .scenario = R"json({"tail": "/LMODEM.LOG", "clock": "1994-03-07T14:05:00.30",
                           "com1": {"peer": "modem"}})json",
       .screen = screen({line(5, confirmQuestion + "No!", green), line(7, "Aborted!", red),
                         line(9, exitCode(0), green)}),
       .cursor = {10, 1},
       .ports = {untouched()},
       .files = {{"MODEM.LOG", "03-07-1994 14:05:10" + logText + " 0 \r\n"}},
       .elapsed = afterPromptTimeout(0)});

  // What the far end sends, as the reply display shows it.
  add({.name = "NoAnswerLeavesTheScreenAsItWas",
       .scenario = R"json({"tail": "/Y /P1",
                           "com1": {"peer": "modem", "faults": {"no_answer": true}}})json",
       .screen = screen({line(5, announceCom1, red), line(8, exitCode(0), green)}),
       .cursor = {9, 1},
       .ports = {opened(offHookCommand)},
       .elapsed = afterReplyDisplay(0)});
  add({.name = "RawReplyCrLfOkCrLfHasNoBlankLineFromItsLineFeeds",
       .scenario = R"json({"tail": "/Y /P1",
                           "com1": {"peer": "raw", "sends": [{"at_ms": 100, "bytes": "\r\nOK\r\n"}]}})json",
       .screen = screen({line(5, announceCom1, red), line(8, "OK"), line(10, exitCode(0), green)}),
       .cursor = {11, 1},
       .ports = {opened(offHookCommand)},
       .elapsed = afterReplyDisplay(0)});
  add({.name = "RawBackspaceMovesTheCursorLeft",
       .scenario = R"json({"tail": "/Y /P1",
                           "com1": {"peer": "raw", "sends": [{"at_ms": 100, "bytes": "ABC\bX\r\n"}]}})json",
       .screen = screen({line(5, announceCom1, red), line(7, "ABX"), line(9, exitCode(0), green)}),
       .cursor = {10, 1},
       .ports = {opened(offHookCommand)},
       .elapsed = afterReplyDisplay(0)});
  // Thirty line ends and "END": rows 1 to 24 scroll sixteen times, blanks scrolled in take
  // the colour in force (green from the exit report's first line end on), row 25 stays blank.
  add({.name = "LongReplyScrollsAboveTheBottomRow",
       .scenario = R"json({"tail": "/Y /P1",
                           "com1": {"peer": "raw", "sends": [{"at_ms": 100, "bytes":
          "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nEND\r\n"}]}})json",
       .screen = {line(21, "END"), line(23, exitCode(0), green, green), line(24, "", green, green)},
       .cursor = {24, 1},
       .ports = {opened(offHookCommand)},
       .elapsed = afterReplyDisplay(0)});

  // A timer armed by a prompt stays armed until it is re-armed or switched off. The pause
  // (Ctrl+Num Lock) holds the start screen until Esc at 290 ms, so the confirmation's count
  // starts between the 5th and 6th clock tick and runs out on the 187th, at 10271.05 ms.
  // Characters on a CGA wait for the retrace, so "Yes" takes about 0.15 ms to show.
  const std::string pausedConfirmation =
      R"json("video": {"adapter": "cga", "mode": 3}, "tail": "/P1", "com1": {"peer": "modem"},
             "keys": [{"at_ms": 0, "key": "Ctrl+NumLock"}, {"at_ms": 290, "key": "Esc"},)json";
  add({.name = "ConfirmationAnsweredJustInTime",
       .scenario = "{" + pausedConfirmation + R"json({"at_ms": 10270, "key": "Enter"}]})json",
       .screen = screen(join({{line(5, confirmQuestion + "Yes", green), line(7, announceCom1, red)},
                              modemReply(9),
                              {line(13, exitCode(0), green)}})),
       .cursor = {14, 1},
       .ports = {opened(offHookCommand, modemOffHook())},
       .elapsed = afterReplyDisplay(10270)});
  add({.name = "ConfirmationRunsOutWhileYesIsShown",
       .scenario = "{" + pausedConfirmation + R"json({"at_ms": 10271, "key": "Enter"}]})json",
       .screen = screen({line(5, confirmQuestion + "Yes", green), line(6, "No!", green),
                         line(8, "Aborted!", red), line(10, exitCode(0), green)}),
       .cursor = {11, 1},
       .ports = {untouched()},
       .elapsed = soon(10271)});
  add({.name = "ConfirmationRunsOutBeforeTheKey",
       .scenario = "{" + pausedConfirmation + R"json({"at_ms": 10272, "key": "Enter"}]})json",
       .screen = screen({line(5, confirmQuestion + "No!", green), line(7, "Aborted!", red),
                         line(9, exitCode(0), green)}),
       .cursor = {10, 1},
       .ports = {untouched()},
       .elapsed = soon(10271)});
  add({.name = "ConfirmationRunsOutWhileNoIsShownStartsAbortNoAgain",
       .scenario = "{" + pausedConfirmation + R"json({"at_ms": 10271, "key": "n"}]})json",
       .screen = screen({line(5, confirmQuestion + "No!", green), line(6, "No!", green),
                         line(8, "Aborted!", red), line(10, exitCode(0), green)}),
       .cursor = {11, 1},
       .ports = {untouched()},
       .elapsed = soon(10271)});
  // Enter at the port question starts abortNone while the timer still counts. With /Y on a
  // CGA the question is armed before the first clock tick and runs out on the 182nd, at
  // 9996.42 ms, while "Aborted!" is being written: abortNone starts again, now in red.
  add({.name = "PortTimeOutWhileAbortedIsShownStartsAbortNoneAgain",
       .scenario = R"json({"tail": "/Y", "video": {"adapter": "cga", "mode": 3},
                           "keys": [{"at_ms": 9996, "key": "Enter"}], "com1": {"peer": "modem"}})json",
       .screen =
           screen({line(5, portQuestion + "None!", green), line(7, "Aborted!", red),
                   line(8, "None!", red), line(10, "Aborted!", red), line(12, exitCode(0), green)}),
       .cursor = {13, 1},
       .ports = {untouched()},
       .elapsed = soon(9996)});
  // Answered at 229 ms, the confirmation re-arms the timer for the port between the 4th and
  // 5th tick; it runs out on the 186th, at 10216.12 ms, while the first "None!" is shown.
  add({.name = "PortTimeOutWhileNoneIsShownStartsAbortNoneAgain",
       .scenario = R"json({"video": {"adapter": "cga", "mode": 3},
                           "keys": [{"at_ms": 229, "key": "Enter"}, {"at_ms": 10216, "key": "Enter"}],
                           "com1": {"peer": "modem"}})json",
       .screen = screen({line(5, confirmQuestion + "Yes", green),
                         line(7, portQuestion + "None!", green), line(8, "None!", green),
                         line(10, "Aborted!", red), line(12, exitCode(0), green)}),
       .cursor = {13, 1},
       .ports = {untouched()},
       .elapsed = soon(10216)});
  return cases;
}

}  // namespace table

inline const std::vector<EndToEndCase>& endToEndCases() {
  static const std::vector<EndToEndCase> cases = table::makeCases();
  return cases;
}

}  // namespace varno::e2e
