// varno-modem: the built-in Hayes modem on a pseudo-terminal, for tests and for trying VARNO
// without a modem. Prints the slave's path and closes standard output, then serves until
// SIGINT, SIGTERM or SIGHUP:
//   VARNO_COM1=$(varno-modem &) varno /Y /P1   or   varno-modem [options] &  (then
//   VARNO_COM1=<the path it printed> varno)
// With --listen [HOST:]PORT it serves the modem over TCP with the COM port control option
// instead, on the loopback address unless another is given, and prints HOST:PORT (port 0 takes
// a free one): then VARNO_COM1=rfc2217://<that> varno. The options are in
// host/run/modem_usage.h.

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "host/modem_server/modem_listener.h"
#include "host/modem_server/modem_server.h"
#include "host/run/modem_usage.h"

namespace {

using namespace varno::host::modem_usage;
using varno::host::optionWord;

constexpr std::uint64_t nanosecondsPerMs = 1'000'000;

constexpr const char* loopbackHost = "127.0.0.1";
constexpr int idleWaitMs = 1000;

// Whole milliseconds, digits only: no sign, no blanks, nothing after them, not too many.
bool readMilliseconds(std::string_view text, std::uint64_t& ms) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, ms);
  return error == std::errc() && stop == end && ms <= longestAnswerDelayMs;
}

// The settings the options ask for; what is wrong with them in `problem`.
bool parseArguments(int argc, char** argv, varno::sim::HayesModemSettings& settings,
                    std::optional<varno::host::TcpEndpoint>& listening, std::string& problem) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool valueFollows = i + 1 < argc;
    if ((argument == optionWord(listen) || argument == optionWord(answerDelay)) && !valueFollows) {
      problem = "option '" + std::string(argument) + "' needs a value";
      return false;
    }
    if (argument == optionWord(listen)) {
      listening = varno::host::parseEndpoint(argv[++i], loopbackHost);
      if (!listening) {
        problem = "not [HOST:]PORT: '" + std::string(argv[i]) + "'";
        return false;
      }
    } else if (argument == optionWord(answerDelay)) {
      std::uint64_t ms = 0;
      if (!readMilliseconds(argv[++i], ms)) {
        problem = "not whole milliseconds from 0 to " + std::to_string(longestAnswerDelayMs) +
                  ": '" + std::string(argv[i]) + "'";
        return false;
      }
      settings.faults.answerDelay = ms * nanosecondsPerMs;
    } else if (argument == optionWord(noAnswer)) {
      settings.faults.noAnswer = true;
    } else if (argument == optionWord(noEcho)) {
      settings.profile.echo = false;
    } else if (argument == optionWord(dtrHangsUp)) {
      settings.profile.dtrAction = varno::sim::DtrAction::hangUp;
    } else if (argument == optionWord(answerError)) {
      settings.faults.answerError = true;
    } else if (argument == optionWord(numeric)) {
      settings.profile.verbose = false;
    } else {
      problem = "unknown option '" + std::string(argument) + "'";
      return false;
    }
  }
  return true;
}

// Help and version go to standard output.
int answer(const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (written && std::fflush(stdout) == 0) {
    return 0;
  }
  std::perror("varno-modem: standard output");
  return 1;
}

// Standard output ends after the path, so that $(varno-modem &) returns while it serves; the
// descriptor stays taken (by /dev/null) so no later open lands on it.
bool printAndCloseStandardOutput(const std::string& line) {
  std::printf("%s\n", line.c_str());
  if (std::fflush(stdout) != 0) {
    return false;
  }
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) {
    return false;
  }
  const bool replaced = ::dup2(null, STDOUT_FILENO) == STDOUT_FILENO;
  ::close(null);
  return replaced;
}

int serveOverTcp(const varno::host::TcpEndpoint& endpoint,
                 const varno::sim::HayesModemSettings& settings) {
  std::string problem;
  const auto listener = varno::host::ModemListener::open(endpoint, settings, problem);
  if (!listener) {
    std::fprintf(stderr, "varno-modem: %s\n", problem.c_str());
    return 1;
  }
  varno::host::stopOnSignals();
  if (!printAndCloseStandardOutput(listener->address())) {
    std::perror("varno-modem: standard output");
    return 1;
  }
  while (!varno::host::stopRequested()) {
    if (!listener->serveOnce(idleWaitMs)) {
      std::perror("varno-modem: waiting for the network");
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto text = varno::host::requestedText(programHelp(), argc, argv)) {
    return answer(*text);
  }
  varno::sim::HayesModemSettings settings;
  std::optional<varno::host::TcpEndpoint> listening;
  std::string problem = varno::host::requestNotAlone(argc, argv).value_or("");
  if (!problem.empty() || !parseArguments(argc, argv, settings, listening, problem)) {
    std::fputs(varno::host::usageErrorText(programHelp().program, problem).c_str(), stderr);
    return usageStatus;
  }
  if (listening) {
    return serveOverTcp(*listening, settings);
  }
  const auto server = varno::host::ModemServer::open(settings, problem);
  if (!server) {
    std::fprintf(stderr, "varno-modem: %s\n", problem.c_str());
    return 1;
  }
  varno::host::stopOnSignals();
  if (!printAndCloseStandardOutput(server->slavePath())) {
    std::perror("varno-modem: standard output");
    return 1;
  }
  while (!varno::host::stopRequested()) {
    if (!server->serveOnce(idleWaitMs)) {
      std::fprintf(stderr, "varno-modem: %s\n", server->problem().c_str());
      return 1;
    }
  }
  return 0;
}
