// varno-modem: the built-in Hayes modem on a pseudo-terminal, for tests and for trying VARNO
// without a modem. Prints the slave's path, then serves until SIGINT, SIGTERM or SIGHUP:
//   VARNO_COM1=$(varno-modem &) ...   or   varno-modem [options]  (then VARNO_COM1=<path> varno)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/modem_server.h"

namespace {

constexpr const char* usage =
    "usage: varno-modem [--answer-delay-ms N] [--no-answer] [--no-echo] [--dtr-hangs-up]\n";

bool parseArguments(int argc, char** argv, varno::sim::HayesModemSettings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--answer-delay-ms" && i + 1 < argc) {
      settings.faults.answerDelay = std::strtoull(argv[++i], nullptr, 10) * 1'000'000;
    } else if (argument == "--no-answer") {
      settings.faults.noAnswer = true;
    } else if (argument == "--no-echo") {
      settings.profile.echo = false;
    } else if (argument == "--dtr-hangs-up") {
      settings.profile.dtrAction = varno::sim::DtrAction::hangUp;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  varno::sim::HayesModemSettings settings;
  if (!parseArguments(argc, argv, settings)) {
    std::fputs(usage, stderr);
    return 2;
  }
  std::string problem;
  const auto server = varno::host::ModemServer::open(settings, problem);
  if (!server) {
    std::fprintf(stderr, "varno-modem: %s\n", problem.c_str());
    return 1;
  }
  varno::host::stopOnSignals();
  std::printf("%s\n", server->slavePath().c_str());
  std::fflush(stdout);
  constexpr int idleWaitMs = 1000;
  while (!varno::host::stopRequested()) {
    if (!server->serveOnce(idleWaitMs)) {
      std::fprintf(stderr, "varno-modem: %s\n", server->problem().c_str());
      return 1;
    }
  }
  return 0;
}
