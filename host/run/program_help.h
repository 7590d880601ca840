#pragma once
// The help, version and usage-error texts of varno-modem and varno-sim, as GNU tools give
// them: help and version on standard output, a usage error on standard error with the way to
// the help. Their tables are the ones their man pages are made from.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/run/usage.h"

namespace varno::host {

inline constexpr UsageEntry helpOption{"--help", "print the help on standard output and end"};
inline constexpr UsageEntry versionOption{"--version",
                                          "print the version on standard output and end"};

struct ProgramHelp {
  std::string_view program;
  std::string_view synopsis;     // the "Usage:" lines, each ending in a line end
  std::string_view description;  // a paragraph, its lines within 80 columns
  std::span<const UsageEntry> options;
  std::span<const UsageEntry> exitStatuses;
  std::string_view seeAlso;  // such as "varno(1)"
};

// The whole help text, ending in a line end.
std::string helpText(const ProgramHelp& help);
// The help or the version when the whole command line (argv[1] on) asks for it.
std::optional<std::string> requestedText(const ProgramHelp& help, int argc, char** argv);
// What is wrong with a command line that asks for the help or the version among other words.
std::optional<std::string> requestNotAlone(int argc, char** argv);
// "PROGRAM (varno) VERSION", ending in a line end.
std::string versionText(std::string_view program);
// "PROGRAM: PROBLEM" and the way to the help, each on a line.
std::string usageErrorText(std::string_view program, std::string_view problem);
// What a command line gives for an option: its name up to the first blank ("--listen" of
// "--listen [HOST:]PORT").
std::string_view optionWord(const UsageEntry& option);

}  // namespace varno::host
