/*
 * Maps the text of a port setting to one row of a constant table and back, and holds the functions
 * those rows point to. backendFormOf picks the row, addressIn cuts the address out of the setting,
 * and the row's open turns that address into a backend, or into a null one with the problem's
 * text. A row's functions belong together: its reportKind may rely on the type that its own open
 * makes. The table is constexpr, so there is no state to set up first.
 */
#include "host/serial/backend_registry.h"

#include <array>
#include <memory>
#include <optional>

#include "host/serial/built_in_modem.h"
#include "host/serial/network_line.h"
#include "host/serial/raw_framing.h"
#include "host/serial/tcp_socket.h"
#include "host/serial/telnet_framing.h"
#include "host/serial/tty_line.h"

namespace varno::host {

namespace {

using Match = BackendForm::Match;

SerialBackendOpen openBuiltInModem(const std::string&, const BackendOpenContext& context) {
  return {std::make_unique<BuiltInModem>(context.modemSettings), {}};
}

SerialBackendOpen openDevice(const std::string& path, const BackendOpenContext& context) {
  // telnet://, RFC2217:// and the like are meant as network ports, never as file names.
  if (const auto scheme = path.find("://"); scheme != std::string::npos && scheme > 0) {
    return {nullptr, path + ": not a device path, and " + path.substr(0, scheme + 3) +
                         " is no form of a port on another machine: those are rfc2217://HOST:PORT "
                         "and tcp://HOST:PORT, in lower case"};
  }
  HostSerialOpen opened = TtyLine::open(path, context.locks);
  return {std::move(opened.line), opened.problem};
}

template <class Framing>
SerialBackendOpen openNetworkLine(const std::string& address, const BackendOpenContext&) {
  const std::optional<TcpEndpoint> endpoint = parseEndpoint(address);
  if (!endpoint) {
    return {nullptr, address + ": not a HOST:PORT address"};
  }
  // The framing is fixed by the table row at compile time, so both network rows share this
  // function and differ only in the object handed over here.
  return NetworkLine::open(std::make_unique<Framing>(), *endpoint);
}

// A device without modem lines (a pseudo-terminal) is a pty.
std::string_view deviceKind(const SerialBackend& backend) {
  // The cast is unchecked: it holds only for a backend that openDevice made, which is why this
  // function stands in the device row alone.
  return static_cast<const TtyLine&>(backend).hasModemLines() ? "tty" : "pty";
}

// The order here is the order of the help text. Exactly one row may be Match::other, and "none"
// has null functions, so a caller must test open and reportKind before calling them.
constexpr std::array forms{
    BackendForm{.name = "sim",
                .match = Match::word,
                .setting = "sim",
                .help = "`sim` (the built-in modem)",
                .open = openBuiltInModem,
                .reportKind = [](const SerialBackend&) -> std::string_view { return "sim"; }},
    BackendForm{.name = "none",
                .match = Match::word,
                .setting = "none",
                .help = "`none`",
                .open = nullptr,
                .reportKind = nullptr},
    BackendForm{.name = "device",
                .match = Match::other,
                .setting = "",
                .help = "a device path such as `/dev/ttyUSB0`",
                .open = openDevice,
                .reportKind = deviceKind,
                .sameDevice = TtyLine::sameDevice},
    BackendForm{.name = "rfc2217",
                .match = Match::scheme,
                .setting = "rfc2217://",
                .help = "`rfc2217://HOST:PORT` (a port on another machine, telnet with the COM "
                        "port control option)",
                .open = openNetworkLine<TelnetFraming>,
                .reportKind = [](const SerialBackend&) -> std::string_view { return "rfc2217"; }},
    BackendForm{.name = "tcp",
                .match = Match::scheme,
                .setting = "tcp://",
                .help = "`tcp://HOST:PORT` (a port on another machine, raw bytes)",
                .open = openNetworkLine<RawFraming>,
                .reportKind = [](const SerialBackend&) -> std::string_view { return "tcp"; }},
};

bool matches(const BackendForm& form, std::string_view setting) {
  switch (form.match) {
    case Match::word:
      return setting == form.setting;
    case Match::scheme:
      return setting.starts_with(form.setting);
    case Match::other:
      return false;
  }
  return false;
}

}  // namespace

std::span<const BackendForm> backendForms() {
  return forms;
}

const BackendForm& backendFormOf(std::string_view setting) {
  const BackendForm* other = nullptr;
  for (const BackendForm& form : forms) {
    if (matches(form, setting)) {
      return form;
    }
    if (form.match == Match::other) {
      other = &form;
    }
  }
  return *other;
}

std::string_view addressIn(const BackendForm& form, std::string_view setting) {
  switch (form.match) {
    case Match::word:
      return {};
    case Match::scheme:
      return setting.substr(form.setting.size());
    case Match::other:
      break;
  }
  return setting;
}

std::string settingOf(const BackendForm& form, const std::string& address) {
  switch (form.match) {
    case Match::word:
      return std::string(form.setting);
    case Match::scheme:
      return std::string(form.setting) + address;
    case Match::other:
      break;
  }
  return address;
}

std::string backendFormsHelp() {
  std::string text;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    // With five rows, the first gets no separator, the next three ", " and the last " or ".
    text += i == 0 ? "" : (i + 1 == forms.size() ? " or " : ", ");
    text += forms[i].help;
  }
  return text;
}

}  // namespace varno::host
