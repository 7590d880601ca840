#pragma once
// varno-modem's command line: its options and exit statuses, the one place their names and
// meanings live (the help, the man page and the parser take them from here).

#include <cstdint>

#include "host/run/program_help.h"

namespace varno::host::modem_usage {

inline constexpr UsageEntry listen{
    "--listen [HOST:]PORT",
    "serve the modem over TCP with the COM port control option (RFC 2217) instead, on HOST "
    "(127.0.0.1 unless given) and PORT (0 takes a free one), and print HOST:PORT"};
inline constexpr UsageEntry answerDelay{
    "--answer-delay-ms N",
    "wait N ms (0 to 1000000000000) between the command's CR and its result code"};
inline constexpr UsageEntry noAnswer{"--no-answer", "stay silent: neither echo nor result codes"};
inline constexpr UsageEntry noEcho{"--no-echo", "do not echo the command (`ATE0`)"};
inline constexpr UsageEntry dtrHangsUp{"--dtr-hangs-up", "hang up when DTR drops (`AT&D2`)"};
inline constexpr UsageEntry answerError{"--answer-error",
                                        "echo the command, then answer `ERROR` to every one"};
inline constexpr UsageEntry numeric{
    "--numeric", "give result codes as digits (`ATV0`): `0\\r` for OK, `4\\r` for ERROR"};

inline constexpr std::uint64_t longestAnswerDelayMs = 1'000'000'000'000;  // as a scenario's

inline constexpr int usageStatus = 2;

// The program's help: its options and exit statuses among it.
const ProgramHelp& programHelp();

}  // namespace varno::host::modem_usage
