/*
 * Derives the upper-case name from the lower-case one: 2 gives com2 and COM2.
 */
#include "platform/serial_ports.h"

#include "platform/ascii.h"

namespace varno {

std::string comMember(int number) {
  return "com" + std::to_string(number);
}

std::string comName(int number) {
  return asciiUpper(comMember(number));
}

}  // namespace varno
