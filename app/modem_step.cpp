/*
 * Sends one hook command to the modem and shows its answers until the run ends. announce leaves
 * the command in the run state, sendModemCommand prints it to the serial channel, and each reply
 * goes through filterModemText before it is displayed. Control leaves through finishRun, called
 * directly or entered by the timer.
 */
#include "app/modem_step.h"

#include "app/exit_report.h"
#include "services/files/files.h"
#include "services/serial/serial_device.h"

namespace varno {

namespace {

constexpr int serialRecordLength = 256;
constexpr std::int32_t replySeconds = 1;
constexpr char backspace = 8;
constexpr char cursorLeft = 29;
constexpr char lineFeed = 10;

// Must run before the command is sent, because it also sets `modemCommand`: ATM0H0 for on-hook,
// ATM0H1 otherwise.
void announce(Utility& utility) {
  Services& services = utility.services;
  RunState& state = utility.state;
  const Text& port = state.switches.portText;
  const bool onHook = state.switches.onHook;
  utility.statement(Statement::announcePrintBlank);
  printLine(services, "");
  utility.statement(Statement::announcePrintPort);
  printLine(services, "Setting modem on COM" + port + (onHook ? " on-hook." : " off-hook."));
  utility.statement(Statement::announceSetCommand);
  state.modemCommand = onHook ? "ATM0H0" : "ATM0H1";
  utility.statement(Statement::announcePrintBlankAfter);
  printLine(services, "");
}

}  // namespace

void sendModemCommand(Utility& utility) {
  Services& services = utility.services;
  RunState& state = utility.state;
  utility.statement(Statement::sendDisableTimer);
  // Each statement boundary polls events, so a timer still enabled here could fire in the middle
  // of the announcement.
  disableTimer(services);
  utility.statement(Statement::sendSelectTextMode);
  selectTextMode(services, 0);
  utility.statement(Statement::sendSetColorRed);
  setColor(services, colour::red, colour::black);
  announce(utility);
  utility.statement(Statement::sendSetColorGrey);
  setColor(services, colour::lightGrey, colour::black);
  utility.statement(Statement::sendOpenChannel);
  // With port text "2" this opens "COM2:2400,N,8,1".
  openChannel(services, "COM" + state.switches.portText + ":2400,N,8,1", serialChannel,
              serialRecordLength, ChannelMode::random);
  utility.statement(Statement::sendPrintCommand);
  selectPrintChannel(services, serialChannel);
  printLine(services, state.modemCommand);
  utility.statement(Statement::sendTestExitAfterSend);
  if (state.switches.exitAfterSend) {
    utility.statement(Statement::sendFinishRun);
    // The run ends there and nothing here needs destroying first: a call, not a transfer.
    finishRun(utility);
  }
  utility.statement(Statement::sendArmTimer);
  armTimer(services, replySeconds, transferringTo(finishRunRoutine(utility)));
  utility.statement(Statement::sendEnableTimer);
  enableTimer(services);
  // The loop has no exit of its own: the timer fires from the poll inside statement(), so those
  // calls must stay.
  for (;;) {
    utility.statement(Statement::sendReadReply);
    state.replyText = readChannel(services, bytesWaiting(services, serialChannel), serialChannel);
    utility.statement(Statement::sendFilterReply);
    filterModemText(utility, state.replyText);
    utility.statement(Statement::sendPrintReply);
    printText(services, state.replyText);
  }
}

// Edits `text` in place: A, 8, B, 13, 10 becomes A, 29, B, 13. Empty text passes through
// unchanged.
void filterModemText(Utility& utility, Text& text) {
  for (;;) {
    utility.statement(Statement::filterFindBackspace);
    const auto found = text.find(backspace);
    if (found == Text::npos) {
      break;
    }
    utility.statement(Statement::filterReplaceBackspace);
    // The replacement is not itself a backspace, so each search from the start finds one fewer and
    // the loop ends.
    text[found] = cursorLeft;
  }
  for (;;) {
    utility.statement(Statement::filterFindLineFeed);
    const auto found = text.find(lineFeed);
    if (found == Text::npos) {
      break;
    }
    utility.statement(Statement::filterEraseLineFeed);
    text.erase(found, 1);
  }
}

}  // namespace varno
