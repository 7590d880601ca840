/*
 * Builds the text varno prints about its own use from tables of names and meanings, and hands out
 * the same tables through accessors. usageText() puts the fixed head first and has appendTable lay
 * out each table in two columns, with filled() breaking the meanings into lines. The tables are
 * constant except the environment's: its first entry names the machine's serial ports and the
 * forms the backends take, so it is put together on first use and kept.
 */
#include "host/run/usage.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "host/serial/backend_registry.h"
#include "host/serial/serial_config.h"

#ifndef VARNO_VERSION
#error "VARNO_VERSION comes from project(VERSION) in CMakeLists.txt"
#endif

namespace varno::host {

namespace {

// Meanings may carry backticks around literal text; appendTable takes them out for the terminal,
// while the accessors hand them on unchanged.
constexpr std::array switches{
    UsageEntry{"/Y", "do not ask \"Take the modem off-hook? [Y,n]\""},
    UsageEntry{"/Pn",
               "use port n (1 or 2; the last character of the word counts) and do not ask for it"},
    UsageEntry{"/Lname", "append one line per run to the file `name` (created when missing)"},
    UsageEntry{"/S", "sound fifteen short tones at the end"},
    UsageEntry{"/H", "put the modem on-hook (`ATM0H0`) instead of off-hook (`ATM0H1`)"},
    UsageEntry{"/E", "end right after the command was sent, without showing the modem's answer"},
};

constexpr std::array keys{
    UsageEntry{"Y, N, Enter", "answer the first question"},
    UsageEntry{"1, 2, Enter", "answer the second question (Enter aborts)"},
    UsageEntry{"Ctrl+S", "Ctrl+Num Lock: pauses the run until the next key"},
    UsageEntry{"Ctrl+P", "Ctrl+PrtSc: switches printer echo on and off"},
    UsageEntry{"Ctrl+C", "Ctrl+Break: does not stop the run"},
};

// "VARNO_COM1, VARNO_COM2": a variable for each port of the machine's table.
std::string portVariables() {
  std::string names;
  // The comma goes before each name but port 1's, which relies on serialPortNumbers() giving port
  // 1 first.
  for (const int port : serialPortNumbers()) {
    names += (port == 1 ? "" : ", ") + portVariable(port);
  }
  return names;
}

// The ports' entry: the forms of the backend registry.
UsageEntry portEntry() {
  // Static, because the returned entry only refers to these two strings; as plain locals they
  // would be gone when the caller reads it.
  static const std::string names = portVariables();
  static const std::string meaning =
      "what the port is: " + backendFormsHelp() +
      ". Unset, the port is absent: VARNO never opens a device nobody named";
  return UsageEntry{names, meaning};
}

// Leaves out the ports' entry, whose text is put together at run time; environmentTable() sets
// that one in front.
constexpr std::array otherSettings{
    UsageEntry{"VARNO_DRIVE_C",
               "the folder that is drive C:\\ (default: the root folder, with the current folder "
               "as the current directory). `VARNO_DRIVE_D` and so on map further drives"},
    UsageEntry{"VARNO_LPT1",
               "file or device that receives printer echo (Ctrl+PrtSc); unset, it is discarded"},
    UsageEntry{"VARNO_SPEAKER",
               "`wav:FILE` writes the tones to a WAV file, `none` keeps quiet; unset, the sound "
               "device is used when there is one, else the terminal bell rings as each tone "
               "starts"},
    UsageEntry{"VARNO_TRACE",
               "`FILE.vcd`: writes a timing trace of the serial lines, the modem lines and the "
               "speaker to FILE (see the README's \"Timing trace\"); unset, none. A file that "
               "cannot be made stops the start (status 255)"},
    UsageEntry{"NO_COLOR", "set and not empty: the screen is drawn without colours"},
    UsageEntry{"TERM",
               "`dumb` (a terminal without cursor addressing): the screen comes as plain "
               "lines, as redirected output gets it"},
    UsageEntry{"VARNO_EXIT_STATUS",
               "`outcome`: the status says whether the job was done: 0 only when the modem "
               "answered OK to the command (with /E: when the whole command left the line), "
               "else the run's exit code or 80 to 84 (see Exit status); `code`: the process "
               "exits with the run's exit code (the number of the \"Exit code:\" line, or of "
               "the error that ended the run); `dos` or unset: 0, as DOS received it"},
    UsageEntry{"VARNO_HOLD",
               "`1`: a line whose modem answered OK is held after the exit report as the "
               "command left it (the device open, DTR and RTS on), using no CPU, until SIGTERM, "
               "SIGINT or SIGHUP; then DTR and RTS drop and the lock goes. A far end that goes "
               "away meanwhile ends the run with status 84. `0` or unset: the line is let go at "
               "the end, as DOS did"},
    UsageEntry{"VARNO_REPORT",
               "`FILE`: at the end of every run a JSON report of what happened on the line is "
               "written to FILE, replaced whole (see the README's \"The run report\")"},
};

// One number can mean different things under different settings: 82 is the run's own exit code
// with VARNO_EXIT_STATUS=code, but bytes without a result code with outcome. Entries that depend
// on a setting therefore name it.
constexpr std::array exitStatuses{
    UsageEntry{"0",
               "the run ended (with `VARNO_EXIT_STATUS=code`: its exit code was 0; with "
               "`outcome`: the modem answered OK)"},
    UsageEntry{"1-253",
               "with `VARNO_EXIT_STATUS=code`: the run's exit code (24 device timeout, "
               "64 bad port or file name, 68 device unavailable, ...)"},
    UsageEntry{"254", "with `VARNO_EXIT_STATUS=code`: a run-time error numbered above 253"},
    UsageEntry{"1-79", "with `VARNO_EXIT_STATUS=outcome`: the run's exit code, when it was not 0"},
    UsageEntry{"80", "with `VARNO_EXIT_STATUS=outcome`: nothing came back to the command"},
    UsageEntry{"81",
               "with `VARNO_EXIT_STATUS=outcome`: the modem answered a result code other than "
               "OK (ERROR, NO CARRIER, BUSY, NO DIALTONE, NO ANSWER, CONNECT)"},
    UsageEntry{"82",
               "with `VARNO_EXIT_STATUS=outcome`: bytes came back (an echo), but no result code"},
    UsageEntry{"83",
               "with `VARNO_EXIT_STATUS=outcome`: no command left the line (a question met the "
               "end of input, or was answered No)"},
    UsageEntry{"84", "with `VARNO_HOLD=1`: the far end went away while the line was held"},
    UsageEntry{"255",
               "VARNO could not start on this machine (a bad setting, a folder or file it cannot "
               "open); the reason is on standard error"},
    UsageEntry{"128+n", "signal n ended the run"},
};

// Printed as it stands, so its lines are broken by hand; filled() serves only the meanings in the
// tables.
constexpr std::string_view usageHead =
    "Usage: varno [SWITCH]...\n"
    "       varno --help | -h | --version\n"
    "\n"
    "Takes a Hayes-compatible modem off-hook (or on-hook with /H) through COM1 or\n"
    "COM2 with the speaker off, shows the modem's answer and ends with an exit\n"
    "report. The line runs at 2400 bit/s, 8 data bits, no parity, 1 stop bit. The\n"
    "arguments are the DOS command tail: words in either case, only the first two\n"
    "characters of each and the first ten words count.\n";

std::string withoutBackticks(std::string_view text) {
  std::string plain;
  for (const char c : text) {
    if (c != '`') {
      plain += c;
    }
  }
  return plain;
}

// Words filled to the line width, every line but the first indented to `indent`.
std::string filled(std::string_view text, std::size_t indent, std::size_t firstColumn) {
  constexpr std::size_t lineWidth = 79;
  std::string out;
  // Counts the characters already on the line, the caller's part included, so the first line
  // breaks at the same width as the rest.
  std::size_t column = firstColumn;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view word = text.substr(start, end - start);
    // A word moves to a new line when it and the blank before it would pass 79: at column 75 a
    // three-letter word still fits (79), a four-letter one does not (80). At the indent itself
    // there is neither break nor blank, so a word too long for the width stands on a line of its
    // own and runs over.
    if (column > indent && column + 1 + word.size() > lineWidth) {
      out += '\n' + std::string(indent, ' ');
      column = indent;
    } else if (column > indent) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    // Steps over the blank; after the last word this passes the end of the text, which stops the
    // loop.
    start = end + 1;
  }
  return out;
}

void appendTable(std::string& out, std::string_view title, std::span<const UsageEntry> table) {
  constexpr std::size_t nameWidth = 24;
  out += '\n';
  out += title;
  out += ":\n";
  for (const UsageEntry& entry : table) {
    std::string line = "  " + std::string(entry.name);
    // At least two blanks must part name and meaning. A name of 20 characters makes 22 with its
    // indent and just fits the 24 columns; one of 21 gets a line of its own, and its meaning
    // starts on the next.
    if (line.size() + 2 > nameWidth) {
      line += '\n';
      line += std::string(nameWidth, ' ');
    } else {
      line.resize(nameWidth, ' ');
    }
    // Both branches leave the line at column 24, hence the same number for the indent and the
    // first column.
    out += line + filled(withoutBackticks(entry.meaning), nameWidth, nameWidth) + '\n';
  }
}

}  // namespace

std::span<const UsageEntry> switchTable() {
  return switches;
}
std::span<const UsageEntry> keyTable() {
  return keys;
}
std::span<const UsageEntry> environmentTable() {
  // Built once, on the first call, and static so that the returned span stays valid.
  static const auto table = [] {
    // One place more than the constant table: the ports' entry takes the first, and the copy
    // starts at the second.
    std::array<UsageEntry, otherSettings.size() + 1> entries{portEntry()};
    std::copy(otherSettings.begin(), otherSettings.end(), entries.begin() + 1);
    return entries;
  }();
  return table;
}
std::span<const UsageEntry> exitStatusTable() {
  return exitStatuses;
}

std::string usageText() {
  std::string out(usageHead);
  appendTable(out, "Switches", switches);
  appendTable(out, "Keys (a terminal cannot send Ctrl+Num Lock, Ctrl+PrtSc or Ctrl+Break)", keys);
  appendTable(out, "Environment", environmentTable());
  appendTable(out, "Exit status", exitStatuses);
  out += "\nSee varno(1), varno-modem(1) and varno-sim(1).\n";
  return out;
}

// Gives helpText in program_help.cpp the same table layout as usageText() has.
std::string usageTable(std::string_view title, std::span<const UsageEntry> table) {
  std::string out;
  appendTable(out, title, table);
  return out;
}

// For varno itself; the overload in program_help.cpp takes a program's name and puts varno in
// brackets after it.
std::string versionText() {
  return std::string("varno ") + VARNO_VERSION + '\n';
}

}  // namespace varno::host
