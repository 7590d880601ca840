// VARNO_EXIT_STATUS=outcome on the real program against modems that misbehave as operators meet
// them: the report's outcome and the process's status say whether the job was done.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/run/exit_status.h"
#include "tests/support/modem_on_pty.h"
#include "tests/support/temporary_folder.h"

namespace varno::test {
namespace {

// One row of the table. modemOptions start the modem, switches and input go to varno, and outcome
// and status are what the report and the process must then show. A status other than 0 is written
// with its constant from exit_status.h.
struct PeerCase {
  const char* name;
  std::vector<std::string> modemOptions;  // varno-modem's; "sim" for the built-in modem
  const char* switches;
  const char* input;  // standard input's bytes
  const char* outcome;
  int status;
};

class PeerOutcomes : public ::testing::TestWithParam<PeerCase> {};

// Runs varno through a shell instead of a pseudo-terminal, so that its input is a plain file that
// ends after c.input. An empty input is at its end from the first read.
TEST_P(PeerOutcomes, TheReportAndTheStatusSayWhetherTheJobWasDone) {
  const PeerCase& c = GetParam();
  ModemOnPty modem(c.modemOptions);
  ASSERT_FALSE(modem.path().empty());
  const testing::TemporaryFolder folder("varno-outcome");
  { std::ofstream(folder.file("in")) << c.input; }
  // env -i drops the caller's environment, so only the settings given here reach varno. The paths
  // are in single quotes, while the switches are left bare for the shell to split: "/Y /P1"
  // arrives as two arguments.
  const std::string command = "env -i VARNO_SPEAKER=none VARNO_EXIT_STATUS=outcome VARNO_COM1='" +
                              modem.path() + "' VARNO_REPORT='" + folder.file("r.json") + "' '" +
                              VARNO_BINARY + "' " + c.switches + " <'" + folder.file("in") +
                              "' >/dev/null 2>'" + folder.file("err") + "'";
  const int wait = std::system(command.c_str());
  // std::system gives a wait status, not an exit code, and WEXITSTATUS means something only after
  // this check.
  ASSERT_TRUE(WIFEXITED(wait));
  EXPECT_EQ(WEXITSTATUS(wait), c.status) << testing::fileContents(folder.file("err"));
  const std::string text = testing::fileContents(folder.file("r.json"));
  const auto report = nlohmann::json::parse(text);
  EXPECT_EQ(report.at("outcome").at("kind"), c.outcome) << text;
  EXPECT_EQ(report.at("status"), c.status);
}

// Silent and EndsAfterTheCommand have the same mute modem; /E alone turns no_answer into ok with
// status 0. The names become part of the test names, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Peers, PeerOutcomes,
    ::testing::Values(
        PeerCase{"Good", {}, "/Y /P1", "", "ok", 0},
        PeerCase{"Silent", {"--no-answer"}, "/Y /P1", "", "no_answer", host::noAnswerStatus},
        PeerCase{"AnswersError",
                 {"--answer-error"},
                 "/Y /P1",
                 "",
                 "failure_result",
                 host::failureResultStatus},
        PeerCase{"NumericError",
                 {"--answer-error", "--numeric"},
                 "/Y /P1",
                 "",
                 "failure_result",
                 host::failureResultStatus},
        PeerCase{"NumericOk", {"--numeric"}, "/Y /P1", "", "ok", 0},
        PeerCase{"AnswersTooLate",
                 {"--answer-delay-ms", "1500"},
                 "/Y /P1",
                 "",
                 "no_result_code",
                 host::noResultCodeStatus},
        PeerCase{"EndsAfterTheCommand", {"--no-answer"}, "/Y /P1 /E", "", "ok", 0},
        PeerCase{"InputEndsAtAQuestion", {}, "", "", "nothing_sent", host::nothingSentStatus},
        PeerCase{"TheUserSaysNo", {}, "/P1", "N", "nothing_sent", host::nothingSentStatus}),
    [](const ::testing::TestParamInfo<PeerCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace varno::test
