/*
 * Tells a lone help or version request from a run, and joins the arguments into the DOS tail; the
 * joining keeps no quoting, so one argument "a b" and two arguments "a" and "b" give the same
 * tail.
 */
#include "host/run/command_line.h"

#include <string_view>

namespace varno::host {

CommandRequest commandRequest(std::span<const char* const> arguments) {
  if (arguments.size() != 1) {
    return CommandRequest::run;
  }
  const std::string_view only = arguments[0];
  if (only == "--help" || only == "-h") {
    return CommandRequest::help;
  }
  if (only == "--version") {
    return CommandRequest::version;
  }
  return CommandRequest::run;
}

std::string commandTail(std::span<const char* const> arguments) {
  std::string tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) {
      tail += ' ';
    }
    tail += arguments[i];
  }
  return tail;
}

}  // namespace varno::host
