#pragma once
// varno-sim's command line: its options and exit statuses, the one place their names and
// meanings live (the help, the man page and the parser take them from here).

#include "host/run/program_help.h"

namespace varno::host::sim_usage {

inline constexpr UsageEntry vcd{
    "--vcd TRACE.vcd",
    "also write the run's timing trace (the serial lines bit by bit, the modem lines, the "
    "timer and the speaker) to TRACE.vcd as a Value Change Dump"};
inline constexpr UsageEntry expect{
    "--expect",
    "the files are cases: run each case's scenario and check the run against what the case "
    "expects, printing each difference on a line of its own (and, for a batch, a summary)"};
inline constexpr UsageEntry threads{
    "-j N", "run N scenarios of a batch at a time (default: the cores the process may use)"};

// A scenario read from standard input instead of a file.
inline constexpr std::string_view standardInputName = "-";

inline constexpr int badInput = 2;
inline constexpr int runFailed = 1;
inline constexpr int runDiffers = 3;

// The program's help: its options and exit statuses among it.
const ProgramHelp& programHelp();

}  // namespace varno::host::sim_usage
