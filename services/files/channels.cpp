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
  return *open.back();
}

void ChannelTable::remove(int number) {
  std::erase_if(open, [number](const auto& channel) { return channel->number == number; });
}

void checkNewChannel(Services& services, int channel, int recordLength, OpenedBy openedBy) {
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
  Channel* channel = services.channels.find(number);
  if (!channel) {
    return;
  }
  // Take the record out first: an error raised by the close must find it released.
  std::unique_ptr<Channel> owned;
  auto& open = services.channels.open;
  for (auto it = open.begin(); it != open.end(); ++it) {
    if (it->get() == channel) {
      owned = std::move(*it);
      open.erase(it);
      break;
    }
  }
  owned->device->close(services, *owned);
}

void closeAllChannels(Services& services) {
  while (!services.channels.open.empty()) {
    closeChannel(services, services.channels.open.front()->number);
  }
}

}  // namespace varno
