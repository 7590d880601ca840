// Builds a man page from its template: a line that is only the mark of a table of a program's
// --help (@SWITCHES@, @MODEM_OPTIONS@, ..., below) becomes that table as troff, so the pages
// say what the help says; @VERSION@ becomes the version.
//   man_page TEMPLATE OUTPUT

#include <array>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include "host/run/modem_usage.h"
#include "host/run/sim_usage.h"
#include "host/run/usage.h"

namespace {

using varno::host::UsageEntry;

// Backslashes escaped, names in `backticks` in bold, a leading dot or quote made text.
std::string troffText(std::string_view text) {
  std::string out;
  bool bold = false;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '`') {
      out += bold ? "\\fR" : "\\fB";
      bold = !bold;
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) {
    out.insert(0, "\\&");
  }
  return out;
}

std::string table(std::span<const UsageEntry> entries) {
  std::string out;
  for (const UsageEntry& entry : entries) {
    out += ".TP\n.B " + troffText(entry.name) + "\n" + troffText(entry.meaning) + "\n";
  }
  return out;
}

std::string replaceAll(std::string line, std::string_view mark, std::string_view text) {
  for (std::size_t at = line.find(mark); at != std::string::npos;
       at = line.find(mark, at + text.size())) {
    line.replace(at, mark.size(), text);
  }
  return line;
}

struct TableMark {
  std::string_view mark;
  std::span<const UsageEntry> (*table)();
};

constexpr std::array tableMarks{
    TableMark{"@SWITCHES@", varno::host::switchTable},
    TableMark{"@KEYS@", varno::host::keyTable},
    TableMark{"@ENVIRONMENT@", varno::host::environmentTable},
    TableMark{"@EXIT_STATUS@", varno::host::exitStatusTable},
    TableMark{"@MODEM_OPTIONS@", [] { return varno::host::modem_usage::programHelp().options; }},
    TableMark{"@MODEM_EXIT_STATUS@",
              [] { return varno::host::modem_usage::programHelp().exitStatuses; }},
    TableMark{"@SIM_OPTIONS@", [] { return varno::host::sim_usage::programHelp().options; }},
    TableMark{"@SIM_EXIT_STATUS@",
              [] { return varno::host::sim_usage::programHelp().exitStatuses; }},
};

// The line as troff: a table for its mark, else the line with the version put in.
std::string pageLine(const std::string& line, std::string_view version) {
  for (const TableMark& mark : tableMarks) {
    if (line == mark.mark) {
      return table(mark.table());
    }
  }
  return replaceAll(line, "@VERSION@", version) + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: man_page TEMPLATE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "man_page: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string version = varno::host::versionText();
  version = version.substr(version.find(' ') + 1);
  version.pop_back();  // the line end
  std::string page;
  for (std::string line; std::getline(in, line);) {
    page += pageLine(line, version);
  }
  std::ofstream out(argv[2]);
  out << page;
  out.close();
  if (!out) {
    std::cerr << "man_page: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
