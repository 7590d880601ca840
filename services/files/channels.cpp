/*
 * Keeps the open channels in a vector that owns them, and closes them through their devices.
 * Lookups are linear by number; `add` does not test for duplicates, so `checkNewChannel` has to
 * run before it.
 */
#include "services/files/channels.h"

#include <algorithm>

#include "services/services.h"

namespace varno {

Channel* ChannelTable::find(int number) const {
  for (const auto& channel : open) {
    if (channel->number == number) {
      return channel.get();
    }
  }
  return nullptr;
}

Channel& ChannelTable::add(std::unique_ptr<Channel> channel) {
  open.push_back(std::move(channel));
  // The channel itself is on the heap, so this reference survives growth of the vector and ends
  // when the channel is destroyed.
  return *open.back();
}

std::unique_ptr<Channel> ChannelTable::take(int number) {
  const auto found = std::find_if(open.begin(), open.end(), [number](const auto& channel) {
    return channel->number == number;
  });
  if (found == open.end()) {
    return nullptr;
  }
  std::unique_ptr<Channel> channel = std::move(*found);
  open.erase(found);
  return channel;
}

void checkNewChannel(Services& services, int channel, int recordLength, OpenedBy openedBy) {
  // With a file name, -1 falls through to the range check and gives the bad number error instead.
  if (channel == -1 && openedBy == OpenedBy::deviceName) {
    raiseError(services, runError::illegalFunctionCall);
  }
  if (channel < ChannelTable::lowest || channel > ChannelTable::highest) {
    raiseError(services, runError::badFileNameOrNumber);
  }
  if (services.channels.find(channel)) {
    raiseError(services, runError::fileAlreadyOpen);
  }
  if (recordLength != defaultRecordLength && recordLength <= 0) {
    raiseError(services, runError::illegalFunctionCall);
  }
}

void closeChannel(Services& services, int number) {
  // Taken out first: an error raised by the close must find the channel released.
  const std::unique_ptr<Channel> channel = services.channels.take(number);
  // A number that is not open is ignored.
  if (channel) {
    channel->device->close(services, *channel);
  }
}

void closeAllChannels(Services& services) {
  while (!services.channels.open.empty()) {
    // Each pass removes the front channel before closing it, so even a close that raises leaves
    // only the remaining channels for a later call.
    closeChannel(services, services.channels.open.front()->number);
  }
}

}  // namespace varno
