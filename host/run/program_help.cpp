/*
 * Puts together the help, version and usage-error texts; requestedText answers a command line of
 * one word, and requestNotAlone turns down one that mixes such a request with other words.
 */
#include "host/run/program_help.h"

#ifndef VARNO_VERSION
#error "VARNO_VERSION comes from project(VERSION) in CMakeLists.txt"
#endif

namespace varno::host {

std::string helpText(const ProgramHelp& help) {
  std::string out(help.synopsis);
  out += '\n';
  out += help.description;
  out += usageTable("Options", help.options);
  out += usageTable("Exit status", help.exitStatuses);
  out += "\nSee ";
  out += help.seeAlso;
  out += ".\n";
  return out;
}

std::optional<std::string> requestedText(const ProgramHelp& help, int argc, char** argv) {
  if (argc == 2 && argv[1] == optionWord(helpOption)) {
    return helpText(help);
  }
  if (argc == 2 && argv[1] == optionWord(versionOption)) {
    return versionText(help.program);
  }
  return std::nullopt;
}

std::optional<std::string> requestNotAlone(int argc, char** argv) {
  // With a single word the loop is never entered, as requestedText deals with that case; for
  // --help x, argc is 3 and the first match gives the message.
  for (int i = 1; i < argc && argc > 2; ++i) {
    const std::string_view word = argv[i];
    if (word == optionWord(helpOption) || word == optionWord(versionOption)) {
      return "'" + std::string(word) + "' asks for nothing else: give it alone";
    }
  }
  return std::nullopt;
}

std::string versionText(std::string_view program) {
  return std::string(program) + " (varno) " + VARNO_VERSION + '\n';
}

std::string usageErrorText(std::string_view program, std::string_view problem) {
  const std::string name(program);
  return name + ": " + std::string(problem) + "\nTry '" + name + " --help' for more information.\n";
}

std::string_view optionWord(const UsageEntry& option) {
  // Without a blank, find gives npos and substr returns the whole name, as for --help; "-j N"
  // gives -j.
  return option.name.substr(0, option.name.find(' '));
}

}  // namespace varno::host
