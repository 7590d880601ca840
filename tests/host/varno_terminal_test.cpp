// The real varno binary on a pseudo-terminal, read through a terminal emulator.

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "runner/runner.h"
#include "tests/support/pty_harness.h"
#include "tests/support/temporary_folder.h"

namespace varno::test {
namespace {

// Runs the built program on a pseudo-terminal with chosen arguments, environment, window size and
// redirections, then checks what came out. A test fills a PtyCommand, starts it by constructing a
// PtyHarness, and usually waits for the exit before looking. The raw bytes come from output(),
// while row(), cell() and cursor() give the emulated screen, with rows and columns counted from 1.
// Tests that redirect standard output read it back from a file, and two of them compare it with a
// simulated run of the same scenario. Interactive tests wait for a prompt before they send a key
// or a signal.
constexpr int green = 2;

// Rows come before columns here, unlike the usual 80x25 notation. Callers may still change the
// returned command, but only before a harness is built from it.
PtyCommand varno(std::vector<std::string> args = {}, int rows = 25, int columns = 80) {
  PtyCommand command(VARNO_BINARY, std::move(args));
  command.rows = rows;
  command.columns = columns;
  return command;
}

// A file that can't be opened gives an empty string, not an error, so a caller may poll for a file
// that does not exist yet.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(VarnoOnATerminal, EndsWithStatusZeroAndGivesTheTerminalBack) {
  PtyHarness harness(varno({"/Y", "/P1"}));
  // waitForExit gives an optional, so a run that never ended fails this comparison just as a
  // nonzero status does.
  ASSERT_EQ(harness.waitForExit(), 0) << harness.output();

  // A cursor that was never hidden would also be visible at the end, so the hiding sequence is
  // looked for in the raw bytes first.
  EXPECT_NE(harness.output().find("\x1b[?25l"), std::string::npos) << "cursor hidden in the run";
  EXPECT_TRUE(harness.cursor().visible) << "and shown again at its end";
  // A new pseudo-terminal starts in the usual cooked modes; the run leaves them so.
  termios atEnd{};
  ASSERT_EQ(::tcgetattr(harness.masterFd(), &atEnd), 0);
  constexpr tcflag_t cookedLocal = ECHO | ICANON | ISIG | IEXTEN;
  constexpr tcflag_t cookedInput = ICRNL | IXON;
  // Comparing with the whole mask demands every one of its bits; a plain nonzero test would pass
  // with only one of them set.
  EXPECT_EQ(atEnd.c_lflag & cookedLocal, cookedLocal) << "echo, line editing and signals back on";
  EXPECT_EQ(atEnd.c_iflag & cookedInput, cookedInput);
}

TEST(VarnoOnATerminal, RunsOnTerminalsSmallerAndLargerThanTheScreen) {
  for (const auto& [rows, columns] : {std::pair{10, 40}, std::pair{50, 132}}) {
    PtyHarness harness(varno({"/Y", "/P1"}, rows, columns));
    ASSERT_EQ(harness.waitForExit(), 0) << rows << "x" << columns << "\n" << harness.output();
    EXPECT_TRUE(harness.cursor().visible);
    // The limit is row 10 on the small terminal and row 25 on the large one, so the 50-row window
    // must not draw the cursor below the 25-line screen.
    EXPECT_LE(harness.cursor().row, std::min(rows, 25));
  }
}

TEST(VarnoOnATerminal, RunsWithRedirectedInput) {
  PtyCommand command = varno({"/Y", "/P1"});
  command.stdinFile = "/dev/null";
  PtyHarness harness(command);
  ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
  EXPECT_TRUE(harness.cursor().visible);
}

TEST(VarnoOnATerminal, WritesNoTerminalControlsIntoRedirectedOutput) {
  // Declared before the harness and therefore destroyed after it, so the folder object outlives
  // the harness whose program writes there.
  const testing::TemporaryFolder folder("varno-out");
  const std::string output = folder.file("stdout");
  PtyCommand command = varno({"/Y", "/P1"});
  command.stdoutFile = output;
  PtyHarness harness(command);
  ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
  EXPECT_EQ(fileText(output).find('\x1b'), std::string::npos);
  EXPECT_EQ(harness.output().find('\x1b'), std::string::npos)
      << "nothing is drawn on the terminal either";
}

// What the simulated run of the same scenario sends to redirected standard output.
std::string runnerOutput(const std::string& scenario) {
  // The expected bytes are computed at test time, so a change of wording alters both sides; what
  // is compared is the real run against the simulated one.
  return runner::runScenario(runner::readScenario(scenario)).stdoutBytes;
}

// Redirected output is gathered and written in few calls; none of it may go missing or out of
// order, however the run ends.
TEST(VarnoOnATerminal, RedirectedOutputHoldsEveryByteOfTheRun) {
  // The same run is described twice: args and env start the real program, scenario drives the
  // simulated one. They must be changed together, as with /Y, /P1, /E and the tail "/Y /P1 /E".
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string scenario;
  };
  const std::vector<Case> cases{
      {{"/Y", "/P3"}, {}, R"({"tail": "/Y /P3", "stdout_redirected": true})"},
      {{"/Y", "/P1"}, {}, R"({"tail": "/Y /P1", "stdout_redirected": true})"},
      {{"/Y", "/P1", "/E"},
       {"VARNO_COM1=sim"},
       R"({"tail": "/Y /P1 /E", "stdout_redirected": true, "com1": {"peer": "modem"}})"},
  };
  for (const Case& run : cases) {
    const testing::TemporaryFolder folder("varno-out");
    const std::string output = folder.file("stdout");
    PtyCommand command = varno(run.args);
    // This assignment replaces the whole list, so the speaker setting has to be appended after it
    // or it would be lost.
    command.env = run.env;
    command.env.push_back("VARNO_SPEAKER=none");
    command.stdoutFile = output;
    PtyHarness harness(command);
    // Only the end of the run is required here, whatever its status; the comparison of bytes is
    // the real check.
    ASSERT_TRUE(harness.waitForExit().has_value()) << run.scenario;
    EXPECT_EQ(fileText(output), runnerOutput(run.scenario)) << run.scenario;
  }
}

TEST(VarnoOnATerminal, ASignalAtAPromptLeavesTheRedirectedOutputWhole) {
  const testing::TemporaryFolder folder("varno-out");
  const std::string output = folder.file("stdout");
  PtyCommand command = varno();
  command.env.push_back("VARNO_SPEAKER=none");
  command.stdoutFile = output;
  PtyHarness harness(command);
  // The question is in the file while the run waits for its answer, not only at the end.
  const std::string atThePrompt =
      runnerOutput(R"({"tail": "", "stdout_redirected": true, "limit_ms": 1000})");
  // Confirms that the simulated run stopped exactly at the question; otherwise the loop below
  // would wait for the wrong text.
  ASSERT_TRUE(atThePrompt.ends_with("[Y,n] "));
  const auto guard = std::chrono::steady_clock::now() + PtyHarness::defaultGuard;
  // Compares the whole file, so a partly written prompt keeps the loop waiting; the deadline stops
  // it if the text never matches.
  while (fileText(output) != atThePrompt && std::chrono::steady_clock::now() < guard) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(fileText(output), atThePrompt);
  ASSERT_EQ(::kill(harness.pid(), SIGTERM), 0);
  EXPECT_EQ(harness.waitForExit(), 128 + SIGTERM);
  // Read again after the exit: ending by signal must neither lose, repeat nor add a byte.
  EXPECT_EQ(fileText(output), atThePrompt);
}

TEST(VarnoOnATerminal, RedrawsForANewWindowSizeWhileWaiting) {
  PtyCommand command = varno();
  command.env.push_back("VARNO_SPEAKER=none");
  PtyHarness harness(command);
  ASSERT_TRUE(harness.waitForText("Take the modem off-hook? [Y,n]")) << harness.output();
  // The title was already drawn once, so the search for the redraw starts at this offset; from the
  // beginning it would succeed at once.
  const std::size_t beforeResize = harness.output().size();
  harness.resizeWindow(30, 100);
  // The size is read only after SIGWINCH; the next frame draws the whole screen again.
  EXPECT_TRUE(harness.waitFor([&](const EmulatedTerminal&) {
    return harness.output().find("VARNO - FAST", beforeResize) != std::string::npos;
  })) << harness.output().substr(beforeResize);
  harness.send("n");
  EXPECT_EQ(harness.waitForExit(), 0);
}

TEST(VarnoOnATerminal, ShowsTheTitleInGreenOnRowTwo) {
  PtyHarness harness(varno({"/Y", "/P1"}));
  ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
  const std::string title =
      "VARNO - FAST and (optionally) QUIET! Modem off-hook utility. Version 0.95\u00DF";
  EXPECT_EQ(harness.row(2), title);
  // The title fills 74 columns, one fewer than its bytes, because ß takes two bytes in UTF-8 but
  // one cell.
  for (int column = 1; column <= 74; ++column) {
    EXPECT_EQ(harness.cell(2, column).foreground, green) << "column " << column;
  }
  EXPECT_EQ(harness.row(3), "Takes a Hayes modem off-hook on COM1 or COM2, speaker off.");
}

TEST(VarnoOnATerminal, KeepsRowsOneAndTwentyFiveBlank) {
  PtyHarness harness(varno({"/Y", "/P1"}));
  ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
  // Rows 1 and 25 would be blank on an empty screen too, so this has to hold before the checks
  // below mean anything.
  ASSERT_TRUE(harness.row(2).starts_with("VARNO")) << "the start screen was drawn";
  EXPECT_EQ(harness.row(1), "");
  EXPECT_EQ(harness.row(25), "");
}

// The built-in modem on COM1, answered as a person would.
PtyCommand onTheBuiltInModem(int rows = 25, int columns = 80) {
  PtyCommand command = varno({}, rows, columns);
  command.env = {"VARNO_COM1=sim", "VARNO_SPEAKER=none"};
  return command;
}

// Searches the emulated screen as it stands now, unlike a search of output(), so text that has
// scrolled away does not count. A match must lie within one row.
bool shows(const PtyHarness& harness, std::string_view text) {
  for (int row = 1; row <= harness.screen().rows(); ++row) {
    if (harness.row(row).find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(VarnoOnATerminal, ASmallTerminalShowsEveryPromptTheAnswerAndTheExitReport) {
  for (const auto& [rows, columns] : {std::pair{10, 80}, std::pair{20, 60}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    PtyHarness harness(onTheBuiltInModem(rows, columns));
    ASSERT_TRUE(harness.waitForText("Take the modem off-hook? [Y,n]")) << harness.output();
    harness.send("y");
    ASSERT_TRUE(harness.waitForText("Which Port? [1,2 or <ENTER> to abort]")) << harness.output();
    harness.send("1");
    ASSERT_EQ(harness.waitForExit(), 0) << harness.output();

    // The last window stays: the modem's answer and the report, the cursor under it.
    EXPECT_TRUE(shows(harness, "ATM0H1"));
    EXPECT_TRUE(shows(harness, "OK"));
    int report = 0;
    for (int row = 1; row <= rows; ++row) {
      // Keeps the lowest matching row; 0 stays as "not found" because rows start at 1.
      report = harness.row(row) == "Exit code: 0" ? row : report;
    }
    ASSERT_NE(report, 0) << harness.output();
    EXPECT_EQ(harness.cell(report, 1).foreground, green);
    EXPECT_TRUE(harness.cursor().visible);
    // With the report on row 10 of 10 there is no row beneath it, so the cursor is expected on row
    // 10 itself.
    EXPECT_EQ(harness.cursor().row, std::min(report + 1, rows));
  }
}

TEST(VarnoOnATerminal, NoColorDrawsInTheTerminalsOwnColours) {
  PtyCommand command = onTheBuiltInModem();
  // Replaces the empty argument list, so this run answers the prompts from the command line and no
  // keys are sent.
  command.args = {"/Y", "/P1"};
  command.env.push_back("NO_COLOR=1");
  PtyHarness harness(command);
  ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
  EXPECT_TRUE(harness.row(2).starts_with("VARNO - FAST"));
  EXPECT_EQ(harness.cell(2, 1).foreground, -1) << "the title without its green";
  // The cell check covers one position only; this covers the whole run. 32 is the ANSI foreground
  // code for green, 30 plus colour 2.
  EXPECT_EQ(harness.output().find("\x1b[0;32"), std::string::npos);
}

TEST(VarnoOnATerminal, ADumbTerminalGetsPlainLines) {
  PtyCommand command = onTheBuiltInModem();
  command.args = {"/Y", "/P1"};
  command.env.push_back("TERM=dumb");
  PtyHarness harness(command);
  ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
  const std::string& output = harness.output();
  EXPECT_EQ(output.find('\x1b'), std::string::npos) << "no control sequence at all";
  // The line feed before and the carriage return after prove that the sentence stands on a line of
  // its own.
  EXPECT_NE(output.find("\nSetting modem on COM1 off-hook.\r"), std::string::npos) << output;
  EXPECT_NE(output.find("Exit code: 0"), std::string::npos) << output;
}

// The banner ends in ß (E1h in code page 437): a UTF-8 terminal gets its two bytes, any other
// the DOS byte, and so does redirected output whatever the locale.
TEST(VarnoOnATerminal, ADumbTerminalGetsThePlainLinesInItsCharacterSet) {
  struct CharsetCase {
    std::vector<std::string> locale;
    bool redirected;
    std::string bannerEnd;
  };
  // The rows cover precedence as well as spelling: LC_CTYPE overrides LANG=C in the second,
  // LC_ALL=C overrides a UTF-8 LANG in the fourth, and the third has a modifier after the
  // character set.
  const CharsetCase cases[] = {
      {{"LANG=C.UTF-8"}, false, "0.95\xC3\x9F\r"},
      {{"LANG=C", "LC_CTYPE=en_GB.utf8"}, false, "0.95\xC3\x9F\r"},
      {{"LANG=de_DE.UTF-8@euro"}, false, "0.95\xC3\x9F\r"},
      {{"LC_ALL=C", "LANG=C.UTF-8"}, false, "0.95\xE1\r"},
      {{"LANG=en_US.ISO-8859-1"}, false, "0.95\xE1\r"},
      {{"LANG="}, false, "0.95\xE1\r"},
      {{"LANG=C.UTF-8"}, true, "0.95\xE1\r"},
  };
  // The process id keeps test processes running at the same time from sharing this file.
  const std::string outputFile = ::testing::TempDir() + "varno-dumb-" + std::to_string(::getpid());
  for (const CharsetCase& c : cases) {
    PtyCommand command = varno({"/Y", "/P3"});
    command.env = {"TERM=dumb", "VARNO_SPEAKER=none", "LC_ALL=", "LC_CTYPE=", "LANG="};
    // Appended after the emptied variables, which keep the host's locale out; this relies on the
    // later of two entries with the same name taking effect.
    command.env.insert(command.env.end(), c.locale.begin(), c.locale.end());
    if (c.redirected) {
      command.stdoutFile = outputFile;
    }
    PtyHarness harness(command);
    ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
    std::string output = harness.output();
    if (c.redirected) {
      std::ifstream in(outputFile, std::ios::binary);
      output.assign(std::istreambuf_iterator<char>(in), {});
      std::remove(outputFile.c_str());
    }
    // bannerEnd includes the carriage return, so ß must be the last character of the line in
    // exactly the expected encoding.
    EXPECT_NE(output.find("Version " + c.bannerEnd), std::string::npos)
        << c.locale.back() << (c.redirected ? " redirected" : "") << "\n"
        << output;
  }
}

TEST(VarnoOnATerminal, WithoutASoundDeviceTheTonesRingTheTerminalBell) {
  // Unlike most tests that set an environment, this one leaves out VARNO_SPEAKER=none, because the
  // tones themselves are under test.
  PtyCommand command = varno({"/Y", "/P1", "/S"});
  // The sound library finds no configuration, so no device opens.
  command.env = {"VARNO_COM1=sim", "ALSA_CONFIG_PATH=/dev/null"};
  PtyHarness harness(command);
  ASSERT_EQ(harness.waitForExit(), 0) << harness.output();
  // One bell for each tone that sounds: of the five passes rising through three tones, the
  // last tone or two are cut off when the program ends, as on the PC.
  const auto bells = std::count(harness.output().begin(), harness.output().end(), '\a');
  // Five passes of three tones make 15 bells; losing the last two leaves 13.
  EXPECT_GE(bells, 13);
  EXPECT_LE(bells, 15);
}

}  // namespace
}  // namespace varno::test
