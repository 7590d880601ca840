/*
 * Tests command-line handling from the raw DOS command tail up to a whole program run. The tail is
 * set on a simulated machine first; splitCommandLine then fills wordCount and commandWords in the
 * run state, and parseSwitches walks those words, sets the switches and opens the log. Tables of
 * cases give the expected text, words, switches and run-time error, and the last test checks what
 * a full run leaves on the drive.
 */
#include "app/switches.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/utility.h"
#include "tests/files/file_machine.h"

namespace varno {
namespace {

TEST(CommandLineText, SkipsBlanksCutsAtNulOrCrAndFoldsLetters) {
  struct Case {
    std::string tail;
    std::string text;
  };
  // Only leading blanks go; trailing ones stay, and the byte 0x82 is not folded. The case with a
  // NUL gives its length, 5, because a plain literal would end at the NUL and the cut would not be
  // tested.
  const Case cases[] = {
      {"", ""},
      {"   /y /p2", "/Y /P2"},
      {"\t/y", "\t/Y"},  // tabs are not skipped
      {"/l\x82x.log  ", "/L\x82X.LOG  "},
      {std::string("/y\0/s", 5), "/Y"},
      {"/y\r/s", "/Y"},
  };
  for (const Case& c : cases) {
    // A new machine for each case, so that no words or state carry over from the one before.
    testing::FileMachine machine;
    machine.pc.dos.setCommandTail(c.tail);
    EXPECT_EQ(commandLineText(machine.services), c.text) << c.tail;
  }
}

struct SplitCase {
  std::string tail;
  std::vector<std::string> words;
};

TEST(SplitCommandLine, BlanksAndTabsSeparateAtMostTenWords) {
  const SplitCase cases[] = {
      {"", {}},
      {" \t  \t", {}},
      {"/Y", {"/Y"}},
      {"\t/y \t /p2\t", {"/Y", "/P2"}},
      {"1 2 3 4 5 6 7 8 9 10 11 12", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
  };
  for (const SplitCase& c : cases) {
    testing::FileMachine machine;
    machine.pc.dos.setCommandTail(c.tail);
    Utility utility(machine.services);
    RunState& state = utility.state;
    splitCommandLine(utility, state.wordCount, state.commandWords, maxCommandWords);
    EXPECT_EQ(state.wordCount, static_cast<std::int16_t>(c.words.size())) << c.tail;
    for (std::size_t i = 0; i < c.words.size(); ++i) {
      // Words are stored from index 1, so the first expected word is compared with
      // commandWords[1].
      EXPECT_EQ(state.commandWords[i + 1], c.words[i]) << c.tail;
    }
    // The slots after the last word must be empty strings.
    for (std::size_t i = c.words.size() + 1; i < state.commandWords.size(); ++i) {
      EXPECT_EQ(state.commandWords[i], "") << c.tail;
    }
  }
}

struct SwitchCase {
  const char* what;
  std::string tail;
  // The switches as they stand when the walk ends, also when an error ended it early.
  RunSwitches switches;
  std::uint16_t error = 0;
  const char* logPath = "";  // the full path open on channel 2, if any
};

// GoogleTest finds this by its name and prints the case's description instead of its raw bytes.
void PrintTo(const SwitchCase& c, std::ostream* out) {
  *out << c.what;
}

// Starts from the default switches, so a case names just those its command line changes and the
// comparison also catches a switch set by mistake.
RunSwitches switchesWith(std::function<void(RunSwitches&)> change) {
  RunSwitches switches;
  change(switches);
  return switches;
}

// The port text is the last character of the /P word, whatever it is: /P12 gives 2, /PCOM1 gives 1
// and /P gives the P itself. Words are known by their first two characters, so /YES counts as /Y.
// Where an error is expected, the switches show how far the walk came: in "/L /S" the failed open
// comes first, and sound stays off.
const SwitchCase switchCases[] = {
    {"empty command line", "", {}},
    {"blanks and tabs only", " \t ", {}},
    {"unknown words pass in silence", "/X Q /", {}},
    {"case folding", "/y /p2", switchesWith([](RunSwitches& s) {
       s.assumeYes = true;
       s.portGiven = true;
       s.portText = "2";
     })},
    {"/P12: the last character", "/P12", switchesWith([](RunSwitches& s) {
       s.portGiven = true;
       s.portText = "2";
     })},
    {"/PCOM1", "/PCOM1", switchesWith([](RunSwitches& s) {
       s.portGiven = true;
       s.portText = "1";
     })},
    {"/P alone", "/P", switchesWith([](RunSwitches& s) {
       s.portGiven = true;
       s.portText = "P";
     })},
    {"/P 2: the 2 is a word of its own", "/P 2", switchesWith([](RunSwitches& s) {
       s.portGiven = true;
       s.portText = "P";
     })},
    {"the last /P wins", "/P1 /P2", switchesWith([](RunSwitches& s) {
       s.portGiven = true;
       s.portText = "2";
     })},
    {"two characters compared", "/YES /SOUND /EXIT /HELP", switchesWith([](RunSwitches& s) {
       s.assumeYes = true;
       s.soundEnabled = true;
       s.exitAfterSend = true;
       s.onHook = true;
     })},
    {"a tab before the first word", "\t/S\t/H", switchesWith([](RunSwitches& s) {
       s.soundEnabled = true;
       s.onHook = true;
     })},
    {"a switch in tenth place counts", "1 2 3 4 5 6 7 8 9 /S",
     switchesWith([](RunSwitches& s) { s.soundEnabled = true; })},
    {"a switch in eleventh place does not", "1 2 3 4 5 6 7 8 9 10 /S", {}},
    {"/L opens its file", "/Lc:\\log\\modem.log", switchesWith([](RunSwitches& s) {
       s.logEnabled = true;
       s.logFileName = "C:\\LOG\\MODEM.LOG";
     }),
     0, "C:\\LOG\\MODEM.LOG"},
    {"bare /L", "/L /S", switchesWith([](RunSwitches& s) { s.logEnabled = true; }),
     runError::badFileNameOrNumber},
    {"/L with a pattern", "/LLOG*.TXT", switchesWith([](RunSwitches& s) {
       s.logEnabled = true;
       // The name is kept although the open fails, so it is set before the file is opened.
       s.logFileName = "LOG*.TXT";
     }),
     runError::badFileName},
    {"/S before two /L words", "/S /LA.LOG /LB.LOG", switchesWith([](RunSwitches& s) {
       s.soundEnabled = true;
       s.logEnabled = true;
       // The second /L replaces the name, but its open fails because the channel is in use, so
       // A.LOG stays the open file while logFileName says B.LOG.
       s.logFileName = "B.LOG";
     }),
     runError::fileAlreadyOpen, "C:\\A.LOG"},
    {"/S after two /L words", "/LA.LOG /LB.LOG /S", switchesWith([](RunSwitches& s) {
       // The same two /L words, but here /S comes after the failure and is never reached, so
       // soundEnabled is not expected.
       s.logEnabled = true;
       s.logFileName = "B.LOG";
     }),
     runError::fileAlreadyOpen, "C:\\A.LOG"},
};

// Compares field by field; a switch added to RunSwitches must be added here too, or the table will
// not notice it.
bool operator==(const RunSwitches& a, const RunSwitches& b) {
  return a.assumeYes == b.assumeYes && a.portGiven == b.portGiven && a.logEnabled == b.logEnabled &&
         a.soundEnabled == b.soundEnabled && a.onHook == b.onHook &&
         a.exitAfterSend == b.exitAfterSend && a.portText == b.portText &&
         a.logFileName == b.logFileName;
}

class Switches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(Switches, WordsSetTheSwitchesAndALogOpenFailureStopsTheWalk) {
  const SwitchCase& c = GetParam();
  testing::FileMachine machine(sim::SimFiles{}, "");
  // The case that logs to C:\LOG\MODEM.LOG needs this directory.
  machine.drive->addDirectory("LOG");
  machine.pc.dos.setCommandTail(c.tail);
  Utility utility(machine.services);
  RunState& state = utility.state;
  // Splitting and parsing run inside errorOf, so an error from either is caught and the state can
  // still be checked afterwards. A case without an error expects 0.
  const std::uint16_t error = machine.errorOf([&] {
    splitCommandLine(utility, state.wordCount, state.commandWords, maxCommandWords);
    parseSwitches(utility);
  });
  EXPECT_EQ(error, c.error);
  EXPECT_TRUE(state.switches == c.switches);
  // Both texts are part of the comparison above; comparing them again makes a failure print the
  // two values.
  EXPECT_EQ(state.switches.portText, c.switches.portText);
  EXPECT_EQ(state.switches.logFileName, c.switches.logFileName);
  // When the log never opened the channel is not found, which matches the empty path of such a
  // case.
  const Channel* log = machine.services.channels.find(logChannel);
  EXPECT_EQ(log ? log->fullPath : "", c.logPath);
}

INSTANTIATE_TEST_SUITE_P(Table, Switches, ::testing::ValuesIn(switchCases));

TEST(Switches, TheLWordLosesItsSwitchLetters) {
  testing::FileMachine machine;
  machine.pc.dos.setCommandTail("/y /lmodem.log");
  Utility utility(machine.services);
  RunState& state = utility.state;
  splitCommandLine(utility, state.wordCount, state.commandWords, maxCommandWords);
  parseSwitches(utility);
  // The letters are cut from the word alone; the command text keeps the line as typed, in
  // capitals.
  EXPECT_EQ(state.commandText, "/Y /LMODEM.LOG");
  EXPECT_EQ(state.commandWords[1], "/Y");
  EXPECT_EQ(state.commandWords[2], "MODEM.LOG");
}

// The names expected on the drive after the run, which starts with OLD.LOG alone. With two /L
// words only A.LOG is added, since the second open fails, and CONS:, NUL and a path in a missing
// directory add no file.
struct RunCase {
  const char* tail;
  std::set<std::string> filesAfter;
};

std::set<std::string> namesOf(const std::map<std::string, std::string>& files) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : files) {
    names.insert(name);
  }
  return names;
}

// The whole program: the log is opened (created when missing) and closed at the end; a failing
// open goes to the trap, and every run ends with status 0 and nothing left open.
TEST(SwitchesInARun, LogOpensAndEveryRunEndsWithStatusZero) {
  const RunCase cases[] = {
      {"/LMODEM.LOG", {"MODEM.LOG", "OLD.LOG"}},
      {"/lold.log /y", {"OLD.LOG"}},
      {"/L", {"OLD.LOG"}},
      {"/LA.LOG /LB.LOG", {"A.LOG", "OLD.LOG"}},
      {"/LCONS:", {"OLD.LOG"}},
      {"/LNUL", {"OLD.LOG"}},
      {"/LC:\\NODIR\\X.LOG", {"OLD.LOG"}},
  };
  for (const RunCase& c : cases) {
    // Puts the command tail into the message of any check that fails in this round.
    SCOPED_TRACE(c.tail);
    sim::VirtualClock clock;
    sim::ScriptedHandles handles(std::nullopt, true);
    Pc pc(clock, handles);
    const auto drive = sim::mountSimDrive(pc, {{"OLD.LOG", {"old"}}});
    pc.dos.setCommandTail(c.tail);
    EXPECT_EQ(runProgram(pc), 0);
    EXPECT_EQ(namesOf(drive->files()), c.filesAfter);
    // Checked on the drive and in DOS, as a handle could be left open in one and not in the other.
    EXPECT_EQ(drive->openFileCount(), 0u);
    EXPECT_EQ(pc.dos.files.openHandleCount(), 0u);
    EXPECT_LE(drive->writeCount("OLD.LOG"), 1u);  // the log line, once the exit report writes it
  }
}

}  // namespace
}  // namespace varno
