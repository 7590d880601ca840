// Every installed program's command line as GNU tools have it: --help and --version on
// standard output with status 0, a usage error on standard error with status 2 and the way to
// the help; every help within 80 columns; every man page listing every option.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/run/modem_usage.h"
#include "host/run/sim_usage.h"
#include "host/run/usage.h"
#include "tests/support/e2e_cases.h"

namespace varno::test {
namespace {

// The -1 marks a run that gave no exit status, so no case can mistake it for success. run() fills
// the fields by position, which ties their order to its initializer.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// The program run through the shell with `arguments`, its two streams apart.
Outcome run(const std::string& program, const std::string& arguments) {
  const std::filesystem::path folder = testing::TempDir();
  // The process id keeps test processes that run at the same time from sharing files. Within one
  // process the name is used again for each run, which works because run() waits for the program
  // and removes both files before it returns.
  const std::string stem = "varno-command-line-" + std::to_string(::getpid());
  const std::filesystem::path out = folder / (stem + ".out");
  const std::filesystem::path err = folder / (stem + ".err");
  // The arguments go in unquoted, so the shell splits them: "--listen nowhere:port" arrives as two
  // words and "" as none. COLUMNS is unset because Python's help wraps to it, and the caller's
  // terminal must not change the result. A program that hangs is ended by timeout with status 124,
  // which no case expects.
  const std::string command = "env -u COLUMNS timeout 60 " + program + " " + arguments +
                              " </dev/null >" + out.string() + " 2>" + err.string();
  const int wait = std::system(command.c_str());
  // std::system gives a wait status, not the exit status: on Linux an exit with 2 comes back as
  // 512. WEXITSTATUS holds only when WIFEXITED does, so a shell that could not be started or was
  // killed by a signal yields -1. Both files must be read here, before they are removed.
  Outcome outcome{WIFEXITED(wait) ? WEXITSTATUS(wait) : -1, fileText(out), fileText(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return outcome;
}

const std::string varno = VARNO_BINARY;
const std::string modem = VARNO_MODEM_BINARY;
const std::string sim = VARNO_SIM_BINARY;
const std::string traceSvg = std::string(VARNO_BINARY_DIR) + "/varno-trace-svg";

struct AnswerCase {
  std::string program;
  std::string arguments;
  std::string expected;
};

TEST(ProgramCommandLines, HelpAndVersionComeOnStandardOutputWithStatusZero) {
  const AnswerCase cases[] = {
      {varno, "--help", host::usageText()},
      {varno, "--version", host::versionText()},
      {modem, "--help", host::helpText(host::modem_usage::programHelp())},
      {modem, "--version", host::versionText("varno-modem")},
      {sim, "--help", host::helpText(host::sim_usage::programHelp())},
      {sim, "--version", host::versionText("varno-sim")},
  };
  for (const AnswerCase& c : cases) {
    const Outcome outcome = run(c.program, c.arguments);
    EXPECT_EQ(outcome.status, 0) << c.program << " " << c.arguments;
    EXPECT_EQ(outcome.out, c.expected) << c.program << " " << c.arguments;
    EXPECT_EQ(outcome.err, "") << c.program << " " << c.arguments;
  }
  // The cases above take their expected text from the host functions, so they show only that a
  // program prints that text unchanged. This line fixes the form of the version line itself.
  EXPECT_EQ(host::versionText("varno-sim"),
            std::string("varno-sim (varno) ") + VARNO_PROJECT_VERSION + "\n");
}

struct UsageErrorCase {
  std::string program;
  // Shell text, as in AnswerCase: an empty string runs the program with no argument at all.
  std::string arguments;
  std::string problem;  // the first line on standard error, after "PROGRAM: "
};

TEST(ProgramCommandLines, AUsageErrorSaysWhatIsWrongOnStandardErrorWithStatusTwo) {
  const UsageErrorCase cases[] = {
      {modem, "--bogus", "unknown option '--bogus'"},
      {modem, "--no-echo --help", "'--help' asks for nothing else: give it alone"},
      {modem, "--listen", "option '--listen' needs a value"},
      {modem, "--listen nowhere:port", "not [HOST:]PORT: 'nowhere:port'"},
      {modem, "--answer-delay-ms", "option '--answer-delay-ms' needs a value"},
      {modem, "--answer-delay-ms 5ms", "not whole milliseconds from 0 to 1000000000000: '5ms'"},
      {sim, "", "no scenario given"},
      {sim, "--bogus", "unknown option '--bogus'"},
      {sim, "--trace x.vcd s.json", "unknown option '--trace'"},
      {sim, "--help --version", "'--help' asks for nothing else: give it alone"},
      {sim, "--vcd t.vcd s.json --version", "'--version' asks for nothing else: give it alone"},
      {sim, "--expect", "no scenario given"},
      {sim, "-j 0 a.json", "option '-j' takes a whole number above 0, not '0'"},
      {sim, "-j", "option '-j' needs a value"},
      {sim, "--vcd t.vcd a.json b.json", "--vcd takes one scenario, without --expect"},
  };
  for (const UsageErrorCase& c : cases) {
    // A message begins with the bare program name, not with the path the program was started by.
    const std::string name = std::filesystem::path(c.program).filename();
    const Outcome outcome = run(c.program, c.arguments);
    EXPECT_EQ(outcome.status, 2) << name << " " << c.arguments;
    EXPECT_EQ(outcome.out, "") << name << " " << c.arguments;
    // The whole of standard error is compared, so an extra line fails as surely as a wrong one.
    EXPECT_EQ(outcome.err,
              name + ": " + c.problem + "\nTry '" + name + " --help' for more information.\n")
        << c.arguments;
  }
  // The timing picture's usage error is Python's, the same way round.
  const Outcome picture = run(traceSvg, "--bogus");
  EXPECT_EQ(picture.status, 2);
  EXPECT_EQ(picture.out, "");
  // Only the start is compared, since argparse words and wraps the rest in its own way.
  EXPECT_TRUE(picture.err.starts_with("usage: varno-trace-svg")) << picture.err;
}

TEST(ProgramCommandLines, EveryHelpFitsIn80Columns) {
  for (const std::string& program : {varno, modem, sim, traceSvg}) {
    const Outcome outcome = run(program, "--help");
    // Without this stop, a program that failed and printed nothing would have no line to measure
    // and would pass.
    ASSERT_EQ(outcome.status, 0) << program;
    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);) {
      // size() counts bytes, so a character of several bytes counts for more than its one column:
      // the check can be too strict but never too lax.
      EXPECT_LE(line.size(), 80u) << program << ": " << line;
    }
  }
}

// "--listen" as troff writes it in a page: "\-\-listen".
std::string troffName(std::string_view name) {
  std::string out;
  for (const char c : name) {
    // Hyphens inside a name are escaped too: "--no-echo" becomes "\-\-no\-echo".
    out += c == '-' ? std::string("\\-") : std::string(1, c);
  }
  return out;
}

// The page's text from the line after ".SH SECTION" to the next section.
std::string section(const std::string& page, const std::string& title) {
  const std::size_t start = page.find(".SH " + title + "\n");
  // With an empty text the search for an option fails, so a missing section is reported as lacking
  // each option.
  if (start == std::string::npos) {
    return "";
  }
  // The last section has no heading after it and runs to the end of the page.
  const std::size_t end = page.find("\n.SH ", start + 1);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The options of varno-trace-svg's help, from its list of them ("--port PORT" gives "--port").
std::vector<std::string> longOptionsIn(const std::string& help) {
  std::vector<std::string> options;
  // Starting at the list's heading leaves out the usage line, which names the options as well.
  std::size_t list = help.find("\noptions:\n");
  if (list == std::string::npos) {
    list = help.find("\noptional arguments:\n");  // Python before 3.10
  }
  std::istringstream words(list == std::string::npos ? "" : help.substr(list));
  for (std::string word; words >> word;) {
    // The search starts behind the two leading characters and cuts what follows the name:
    // "--port=PORT" gives "--port", and "-h," gives "-h", which the next test turns away. Only
    // lower-case letters and hyphens count as part of a name.
    const std::size_t end = word.find_first_not_of("-abcdefghijklmnopqrstuvwxyz", 2);
    word = word.substr(0, end);
    if (word.starts_with("--") && word.size() > 2 &&
        std::find(options.begin(), options.end(), word) == options.end()) {
      // The options keep the order of their first mention, which the caller's comparison relies
      // on.
      options.push_back(word);
    }
  }
  return options;
}

TEST(ProgramCommandLines, EachManPageListsEveryOptionInItsSynopsisAndItsOptions) {
  struct PageCase {
    std::string page;
    std::vector<std::string> options;
  };
  // The lines below fill these by index, so the order here must stay as it is.
  std::vector<PageCase> cases{{"varno-modem", {}}, {"varno-sim", {}}, {"varno-trace-svg", {}}};
  for (const host::UsageEntry& option : host::modem_usage::programHelp().options) {
    cases[0].options.emplace_back(host::optionWord(option));
  }
  for (const host::UsageEntry& option : host::sim_usage::programHelp().options) {
    cases[1].options.emplace_back(host::optionWord(option));
  }
  cases[2].options = longOptionsIn(run(traceSvg, "--help").out);
  // An empty list would let the page pass with nothing checked, so the parsed options are held to
  // a fixed list. An option added to the script must be added here too.
  ASSERT_EQ(cases[2].options, (std::vector<std::string>{"--help", "--port", "--baud"}));
  for (const PageCase& c : cases) {
    const std::string page =
        fileText(std::filesystem::path(VARNO_BINARY_DIR) / "man" / (c.page + ".1"));
    ASSERT_FALSE(page.empty()) << c.page;
    for (const std::string& option : c.options) {
      // The two sections are searched apart: an option named in only one of them still fails.
      EXPECT_NE(section(page, "SYNOPSIS").find(troffName(option)), std::string::npos)
          << c.page << "(1) SYNOPSIS lacks " << option;
      EXPECT_NE(section(page, "OPTIONS").find(troffName(option)), std::string::npos)
          << c.page << "(1) OPTIONS lacks " << option;
    }
  }
  const std::string varnoPage = fileText(std::filesystem::path(VARNO_BINARY_DIR) / "man/varno.1");
  for (const host::UsageEntry& entry : host::switchTable()) {
    // A switch is looked for as the table spells it, without troffName, so the page must hold that
    // very text.
    EXPECT_NE(section(varnoPage, "SWITCHES").find(std::string(entry.name)), std::string::npos)
        << "varno(1) lacks " << entry.name;
  }
}

}  // namespace
}  // namespace varno::test
