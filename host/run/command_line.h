#pragma once
// What the command line asks of varno. `--help`, `-h` and `--version` are requests of their
// own only when they are the whole command line; any other command line is the DOS command
// tail, so that `/HELP` still means /H as the DOS program reads it.

#include <span>
#include <string>

namespace varno::host {

enum class CommandRequest { run, help, version };

// The arguments after the program's name.
CommandRequest commandRequest(std::span<const char* const> arguments);
// The DOS command tail: the arguments joined with one blank each.
std::string commandTail(std::span<const char* const> arguments);

}  // namespace varno::host
