/*
 * Turns the per-port members of a scenario into far ends plugged into the machine's UARTs, and
 * what those far ends did into JSON. SerialExtension::read checks the input and leaves a
 * SerialScenario in the scenario, start copies it into a SerialRun, the run's collect leaves a
 * SerialReport in the report, and write prints that. Within a run, configure trims the
 * configuration, prepare needs the built machine, and collect must come before release, which
 * destroys the far ends it reads. One zero-based port index ties member names, settings, far ends
 * and report entries together.
 */
#include "runner/serial_extension.h"

#include <memory>
#include <optional>
#include <utility>

#include "report/serial_recorder.h"
#include "runner/json_names.h"
#include "runner/report.h"
#include "runner/scenario.h"
#include "sim/plugged_line.h"

namespace varno::runner {

using namespace sim;  // the peers it reads and plugs in are all the sim layer's

namespace {

namespace member = serialMember;

// Times up to about 31 years, so that nanoseconds never overflow.
constexpr std::uint64_t latestMs = 1'000'000'000'000;
constexpr std::uint64_t largestFlood = 1'000'000;
constexpr std::uint8_t defaultFloodByte = '*';
// These limits are inclusive, and the lower limit is 0 because integer() takes only non-negative
// numbers.
constexpr std::uint8_t highestSpeakerMode = 3;
constexpr std::uint8_t highestSpeakerVolume = 3;
constexpr std::uint8_t highestResultSet = 4;

// One row of a name table. lookUp and choices walk the same table, so a name added there is
// accepted and also listed in the complaint.
template <class Value>
struct Named {
  std::string_view name;
  Value value;
};

constexpr std::array<Named<DtrAction>, 4> dtrActions{{
    {"ignore", DtrAction::ignore},
    {"command_mode", DtrAction::commandMode},
    {"hang_up", DtrAction::hangUp},
    {"reset", DtrAction::reset},
}};

constexpr std::array<Named<LineFaultKind>, 4> lineFaultKinds{{
    {"overrun", LineFaultKind::overrun},
    {"parity", LineFaultKind::parity},
    {"framing", LineFaultKind::framing},
    {"break", LineFaultKind::breakSignal},
}};

// `"a", "b" or "c"`.
template <class Value, std::size_t count>
std::string choices(const std::array<Named<Value>, count>& table) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    // With the four dtrActions, index 3 satisfies i + 1 == count, giving `"ignore",
    // "command_mode", "hang_up" or "reset"`. The first index is tested before the last, so a table
    // of one name gets no leading " or ".
    text += i == 0 ? "" : (i + 1 == count ? " or " : ", ");
    text += '"';
    text += table[i].name;
    text += '"';
  }
  return text;
}

// The match is exact, including case. No return follows the loop because fail() does not return.
template <class Value, std::size_t count>
Value lookUp(const ScenarioValue& value, const std::array<Named<Value>, count>& table) {
  const std::string name = value.text();
  for (const Named<Value>& entry : table) {
    if (entry.name == name) {
      return entry.value;
    }
  }
  value.fail("expected " + choices(table));
}

// The bound is checked before the multiplication: at the limit, 10^12 ms times 10^6 is 10^18 ns,
// which fits in 64 bits. 1500 in a scenario becomes 1,500,000,000 ns.
Nanoseconds readTime(const ScenarioValue& value) {
  return value.integer(latestMs) * 1_ms;
}

// An absent member leaves `flag` as the caller set it, so the defaults live in the settings
// structs and not here.
void readFlag(const ScenarioValue& object, std::string_view name, bool& flag) {
  if (const auto value = object.member(name)) {
    flag = value->boolean();
  }
}

void readSmall(const ScenarioValue& object, std::string_view name, std::uint8_t most,
               std::uint8_t& number) {
  if (const auto value = object.member(name)) {
    // The cast loses nothing: integer() has already refused anything above `most`, which is itself
    // a std::uint8_t.
    number = static_cast<std::uint8_t>(value->integer(most));
  }
}

// The length is counted in code points, not in UTF-8 bytes: "é" is U+00E9 and so the single byte
// E9h. An empty string is refused as well as a longer one.
std::uint8_t readOneByte(const ScenarioValue& value) {
  const std::string bytes = value.bytes();
  if (bytes.size() != 1) {
    value.fail("expected exactly one byte");
  }
  return static_cast<std::uint8_t>(bytes[0]);
}

ModemProfile readProfile(const ScenarioValue& value) {
  // Unknown members are refused before anything is read, so a misspelled name is a complaint
  // instead of a default silently kept. A member added below has to be added to this list too.
  value.expectObject({member::echo, member::quiet, member::verbose, member::speakerMode,
                      member::speakerVolume, member::resultSet, member::dtrAction,
                      member::dsrFollowsCarrier, member::dcdFollowsCarrier});
  ModemProfile profile;
  readFlag(value, member::echo, profile.echo);
  readFlag(value, member::quiet, profile.quiet);
  readFlag(value, member::verbose, profile.verbose);
  readSmall(value, member::speakerMode, highestSpeakerMode, profile.speakerMode);
  readSmall(value, member::speakerVolume, highestSpeakerVolume, profile.speakerVolume);
  readSmall(value, member::resultSet, highestResultSet, profile.resultSet);
  if (const auto action = value.member(member::dtrAction)) {
    profile.dtrAction = lookUp(*action, dtrActions);
  }
  readFlag(value, member::dsrFollowsCarrier, profile.dsrFollowsCarrier);
  readFlag(value, member::dcdFollowsCarrier, profile.dcdFollowsCarrier);
  return profile;
}

FloodFault readFlood(const ScenarioValue& value) {
  value.expectObject({member::at, member::floodCount, member::floodByte});
  FloodFault flood;
  flood.at = readTime(value.requiredMember(member::at));
  // The time and the count are required; only the byte has a default. The count is at most
  // largestFlood, so narrowing it to 32 bits keeps its value.
  flood.count =
      static_cast<std::uint32_t>(value.requiredMember(member::floodCount).integer(largestFlood));
  flood.byte = defaultFloodByte;
  if (const auto byte = value.member(member::floodByte)) {
    flood.byte = readOneByte(*byte);
  }
  return flood;
}

LineFault readLineFault(const ScenarioValue& value) {
  value.expectObject({member::at, member::lineFaultKind});
  return LineFault{.at = readTime(value.requiredMember(member::at)),
                   .kind = lookUp(value.requiredMember(member::lineFaultKind), lineFaultKinds)};
}

// Each member is optional, and one left out keeps the default of ModemFaults. An empty object
// therefore gives the same faults as no `faults` member at all.
ModemFaults readFaults(const ScenarioValue& value) {
  value.expectObject({member::poweredOff, member::noAnswer, member::answerDelay, member::flood,
                      member::lineFaults, member::ctsHeldOff, member::dsrDropAt});
  ModemFaults faults;
  readFlag(value, member::poweredOff, faults.poweredOff);
  readFlag(value, member::noAnswer, faults.noAnswer);
  if (const auto delay = value.member(member::answerDelay)) {
    faults.answerDelay = readTime(*delay);
  }
  if (const auto flood = value.member(member::flood)) {
    faults.flood = readFlood(*flood);
  }
  if (const auto lineFaults = value.member(member::lineFaults)) {
    for (const ScenarioValue& element : lineFaults->elements()) {
      // Faults keep the order of the scenario's list; they are not sorted by time here.
      faults.lineFaults.push_back(readLineFault(element));
    }
  }
  readFlag(value, member::ctsHeldOff, faults.ctsHeldOff);
  if (const auto drop = value.member(member::dsrDropAt)) {
    faults.dsrDropAt = readTime(*drop);
  }
  return faults;
}

HayesModemSettings readModem(const ScenarioValue& value) {
  // `peer` is allowed though it isn't read here: `value` is the whole port object, from which
  // readPort has already taken it. Without it in the list every modem port would be refused.
  value.expectObject({member::peer, member::profile, member::faults});
  HayesModemSettings settings;
  if (const auto profile = value.member(member::profile)) {
    settings.profile = readProfile(*profile);
  }
  if (const auto faults = value.member(member::faults)) {
    settings.faults = readFaults(*faults);
  }
  return settings;
}

TimedBytes readSend(const ScenarioValue& value) {
  value.expectObject({member::at, member::sendBytes});
  return TimedBytes{.at = readTime(value.requiredMember(member::at)),
                    .bytes = value.requiredMember(member::sendBytes).bytes()};
}

// `lines` comes in as the starting state and goes back with just the named inputs changed, so a
// scenario may set one line and leave the others at the peer's defaults.
ModemInputs readLines(const ScenarioValue& value, ModemInputs lines) {
  value.expectObject({member::clearToSend, member::dataSetReady, member::dataCarrierDetect,
                      member::ringIndicator});
  readFlag(value, member::clearToSend, lines.clearToSend);
  readFlag(value, member::dataSetReady, lines.dataSetReady);
  readFlag(value, member::dataCarrierDetect, lines.dataCarrierDetect);
  readFlag(value, member::ringIndicator, lines.ringIndicator);
  return lines;
}

RawPeerSettings readRawPeer(const ScenarioValue& value) {
  value.expectObject({member::peer, member::sends, member::lines});
  RawPeerSettings settings;
  if (const auto sends = value.member(member::sends)) {
    for (const ScenarioValue& element : sends->elements()) {
      settings.sends.push_back(readSend(element));
    }
  }
  if (const auto lines = value.member(member::lines)) {
    settings.lines = readLines(*lines, settings.lines);
  }
  return settings;
}

// Null, like a missing member, leaves the port out.
std::optional<SerialPeerSettings> readPort(const ScenarioValue& value) {
  if (value.json().is_null()) {
    return std::nullopt;
  }
  // The kind is read first because it decides which other members are allowed; modem members on a
  // raw peer are refused by readRawPeer, and the reverse by readModem.
  const ScenarioValue peer = value.requiredMember(member::peer);
  const std::string kind = peer.text();
  if (kind == member::modemPeer) {
    return readModem(value);
  }
  if (kind == member::rawPeer) {
    return readRawPeer(value);
  }
  // Failing on `peer` and not on `value` makes the message name the member that holds the wrong
  // word.
  peer.fail("expected \"" + std::string(member::modemPeer) + "\" or \"" +
            std::string(member::rawPeer) + "\"");
}

// A far end plugged into one port, owned by the run.
class FarEnd {
 public:
  FarEnd(Pc& pc, Uart8250& uart, const SerialPeerSettings& settings) : recorder_(uart) {
    if (const auto* modem = std::get_if<HayesModemSettings>(&settings)) {
      modem_.emplace(pc, uart, *modem);
    } else {
      raw_.emplace(pc, uart, std::get<RawPeerSettings>(settings));
    }
  }

  // The result holds its own vectors and strings, so it stays valid after release has destroyed
  // this far end.
  SerialPortReport report() const {
    return SerialPortReport{.sent = recorder_.sent(),
                            .lineChanges = recorder_.controlChanges(),
                            .peer = peerEndState()};
  }

 private:
  std::variant<ModemEndState, RawPeerEndState> peerEndState() const {
    if (modem_) {
      const HayesModem& modem = modem_->farEnd();
      return ModemEndState{.offHook = modem.offHook(),
                           .speakerMode = modem.speakerMode(),
                           .speakerVolume = modem.speakerVolume(),
                           .commandLines = modem.commandLines()};
    }
    return RawPeerEndState{.received = raw_->farEnd().receivedText()};
  }

  // Made before the far end and gone after it: it hears all the far end does.
  report::SerialRecorder recorder_;
  // The constructor fills exactly one of these two, and peerEndState relies on it: no modem means
  // that raw_ can be dereferenced.
  std::optional<PluggedLine<HayesModem>> modem_;
  std::optional<PluggedLine<RawPeer>> raw_;
};

// The far ends refer to the machine (its scheduler and UARTs), so they are built in prepare
// and let go of in release, while the machine stands.
class SerialRun final : public ExtensionRun {
 public:
  explicit SerialRun(SerialScenario scenario) : scenario_(std::move(scenario)) {}

  // Ports are only taken out here, never added. A port the scenario names keeps whatever the
  // configuration already holds for it.
  void configure(PcConfig& config) override {
    for (std::size_t port = 0; port < serialPortCount; ++port) {
      if (!scenario_.ports[port]) {
        config.serialPorts[port].reset();
      }
    }
  }

  void prepare(Pc& pc) override {
    for (std::size_t port = 0; port < serialPortCount; ++port) {
      // serialPort counts from 1, so index 0 asks for COM1. Where the machine has no such UART the
      // pointer is null, no far end is made, and the port is reported as null.
      Uart8250* uart = pc.serialPort(static_cast<int>(port + 1));
      if (const auto& settings = scenario_.ports[port]; settings && uart) {
        farEnds_[port] = std::make_unique<FarEnd>(pc, *uart, *settings);
      }
    }
  }

  // Reads the far ends while they still exist; a port without one keeps its empty entry in the
  // report.
  void collect(Pc&, Report& report) override {
    SerialReport serial;
    for (std::size_t port = 0; port < serialPortCount; ++port) {
      if (farEnds_[port]) {
        serial.ports[port] = farEnds_[port]->report();
      }
    }
    report.extensions.set(std::move(serial));
  }

  void release(Pc&) override {
    for (auto& farEnd : farEnds_) {
      farEnd.reset();
    }
  }

 private:
  SerialScenario scenario_;
  std::array<std::unique_ptr<FarEnd>, serialPortCount> farEnds_;
};

// Whole microseconds, rounded down: 1999 ns gives 1. Events less than a microsecond apart can
// therefore show the same time.
std::uint64_t microseconds(Nanoseconds at) {
  return at / 1_us;
}

// Starting from an empty array makes a port without changes give [] and not null.
Json lineChangesJson(const std::vector<Uart8250::ControlChange>& changes) {
  Json json = Json::array();
  for (const Uart8250::ControlChange& change : changes) {
    Json entry = Json::object();
    entry[member::changeAt] = microseconds(change.at);
    entry[member::dataTerminalReady] = change.dataTerminalReady;
    entry[member::requestToSend] = change.requestToSend;
    entry[member::out2] = change.out2;
    json.push_back(std::move(entry));
  }
  return json;
}

Json modemJson(const ModemEndState& modem) {
  Json lines = Json::array();
  for (const std::string& line : modem.commandLines) {
    // A command line may hold bytes that are not valid UTF-8, so each byte is written as one code
    // point.
    lines.push_back(bytesToCodePoints(line));
  }
  Json json = Json::object();
  json[member::offHook] = modem.offHook;
  json[member::speakerMode] = modem.speakerMode;
  json[member::speakerVolume] = modem.speakerVolume;
  json[member::commandLines] = std::move(lines);
  return json;
}

// `sent` and `sentAt` run in parallel: the code point at index n of the string left the UART at
// the time at index n of the array. Both are filled in one loop to keep them in step.
Json portJson(const SerialPortReport& port) {
  const auto* modem = std::get_if<ModemEndState>(&port.peer);
  std::string bytes;
  Json times = Json::array();
  for (const Uart8250::SentByte& sent : port.sent) {
    bytes += static_cast<char>(sent.byte);
    times.push_back(microseconds(sent.at));
  }
  Json json = Json::object();
  json[member::peer] = modem ? member::modemPeer : member::rawPeer;
  json[member::sent] = bytesToCodePoints(bytes);
  json[member::sentAt] = std::move(times);
  // In the report this name holds the changes of the machine's outputs; in a raw peer's scenario
  // the same name holds the inputs it sets.
  json[member::lines] = lineChangesJson(port.lineChanges);
  if (modem) {
    json[member::modem] = modemJson(*modem);
  } else {
    json[member::received] = bytesToCodePoints(std::get<RawPeerEndState>(port.peer).received);
  }
  return json;
}

}  // namespace

// read and write index the same portMembers(), which keeps the names claimed here in step with the
// ports.
std::vector<std::string_view> SerialExtension::members() const {
  return {portMembers().begin(), portMembers().end()};
}

void SerialExtension::read(const ScenarioValue& object, Scenario& scenario) const {
  SerialScenario serial;
  for (std::size_t port = 0; port < serialPortCount; ++port) {
    if (const auto value = object.member(portMembers()[port])) {
      serial.ports[port] = readPort(*value);
    }
  }
  scenario.extensions.set(std::move(serial));
}

std::unique_ptr<ExtensionRun> SerialExtension::start(const Scenario& scenario) const {
  // Always a run: a port the scenario leaves out is taken out of the machine.
  const SerialScenario* serial = scenario.extensions.find<SerialScenario>();
  // The run gets its own copy of the settings and doesn't refer to the scenario afterwards. With
  // no serial section stored, the default has every port absent.
  return std::make_unique<SerialRun>(serial ? *serial : SerialScenario{});
}

// A report without a serial part, such as one whose run never reached collect, adds no port
// members. Otherwise every port gets a member, null where nothing was plugged in.
void SerialExtension::write(const Report& report, Json& object) const {
  const SerialReport* serial = report.extensions.find<SerialReport>();
  if (!serial) {
    return;
  }
  for (std::size_t port = 0; port < serialPortCount; ++port) {
    const auto& part = serial->ports[port];
    object[portMembers()[port]] = part ? portJson(*part) : Json(nullptr);
  }
}

// The single instance is built on the first call and lasts until the program ends, so callers may
// keep the pointer and must not delete it.
const RunnerExtension* serialExtension() {
  static const SerialExtension extension;
  return &extension;
}

}  // namespace varno::runner
