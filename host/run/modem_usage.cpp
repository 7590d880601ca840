/*
 * Holds the modem program's help as compile-time data: the option entries and exit statuses are
 * gathered into one ProgramHelp, which programHelp() hands out by reference.
 */
#include "host/run/modem_usage.h"

#include <array>

namespace varno::host::modem_usage {

namespace {

// An entry declared in the header joins this help only once it is listed here too.
constexpr std::array options{listen,      answerDelay, noAnswer,   noEcho,       dtrHangsUp,
                             answerError, numeric,     helpOption, versionOption};

// The numbers are plain text, so the "2" has to be kept equal to usageStatus by hand.
constexpr std::array exitStatuses{
    UsageEntry{"0", "stopped by SIGINT, SIGTERM or SIGHUP, or help or version printed"},
    UsageEntry{"1",
               "the pseudo-terminal or the listening socket could not be made, or serving "
               "failed; the reason is on standard error"},
    UsageEntry{"2", "an option it does not know or a bad value; the reason is on standard error"},
};

// Designated initialisers must follow the order in which ProgramHelp declares its members.
constexpr ProgramHelp modemHelp{
    .program = "varno-modem",
    .synopsis =
        "Usage: varno-modem [OPTION]...\n"
        "       varno-modem --help | --version\n",
    .description =
        "Serves VARNO's built-in Hayes modem on a pseudo-terminal until SIGINT, SIGTERM\n"
        "or SIGHUP: prints the path of the terminal (with --listen, the address) as its\n"
        "first line and closes standard output. A pseudo-terminal has no modem lines;\n"
        "VARNO reads them as on. Use it as VARNO_COM1=PATH varno, or\n"
        "VARNO_COM1=rfc2217://ADDRESS.\n",
    .options = options,
    .exitStatuses = exitStatuses,
    .seeAlso = "varno-modem(1) and varno(1)",
};

}  // namespace

// The object has static storage, so the reference stays valid for the whole program.
const ProgramHelp& programHelp() {
  return modemHelp;
}

}  // namespace varno::host::modem_usage
