// varno-modem: the built-in Hayes modem on a pseudo-terminal, for tests and for trying VARNO
// without a modem. Prints the slave's path, then serves until SIGINT, SIGTERM or SIGHUP:
//   VARNO_COM1=$(varno-modem &) ...   or   varno-modem [options]  (then VARNO_COM1=<path> varno)
// With --listen [HOST:]PORT it serves the modem over TCP with the COM port control option
// instead, on the loopback address unless another is given, and prints HOST:PORT (port 0 takes
// a free one): then VARNO_COM1=rfc2217://<that> varno.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "host/modem_listener.h"
#include "host/modem_server.h"

namespace {

constexpr const char* usage =
    "usage: varno-modem [--answer-delay-ms N] [--no-answer] [--no-echo] [--dtr-hangs-up]\n"
    "                   [--listen [HOST:]PORT]\n";

constexpr const char* loopbackHost = "127.0.0.1";
constexpr int idleWaitMs = 1000;

bool parseArguments(int argc, char** argv, varno::sim::HayesModemSettings& settings,
                    std::optional<varno::host::TcpEndpoint>& listen) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--listen" && i + 1 < argc) {
      listen = varno::host::parseEndpoint(argv[++i], loopbackHost);
      if (!listen) {
        return false;
      }
    } else if (argument == "--answer-delay-ms" && i + 1 < argc) {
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

int serveOverTcp(const varno::host::TcpEndpoint& endpoint,
                 const varno::sim::HayesModemSettings& settings) {
  std::string problem;
  const auto listener = varno::host::ModemListener::open(endpoint, settings, problem);
  if (!listener) {
    std::fprintf(stderr, "varno-modem: %s\n", problem.c_str());
    return 1;
  }
  varno::host::stopOnSignals();
  std::printf("%s\n", listener->address().c_str());
  std::fflush(stdout);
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
  varno::sim::HayesModemSettings settings;
  std::optional<varno::host::TcpEndpoint> listen;
  if (!parseArguments(argc, argv, settings, listen)) {
    std::fputs(usage, stderr);
    return 2;
  }
  if (listen) {
    return serveOverTcp(*listen, settings);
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
  while (!varno::host::stopRequested()) {
    if (!server->serveOnce(idleWaitMs)) {
      std::fprintf(stderr, "varno-modem: %s\n", server->problem().c_str());
      return 1;
    }
  }
  return 0;
}
