#include "services/serial/serial_device.h"

#include "services/services.h"

namespace varno {

void openSerialChannel(Services& services, int, std::string_view, int, int, ChannelMode) {
  raiseError(services, runError::deviceUnavailable);
}

}  // namespace varno
