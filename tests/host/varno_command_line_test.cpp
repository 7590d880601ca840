// The real varno binary on a pseudo-terminal: what the whole command line asks for (help,
// version or a run) and the exit status the shell sees.

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "host/run/exit_status.h"
#include "host/run/usage.h"
#include "tests/support/pty_harness.h"
#include "tests/support/temporary_folder.h"

namespace varno::test {
namespace {

// What a terminal in its usual modes shows of text written with plain line ends.
std::string onTerminal(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\n') {
      shown += '\r';
    }
    shown += c;
  }
  return shown;
}

// Settings that would each touch something in a run: a help or version request must touch
// none of them.
std::vector<std::string> settingsThatTouch(const std::string& wavFile) {
  return {"VARNO_COM1=/dev/null/no-such-port", "VARNO_SPEAKER=wav:" + wavFile,
          "VARNO_EXIT_STATUS=code"};
}

struct AnswerCase {
  std::vector<std::string> args;
  std::string expected;
};

TEST(VarnoCommandLine, HelpAndVersionAloneAnswerOnStandardOutputAndTouchNothing) {
  const std::vector<AnswerCase> cases{
      {{"--help"}, host::usageText()},
      {{"-h"}, host::usageText()},
      {{"--version"}, host::versionText()},
  };
  const testing::TemporaryFolder folder("varno-help");
  const std::string wavFile = folder.file("help.wav");
  for (const AnswerCase& answer : cases) {
    PtyCommand command(VARNO_BINARY, answer.args);
    command.env = settingsThatTouch(wavFile);
    PtyHarness harness(command);
    ASSERT_EQ(harness.waitForExit(), 0) << answer.args[0] << "\n" << harness.output();
    // Exactly the text: no screen drawn, no cursor hidden, no message on standard error.
    EXPECT_EQ(harness.output(), onTerminal(answer.expected)) << answer.args[0];
    EXPECT_NE(::access(wavFile.c_str(), F_OK), 0) << "no speaker file made";
  }
  EXPECT_NE(host::versionText().find(VARNO_PROJECT_VERSION), std::string::npos);
}

// Runs on the built-in modem; the shell's status is the run's exit code only when asked.
struct StatusCase {
  std::vector<std::string> args;
  std::optional<std::string> exitStatusSetting;  // VARNO_EXIT_STATUS; none: unset
  int expectedStatus = 0;
  std::string shown;               // a row of the screen at the end
  std::string typedAtPrompt = {};  // keys typed once `prompt` shows
  std::string prompt = {};
  bool inputRedirected = false;  // from an empty file: no final key prompt after a fatal report
};

TEST(VarnoCommandLine, TheExitStatusIsTheRunsExitCodeWhenAskedFor) {
  const std::vector<StatusCase> cases{
      {{"/Y", "/P1"}, "code", 0, "Exit code: 0"},
      {{"/Y", "/P2"}, "code", 68, "Exit code: 68"},
      {{"/Y", "/P2"}, std::nullopt, 0, "Exit code: 68"},
      {{"/Y", "/P2"}, "dos", 0, "Exit code: 68"},
      {{"/Y", "/P9"}, "code", 64, "Exit code: 64"},
      {{"/L"}, "code", 52, "CRASH!! - Program cannot continue."},
      // The error of the fatal report.
      {{"/Y", "/P1", "/LC:\\NODIR\\X.LOG"}, "code", 52, "Bad file name or number", "", "", true},
      // Not the whole command line, or not the words: the DOS command tail, as ever.
      {{"/Y", "/P1", "/HELP"}, "code", 0, "Setting modem on COM1 on-hook."},
      {{"--help", "/Y"}, "code", 0, "Exit code: 0", "1", "Which Port?"},
  };
  for (const StatusCase& run : cases) {
    PtyCommand command(VARNO_BINARY, run.args);
    command.env = {"VARNO_COM1=sim", "VARNO_SPEAKER=none",
                   "VARNO_DRIVE_C=" + std::string(VARNO_BINARY_DIR)};
    if (run.exitStatusSetting) {
      command.env.push_back("VARNO_EXIT_STATUS=" + *run.exitStatusSetting);
    }
    if (run.inputRedirected) {
      command.stdinFile = "/dev/null";
    }
    PtyHarness harness(command);
    if (!run.prompt.empty()) {
      ASSERT_TRUE(harness.waitForText(run.prompt)) << run.args[0] << "\n" << harness.output();
      harness.send(run.typedAtPrompt);
    }
    EXPECT_EQ(harness.waitForExit(), run.expectedStatus)
        << run.args.back() << " " << run.exitStatusSetting.value_or("unset");
    bool shown = false;
    for (int row = 1; row <= 25; ++row) {
      shown = shown || harness.row(row).find(run.shown) != std::string::npos;
    }
    EXPECT_TRUE(shown) << run.shown << "\n" << harness.output();
  }
}

TEST(VarnoCommandLine, AnExitStatusSettingItDoesNotKnowIsAStartUpFailure) {
  PtyCommand command(VARNO_BINARY, {"/Y", "/P1"});
  command.env = {"VARNO_COM1=sim", "VARNO_SPEAKER=none", "VARNO_EXIT_STATUS=always"};
  PtyHarness harness(command);
  EXPECT_EQ(harness.waitForExit(), host::startupFailureStatus);
  EXPECT_NE(harness.output().find("varno: VARNO_EXIT_STATUS=always"), std::string::npos)
      << harness.output();
  EXPECT_EQ(harness.output().find("\x1b["), std::string::npos) << "before the terminal is drawn";
}

}  // namespace
}  // namespace varno::test
