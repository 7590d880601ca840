/*
 * Judges whether the job was done from the bytes on each port and the run's ending, and puts the
 * result into words. runOutcome() takes the first port that sent anything, classes its answer, and
 * lets a non-zero exit code override the kind. The tail readers share tailWords(), so they agree
 * on what counts as a word.
 */
#include "host/run/outcome.h"

#include <cctype>

#include "app/switches.h"

namespace varno::host {

namespace {

using Kind = RunOutcome::Kind;
using Answer = report::ModemAnswer::Outcome;

bool commandLeftWhole(const std::string& sent) {
  return sent.find('\r') != std::string::npos;
}

Kind kindOfAnswer(Answer answer) {
  switch (answer) {
    case Answer::ok:
      return Kind::ok;
    case Answer::none:
      return Kind::noAnswer;
    case Answer::noResultCode:
      return Kind::noResultCode;
    case Answer::failure:
    // A connect answer is classed with the failures; only ok counts as success.
    case Answer::connect:
      return Kind::failureResult;
  }
  return Kind::noAnswer;
}

}  // namespace

RunOutcome runOutcome(const RunEnding& ending, const std::vector<std::optional<PortTraffic>>& ports,
                      bool endsAfterCommand) {
  RunOutcome outcome;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    // The lowest port with sent bytes decides and later ones are not looked at; slot 1 gives port
    // 2.
    if (ports[i] && !ports[i]->sent.empty()) {
      outcome.port = static_cast<int>(i) + 1;
      outcome.answer = report::modemAnswer(ports[i]->received);
      // Without a CR the command is not complete, and the kind stays as RunOutcome starts it, even
      // if bytes came back.
      if (commandLeftWhole(ports[i]->sent)) {
        // With /E a whole command is enough, whatever came back.
        outcome.kind = endsAfterCommand ? Kind::ok : kindOfAnswer(outcome.answer.outcome);
      }
      break;
    }
  }
  const bool exitCodeZero = ending.kind == RunEnding::Kind::running || ending.number == 0;
  if (!exitCodeZero) {
    // Only the kind changes; port and answer stay, so the caller can still record what the modem
    // said.
    outcome.kind = Kind::runError;
  }
  return outcome;
}

namespace {

// The words as the program reads them: blanks and tabs between, the first ten, the tail cut at
// its first NUL or CR.
std::vector<std::string_view> tailWords(std::string_view tail) {
  // The length 2 keeps the NUL in the set, where a plain literal would end at it. If neither
  // character is found, the whole tail is kept.
  tail = tail.substr(0, tail.find_first_of(std::string_view("\0\r", 2)));
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < tail.size() && words.size() < static_cast<std::size_t>(maxCommandWords)) {
    while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t'))
      ++i;
    const std::size_t start = i;
    while (i < tail.size() && tail[i] != ' ' && tail[i] != '\t')
      ++i;
    // False after trailing blanks, which would otherwise add an empty word.
    if (i > start) {
      words.push_back(tail.substr(start, i - start));
    }
  }
  return words;
}

// Looks at the first two characters only, so /e and /Exyz both match; letter must be given in
// upper case.
bool isSwitch(std::string_view word, char letter) {
  return word.size() >= 2 && word[0] == '/' &&
         std::toupper(static_cast<unsigned char>(word[1])) == letter;
}

}  // namespace

bool tailEndsAfterCommand(std::string_view tail) {
  for (const std::string_view word : tailWords(tail)) {
    if (isSwitch(word, 'E')) {
      return true;
    }
  }
  return false;
}

int tailPort(std::string_view tail) {
  int port = 0;
  for (const std::string_view word : tailWords(tail)) {
    if (isSwitch(word, 'P')) {
      const char last = word.back();
      // The last character decides: /P2 and /P:2 give 2, /P12 also gives 2, and /P gives 0. A
      // later /P replaces an earlier one, even with 0.
      port = last >= '0' && last <= '9' ? last - '0' : 0;
    }
  }
  return port;
}

std::string outcomeText(const RunOutcome& outcome, const RunEnding& ending) {
  switch (outcome.kind) {
    case Kind::ok:
      // An ok kind without an OK answer comes from /E, where no answer was required.
      return outcome.answer.outcome == Answer::ok ? "the modem answered " + outcome.answer.result
                                                  : "the command left the line";
    case Kind::runError:
      return "the run ended with exit code " + std::to_string(ending.number);
    case Kind::noAnswer:
      return "nothing came back to the command";
    case Kind::failureResult:
      return "the modem answered " + outcome.answer.result;
    case Kind::noResultCode:
      return "bytes came back, but no result code";
    case Kind::nothingSent:
      return "no command left the line";
    case Kind::lineLost:
      return "the far end went away while the line was held";
  }
  return "";
}

std::string_view outcomeName(Kind kind) {
  switch (kind) {
    case Kind::ok:
      return "ok";
    case Kind::runError:
      return "run_error";
    case Kind::noAnswer:
      return "no_answer";
    case Kind::failureResult:
      return "failure_result";
    case Kind::noResultCode:
      return "no_result_code";
    case Kind::nothingSent:
      return "nothing_sent";
    case Kind::lineLost:
      return "line_lost";
  }
  return "";
}

}  // namespace varno::host
