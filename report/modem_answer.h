#pragma once
// What a Hayes modem answered to the command: the result code recognised in the bytes that came
// back, verbose (ATV1: CR LF, the word, CR LF) or numeric (ATV0: the digits and a CR), with
// the command's echo and the line ends around it passed over. RING is no answer to a command.
//
//   ModemAnswer answer = modemAnswer(received);   // the bytes that came back, in order

#include <string>
#include <string_view>

namespace varno::report {

struct ModemAnswer {
  enum class Outcome : unsigned char {
    none,          // nothing came back
    ok,            // OK (0)
    failure,       // ERROR, NO CARRIER, BUSY, NO DIALTONE, NO ANSWER (4, 3, 7, 6, 8)
    connect,       // CONNECT and its speeds (1, 5, 9, 10, ...)
    noResultCode,  // bytes came back (an echo, noise) but no result code among them
  };
  Outcome outcome = Outcome::none;
  std::string result;    // the result code as it came ("OK", "CONNECT 2400", "4"); empty if none
  bool numeric = false;  // sent as digits (ATV0)
};

ModemAnswer modemAnswer(std::string_view received);

// The report's name of an outcome: "none", "ok", "failure", "connect", "no_result_code".
std::string_view outcomeName(ModemAnswer::Outcome outcome);

}  // namespace varno::report
