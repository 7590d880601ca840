// Whole runs that end with the exit report or in the error trap: what the screen, standard
// output, the speaker and the log file show afterwards.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "app/program.h"
#include "app/statements.h"
#include "platform/pc.h"
#include "sim/scripted_handles.h"
#include "sim/speaker_recorder.h"
#include "sim/virtual_clock.h"

#include "sim/sim_drive.h"

namespace varno {
namespace {

// Divisors of the PC timer's 1193182 Hz input: 1193 gives about 1000 Hz, 596 about 2002 Hz and 397
// about 3006 Hz.
constexpr std::uint32_t exitToneDivisors[] = {1193, 596, 397};
// A text attribute with foreground colour 2 on a black background.
constexpr std::uint8_t green = 0x02;

// One whole program run on its own simulated machine. The constructor sets the command tail and
// attaches the speaker recorder, both of which must be in place before run(). The clock starts at
// a fixed date and hour so that log stamps can be checked.
class ProgramRun {
 public:
  explicit ProgramRun(std::string_view tail, bool stdoutRedirected = false)
      : handles(std::nullopt, stdoutRedirected) {
    pc.dos.setCommandTail(tail);
    sim::attachSpeakerRecorder(pc, speaker);
  }

  int run() { return runProgram(pc); }

  // Cells are stored row by row as pairs of character and attribute. Rows count from 1, so on 80
  // columns row 2 begins at byte 160.
  std::string rowText(int row) const {
    const TextScreen screen = pc.video.screen();
    std::string text;
    for (int column = 0; column < screen.columns; ++column) {
      text += static_cast<char>(screen.cells[((row - 1) * screen.columns + column) * 2]);
    }
    return text;
  }
  // Row and column both count from 1, and the attribute follows its character: row 2, column 3 is
  // byte (80 + 2) * 2 + 1 = 165.
  std::uint8_t attribute(int row, int column) const {
    const TextScreen screen = pc.video.screen();
    return screen.cells[((row - 1) * screen.columns + column - 1) * 2 + 1];
  }
  // The first row that begins with `text`, from 1; 0 when none does.
  int rowStartingWith(std::string_view text) const {
    for (int row = 1; row <= 25; ++row) {
      if (rowText(row).starts_with(text)) {
        return row;
      }
    }
    return 0;
  }
  bool tonesPlayed() const { return !speaker.tones(pc.now()).empty(); }

  sim::VirtualClock clock{CalendarTime{.year = 1994, .month = 3, .day = 7, .hour = 14}};
  sim::ScriptedHandles handles;
  Pc pc{clock, handles};
  sim::SpeakerRecorder speaker;
};

const std::string blankRow(80, ' ');

std::string padded(std::string_view text) {
  std::string row(text);
  // Fills with blanks to the width of a row; a longer text would be cut at 80.
  row.resize(80, ' ');
  return row;
}

// Checks the first length columns and says nothing about the rest of the row.
void expectGreen(const ProgramRun& run, int row, std::size_t length) {
  for (std::size_t column = 1; column <= length; ++column) {
    EXPECT_EQ(run.attribute(row, static_cast<int>(column)), green)
        << "row " << row << " column " << column;
  }
}

TEST(ExitReportRun, ANormalRunShowsExitCodeZeroInGreenAfterABlankLine) {
  ProgramRun run("");
  EXPECT_EQ(run.run(), 0);

  const int row = run.rowStartingWith("Exit code:");
  // More than 1 rules out both "not found", which is 0, and a first row with no row above it to
  // compare.
  ASSERT_GT(row, 1);
  EXPECT_EQ(run.rowText(row), padded("Exit code: 0 "));
  EXPECT_EQ(run.rowText(row - 1), blankRow);
  // Thirteen columns are the whole of "Exit code: 0 ", including its trailing blank.
  expectGreen(run, row, 13);
  EXPECT_FALSE(run.tonesPlayed());
}

TEST(ExitReportRun, ABareLogSwitchEndsAtOnceWithTheTwoLinesInGreenUnderTheBanner) {
  ProgramRun run("/L");
  EXPECT_EQ(run.run(), 0);

  const int banner = run.rowStartingWith("VARNO - FAST");
  ASSERT_EQ(banner, 2);
  EXPECT_EQ(run.rowText(banner + 2), padded("Invalid log file name specified!"));
  EXPECT_EQ(run.rowText(banner + 3), padded("CRASH!! - Program cannot continue."));
  // The lengths 32 and 34 are those of the two messages, so every character of them is checked.
  expectGreen(run, banner + 2, 32);
  expectGreen(run, banner + 3, 34);
  EXPECT_EQ(run.rowStartingWith("Exit code:"), 0);
  EXPECT_EQ(run.rowText(banner + 4), blankRow);
}

// Adds a simulated drive to the run. The base class is built first, so pc exists when the drive is
// mounted, and the drive is released before pc is destroyed.
class LoggedRun : public ProgramRun {
 public:
  explicit LoggedRun(std::string_view tail, bool stdoutRedirected = false,
                     const sim::SimFiles& files = {})
      : ProgramRun(tail, stdoutRedirected), drive(sim::mountSimDrive(pc, files)) {}

  // Returns a copy, because the file map is local to this call. No value means that the file does
  // not exist, which differs from an empty file.
  std::optional<std::string> file(const std::string& name) const {
    const auto files = drive->files();
    const auto found = files.find(name);
    return found == files.end() ? std::nullopt : std::optional(found->second);
  }

  std::unique_ptr<sim::SimDrive> drive;
};

TEST(ExitReportRun, TheLogSwitchAppendsTheFiftySevenByteLineInOneWriteAtTheEnd) {
  LoggedRun run("/LMODEM.LOG", false, {{"MODEM.LOG", sim::SimFile{"old line\r\n"}}});
  EXPECT_EQ(run.run(), 0);

  const auto log = run.file("MODEM.LOG");
  ASSERT_TRUE(log);
  ASSERT_TRUE(log->starts_with("old line\r\n"));
  // Skips the ten bytes of the old line: eight characters, CR and LF.
  const std::string line = log->substr(10);
  // The stamp takes 19 bytes, the separator 3, the text with its trailing blank 33, and CR LF 2.
  EXPECT_EQ(line.size(), 57u);
  EXPECT_TRUE(std::regex_match(
      line, std::regex("03-07-1994 14:0\\d:\\d\\d - VARNO returned an exit code of 0 \r\n")))
      << line;
  // One write for the whole line; sending it in pieces would raise this count.
  EXPECT_EQ(run.drive->writeCount("MODEM.LOG"), 1u);
}

TEST(ExitReportRun, ASecondLogSwitchAfterTheSoundSwitchLogsFiftyFiveAndPlaysTheTones) {
  LoggedRun run("/S /LA.LOG /LB.LOG");
  EXPECT_EQ(run.run(), 0);

  const auto log = run.file("A.LOG");
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->ends_with(" - VARNO returned an exit code of 55 \r\n")) << *log;
  // One byte more than the line for code 0, because 55 has two digits.
  EXPECT_EQ(log->size(), 58u);
  EXPECT_FALSE(run.file("B.LOG"));
  EXPECT_GT(run.rowStartingWith("Unknown error taking modem off-line."), 0);
  const int exitRow = run.rowStartingWith("Exit code:");
  ASSERT_GT(exitRow, 0);
  EXPECT_EQ(run.rowText(exitRow), padded("Exit code: 55 "));

  const auto tones = run.speaker.tones(run.pc.now());
  // A lower bound, since the end of the run can cut off the tones still queued.
  ASSERT_GE(tones.size(), 12u);
  for (std::size_t i = 0; i < tones.size(); ++i) {
    // The three pitches repeat in order, so the index modulo 3 picks the expected divisor.
    EXPECT_EQ(tones[i].divisor, exitToneDivisors[i % 3]) << i;
  }
  EXPECT_FALSE(run.speaker.sounding());
}

TEST(ExitReportRun, TheSoundSwitchAfterAFailingLogSwitchIsNeverRead) {
  LoggedRun run("/LA.LOG /LB.LOG /S");
  EXPECT_EQ(run.run(), 0);

  const auto log = run.file("A.LOG");
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->ends_with(" - VARNO returned an exit code of 55 \r\n")) << *log;
  // Switches take effect from left to right. The second log switch raises the error before /S is
  // reached, so the report still appears but without sound.
  EXPECT_FALSE(run.tonesPlayed());
  EXPECT_GT(run.rowStartingWith("Exit code:"), 0);
}

// Two errors occur in turn. The first prints the trap's general line, and the exit report's log
// statement then raises 52, which is fatal because the trap is already active.
TEST(ExitReportRun, ALogFileInAMissingDirectoryEndsWithTheFatalReportFor52) {
  LoggedRun run("/S /LC:\\NODIR\\X.LOG", true);
  EXPECT_EQ(run.run(), 0);

  const std::string& out = run.handles.output();
  const std::size_t trapLine = out.find("Unknown error taking modem off-line.\r\n");
  // The address is the failing statement's own number (the log line of the exit report), not
  // wherever that statement happens to stand in the source.
  char address[16];
  // Builds the expected address from the statement number, as four upper-case hexadecimal digits
  // after the fixed segment.
  std::snprintf(address, sizeof address, "1000:%04X",
                static_cast<unsigned>(Statement::finishTestLog));
  const std::size_t fatal =
      out.find("Bad file name or number in line No line number in module VARNO    at address " +
               std::string(address) + "\r\n");
  ASSERT_NE(trapLine, std::string::npos) << out;
  ASSERT_NE(fatal, std::string::npos) << out;
  EXPECT_LT(trapLine, fatal);
  EXPECT_EQ(out.find("Exit code:"), std::string::npos) << out;
  EXPECT_EQ(out.find("Hit any key"), std::string::npos) << out;
  // Although /S was read, the log line comes before the tones in the exit report, and its failure
  // ends the run there.
  EXPECT_FALSE(run.tonesPlayed());
  EXPECT_FALSE(run.file("NODIR\\X.LOG"));
}

// How each kind of run ends, as the host reads it for its exit status and run report: DOS
// always receives 0, the ending keeps the number that was shown.
struct EndingCase {
  std::string_view tail;
  RunEnding ending;
};

class RunEndings : public ::testing::TestWithParam<EndingCase> {};

// Standard output is redirected so that a mismatch can print what the run showed beside the
// expected ending.
TEST_P(RunEndings, KeepTheNumberTheRunShowed) {
  LoggedRun run(GetParam().tail, true);
  const ProgramEnd end = runProgramToEnd(run.pc);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.ending.kind, GetParam().ending.kind) << run.handles.output();
  EXPECT_EQ(end.ending.number, GetParam().ending.number) << run.handles.output();
}

using Kind = RunEnding::Kind;
// The kind is needed as well as the number: a bare /L and a log path in a missing directory both
// end with 52, one without a report and the other with the fatal one.
INSTANTIATE_TEST_SUITE_P(
    ExitReportRun, RunEndings,
    ::testing::Values(EndingCase{"", {Kind::exitReport, 0}},
                      EndingCase{"/Y /P1", {Kind::exitReport, 24}},  // nothing on the line
                      EndingCase{"/Y /P3", {Kind::exitReport, 64}},
                      EndingCase{"/LA.LOG /LB.LOG", {Kind::exitReport, 55}},
                      EndingCase{"/L", {Kind::withoutReport, 52}},
                      EndingCase{"/LC:\\NODIR\\X.LOG", {Kind::fatalReport, 52}}),
    [](const ::testing::TestParamInfo<EndingCase>& param) {
      // Test names may hold only letters, digits and underscores, so the index is used in place of
      // a tail such as "/Y /P1".
      return "Case" + std::to_string(param.index);
    });

}  // namespace
}  // namespace varno
