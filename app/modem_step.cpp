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

void announce(Utility& utility) {
  Services& services = utility.services;
  RunState& state = utility.state;
  const Text& port = state.switches.portText;
  const bool onHook = state.switches.onHook;
  utility.statement();
  printLine(services, "");
  utility.statement();
  printLine(services, "Setting modem on COM" + port + (onHook ? " on-hook." : " off-hook."));
  utility.statement();
  state.modemCommand = onHook ? "ATM0H0" : "ATM0H1";
  utility.statement();
  printLine(services, "");
}

}  // namespace

void sendModemCommand(Utility& utility) {
  Services& services = utility.services;
  RunState& state = utility.state;
  utility.statement();
  disableTimer(services);
  utility.statement();
  selectTextMode(services, 0);
  utility.statement();
  setColor(services, colour::red, colour::black);
  announce(utility);
  utility.statement();
  setColor(services, colour::lightGrey, colour::black);
  utility.statement();
  openChannel(services, "COM" + state.switches.portText + ":2400,N,8,1", serialChannel,
              serialRecordLength, ChannelMode::random);
  utility.statement();
  selectPrintChannel(services, serialChannel);
  printLine(services, state.modemCommand);
  utility.statement();
  if (state.switches.exitAfterSend) {
    utility.statement();
    transferTo(finishRunRoutine(utility));
  }
  utility.statement();
  armTimer(services, replySeconds, transferringTo(finishRunRoutine(utility)));
  utility.statement();
  enableTimer(services);
  for (;;) {
    utility.statement();
    state.replyText = readChannel(services, bytesWaiting(services, serialChannel), serialChannel);
    utility.statement();
    filterModemText(utility, state.replyText);
    utility.statement();
    printText(services, state.replyText);
  }
}

void filterModemText(Utility& utility, Text& text) {
  for (;;) {
    utility.statement();
    const auto found = text.find(backspace);
    if (found == Text::npos) {
      break;
    }
    utility.statement();
    text[found] = cursorLeft;
  }
  for (;;) {
    utility.statement();
    const auto found = text.find(lineFeed);
    if (found == Text::npos) {
      break;
    }
    utility.statement();
    text.erase(found, 1);
  }
}

}  // namespace varno
