#pragma once
// The run-time services of one run: each keeps its state in a record of its own, and all of
// them reach the modelled PC through `pc`. A test builds its own Pc and Services.

#include "platform/pc.h"
#include "services/console/console.h"
#include "services/events/events.h"
#include "services/files/channels.h"
#include "services/runtime/errors.h"
#include "services/serial/serial_device.h"
#include "services/tones/tones.h"

namespace varno {

struct Services {
  explicit Services(Pc& machine) : pc(machine) {}
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  Pc& pc;
  StartState start;
  ErrorState errors;
  ConsoleState console;
  EventState events;
  ChannelTable channels;
  SerialState serial;
  ToneState tones;
};

}  // namespace varno
