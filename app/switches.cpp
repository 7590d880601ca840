/*
 * Cuts the DOS command tail into words and turns the words it knows into run switches.
 * splitCommandLine stores upper-case words from entry 1 on, and parseSwitches then relies on that
 * count and compares with capitals only. Words are built by appending, so the entries must be
 * empty before the split.
 */
#include "app/switches.h"

#include <string_view>

#include "app/utility.h"
#include "services/files/files.h"

namespace varno {

namespace {

constexpr char blank = ' ';
constexpr char tab = '\t';
constexpr std::size_t switchLength = 2;

void applySwitch(Utility& utility, std::int16_t index) {
  RunSwitches& switches = utility.state.switches;
  Text& word = utility.state.commandWords[static_cast<std::size_t>(index)];
  // Only the first two characters decide, so "/HOOK" works as /H; a shorter or unknown word
  // changes nothing.
  const std::string_view head = std::string_view(word).substr(0, switchLength);
  if (head == "/Y") {
    switches.assumeYes = true;
  } else if (head == "/P") {
    switches.portGiven = true;
    // Takes the last character of the word: "/P2" and "/P:2" both give "2".
    switches.portText = word.substr(word.size() - 1);
  } else if (head == "/L") {
    // Set before the open, so finishRun takes the log path even if the open raises an error.
    switches.logEnabled = true;
    // Shortens the stored word itself: "/LRUN.LOG" is left as "RUN.LOG".
    word = word.substr(switchLength);
    switches.logFileName = word;
    utility.statement(Statement::switchesOpenLog);
    openChannel(utility.services, switches.logFileName, logChannel, defaultRecordLength,
                ChannelMode::append);
  } else if (head == "/S") {
    switches.soundEnabled = true;
  } else if (head == "/H") {
    switches.onHook = true;
  } else if (head == "/E") {
    switches.exitAfterSend = true;
  }
}

}  // namespace

Text commandLineText(Services& services) {
  const std::string& tail = services.pc.dos.commandTail();
  // If the tail is empty or all blanks this is npos, which is not below the size, so the loop is
  // skipped and the text stays empty.
  std::size_t position = tail.find_first_not_of(blank);
  Text text;
  for (; position < tail.size(); ++position) {
    const char c = tail[position];
    if (c == '\0' || c == '\r') {
      break;
    }
    text.push_back(c);
  }
  return upperCase(text);
}

void splitCommandLine(Utility& utility, std::int16_t& wordCount, CommandWords& commandWords,
                      std::int16_t maxWords) {
  wordCount = 0;
  bool inWord = false;
  utility.state.commandText = commandLineText(utility.services);
  for (const char c : utility.state.commandText) {
    if (c == blank || c == tab) {
      inWord = false;
      continue;
    }
    if (!inWord) {
      // Checked only when a new word begins, so the last allowed word is kept whole and the rest
      // of the line is dropped.
      if (wordCount == maxWords) {
        return;
      }
      // Counted before the first character is stored, so "/Y /P2" fills entries 1 and 2 and leaves
      // entry 0 alone.
      ++wordCount;
      inWord = true;
    }
    commandWords[static_cast<std::size_t>(wordCount)].push_back(c);
  }
}

void parseSwitches(Utility& utility) {
  const std::int16_t count = utility.state.wordCount;
  for (std::int16_t index = 1; index <= count; ++index) {
    utility.statement(Statement::switchesApply);
    applySwitch(utility, index);
  }
}

}  // namespace varno
