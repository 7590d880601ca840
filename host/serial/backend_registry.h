#pragma once
// What a COM port can be on the host, one row a form of the VARNO_COMn setting: its name, how
// a setting is of that form, how its backend opens, its part of the setting's line in
// `varno --help` (and so of the man page and the README, which a test holds to the help) and
// the port's `kind` in the run report. A new backend, or a new framing of the network line,
// is a new row.
//
//   sim                the built-in modem
//   none               the port is absent, as when the setting is unset or empty
//   a device path      TtyLine (every setting of no other form)
//   rfc2217://H:P      NetworkLine, telnet with the COM port control option
//   tcp://H:P          NetworkLine, raw bytes

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/serial/serial_backend.h"
#include "host/serial/uucp_lock.h"
#include "sim/hayes_modem.h"

namespace varno::host {

// What an open may need besides the setting.
struct BackendOpenContext {
  const LockOptions& locks;
  const sim::HayesModemSettings& modemSettings;
};

struct BackendForm {
  enum class Match : std::uint8_t {
    word,    // the setting is `setting`
    scheme,  // the setting starts with `setting`; the rest is the address
    other,   // any setting of no other form is the address
  };
  std::string_view name;  // "sim", "none", "device", "rfc2217", "tcp"
  Match match;
  std::string_view setting;
  std::string_view help;
  // The backend for an address (the setting's rest), or why there is none; nullptr: the port
  // is absent.
  SerialBackendOpen (*open)(const std::string& address, const BackendOpenContext& context);
  // The port's `kind` in the run report, for the backend that `open` made.
  std::string_view (*reportKind)(const SerialBackend& backend);
  // Whether two addresses name one device, under any of its names; nullptr: never.
  bool (*sameDevice)(const std::string& a, const std::string& b) = nullptr;
};

std::span<const BackendForm> backendForms();
// The form of a setting that is not empty: the first whose word or scheme it matches, else the
// form that takes any other text.
const BackendForm& backendFormOf(std::string_view setting);
// The address in a setting of `form` (empty for a word), and the setting again.
std::string_view addressIn(const BackendForm& form, std::string_view setting);
std::string settingOf(const BackendForm& form, const std::string& address);
// The forms' help as one list: "`sim` (the built-in modem), `none`, ... or ...".
std::string backendFormsHelp();

}  // namespace varno::host
