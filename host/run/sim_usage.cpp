/*
 * Holds varno-sim's help as constant data: the header's option entries and the exit statuses form
 * two tables, and simHelp joins them with the fixed texts for helpText to lay out. programHelp()
 * gives out that one object.
 */
#include "host/run/sim_usage.h"

#include <array>

namespace varno::host::sim_usage {

namespace {

// The order here is the order in the help. An option declared in the header shows there only when
// it is listed here too.
constexpr std::array options{vcd, expect, threads, helpOption, versionOption};

// The names 1, 2 and 3 repeat runFailed, badInput and runDiffers from the header by hand, so
// change both together.
constexpr std::array exitStatuses{
    UsageEntry{"0",
               "the run took place and its report is printed (whatever the program's own exit "
               "status); with --expect, the run is as the case expects"},
    UsageEntry{"1",
               "the run itself failed, or the report or the trace could not be written; one "
               "message on standard error"},
    UsageEntry{"2",
               "a bad command line, an unreadable file, a malformed scenario or a trace file "
               "that cannot be made; one message on standard error"},
    UsageEntry{"3", "with --expect: the run differs from what the case expects"},
};

// Its spans point at the constant tables above, which last as long as the program. helpText adds
// the description as it stands, so the line breaks in it must be kept by hand.
constexpr ProgramHelp simHelp{
    .program = "varno-sim",
    .synopsis =
        "Usage: varno-sim [--vcd TRACE.vcd] SCENARIO.json\n"
        "       varno-sim --expect CASE.json\n"
        "       varno-sim [--expect] [-j N] PATH...\n"
        "       varno-sim --help | --version\n",
    .description =
        "Runs VARNO once on the modelled PC in virtual time, as the scenario describes\n"
        "it, and prints a JSON report of everything observable on standard output: the\n"
        "screen, standard output, the bytes on the serial line with their times, the\n"
        "modem lines, the files on C:, the speaker and the exit status. A SCENARIO.json\n"
        "of - reads the scenario from standard input. Given several files, a folder of\n"
        "them or JSON Lines on standard input (-), it runs them all in one process, each\n"
        "on a machine of its own, and prints one JSON line per scenario in input order.\n"
        "A batch ends with the highest status of its scenarios (with --expect, 1 when\n"
        "any case is not as expected). A scenario is at most 4 MiB, nested at most 64\n"
        "deep. The formats are in scenario.md, with the documentation.\n",
    .options = options,
    .exitStatuses = exitStatuses,
    .seeAlso = "varno-sim(1) and varno(1)",
};

}  // namespace

const ProgramHelp& programHelp() {
  return simHelp;
}

}  // namespace varno::host::sim_usage
