/*
 * Lays out print items and line ends and sends them to one of three destinations: the channel
 * chosen for the statement, else redirected output, else the screen. Each path asks needsLineEnd
 * with its own width and column and ends the line before an item that does not fit.
 * selectPrintChannel chooses the channel; printText keeps it for further items, while printLine
 * and printNumber end the line and drop it.
 */
#include "services/console/print_items.h"

#include <string>

#include "services/console/console.h"
#include "services/console/redirected_output.h"
#include "services/console/screen_bytes.h"
#include "services/services.h"

namespace varno {

namespace {

constexpr int unlimitedWidth = 255;
constexpr std::size_t longItem = 256;

// The channel chosen for the statement in progress, or none for the screen.
Channel* selectedChannel(Services& services) {
  // The state keeps the number, not a pointer, and it is looked up again for each item and line
  // end, so a channel that has gone since it was chosen raises an error here.
  const auto& number = services.console.currentChannel;
  if (!number) {
    return nullptr;
  }
  Channel* channel = services.channels.find(*number);
  if (!channel) {
    raiseError(services, runError::badFileNameOrNumber);
  }
  return channel;
}

void writeChannelByte(Services& services, Channel& channel, std::uint8_t byte) {
  // The device keeps the channel's column: each device counts its own way.
  channel.device->writeByte(services, channel, byte);
}

void writeChannelLineEnd(Services& services, Channel& channel) {
  channel.device->writeLineEnd(services, channel);
}

void printToChannel(Services& services, Channel& channel, const Text& item) {
  // The channel's column counts from 0, the fit test's from 1.
  if (needsLineEnd(item.size(), channel.width, channel.column + 1)) {
    writeChannelLineEnd(services, channel);
  }
  for (const char byte : item) {
    writeChannelByte(services, channel, static_cast<std::uint8_t>(byte));
  }
}

void printRedirected(Services& services, const Text& item) {
  if (needsLineEnd(item.size(), redirectedWidth, services.console.redirectColumn)) {
    writeRedirectedByte(services, screenByte::carriageReturn);
  }
  for (const char byte : item) {
    writeRedirectedByte(services, static_cast<std::uint8_t>(byte));
  }
}

void printToScreen(Services& services, const Text& item) {
  const ConsoleState& console = services.console;
  if (needsLineEnd(item.size(), console.screenWidth, console.cursorColumn)) {
    displayByte(services, screenByte::carriageReturn);
  }
  displayText(services, item);
}

void printItem(Services& services, const Text& item) {
  // An empty item writes nothing, not even the line end that a full line would otherwise get.
  if (item.empty()) {
    return;
  }
  if (Channel* channel = selectedChannel(services)) {
    printToChannel(services, *channel, item);
  } else if (services.console.stdoutRedirected) {
    printRedirected(services, item);
  } else {
    printToScreen(services, item);
  }
}

void endStatementLine(Services& services) {
  if (Channel* channel = selectedChannel(services)) {
    // The device first ends the line, then the statement; the channel is dropped last, so the next
    // statement starts with none chosen.
    writeChannelLineEnd(services, *channel);
    channel->device->endStatement(services, *channel);
    services.console.currentChannel.reset();
  } else if (services.console.stdoutRedirected) {
    writeRedirectedByte(services, screenByte::carriageReturn);
  } else {
    displayByte(services, screenByte::carriageReturn);
  }
}

}  // namespace

bool needsLineEnd(std::size_t length, int width, int column) {
  // At column 1 a line end would gain no room, so an item wider than the line simply starts there.
  if (width == unlimitedWidth || column == 1) {
    return false;
  }
  if (length >= longItem) {
    return true;
  }
  // At column 80 of 80 the room is 1: one byte fits, two need a line end. On a full screen line,
  // column 81, the room is 0.
  const int room = width - (column - 1);
  return static_cast<int>(length) > room;
}

Text numberText(std::int16_t number) {
  // Widened to int so that -32768 can be negated: it becomes "-32768 ", while 5 becomes " 5 ".
  const int value = number;
  Text text(1, value < 0 ? '-' : ' ');
  text += std::to_string(value < 0 ? -value : value);
  text += ' ';
  return text;
}

void printText(Services& services, const Text& text) {
  printItem(services, text);
}

void printLine(Services& services, const Text& text) {
  printItem(services, text);
  endStatementLine(services);
}

void printNumber(Services& services, std::int16_t number) {
  printItem(services, numberText(number));
  endStatementLine(services);
}

void selectPrintChannel(Services& services, int number) {
  if (number < ChannelTable::lowest || number > ChannelTable::highest) {
    raiseError(services, runError::badFileNameOrNumber);
  }
  const Channel* channel = services.channels.find(number);
  if (!channel) {
    raiseError(services, runError::badFileNameOrNumber);
  }
  if (channel->mode == ChannelMode::input) {
    raiseError(services, runError::badFileMode);
  }
  services.console.currentChannel = number;
}

void dropPrintChannel(Services& services) {
  services.console.currentChannel.reset();
}

}  // namespace varno
