/*
 * Reads a scenario's files, current directory, drive faults and device fault into one
 * FilesScenario, mounts drive C: from it for a run, and turns what the drive holds afterwards into
 * report members. Every path passes through readPath, which checks it and yields the key that
 * files, folders and faults share. The part travels in the scenario's extension store from read to
 * start, which gives FilesRun a copy. FilesRun::prepare must come before collect, since it makes
 * the drive that collect asks. Bad input ends in ScenarioValue::fail, which the code counts on not
 * to return.
 */
#include "runner/files_extension.h"

#include <array>
#include <utility>

#include "platform/ascii.h"
#include "platform/dos/dos.h"
#include "runner/json_names.h"
#include "runner/report.h"
#include "runner/scenario.h"

namespace varno::runner {

namespace {

namespace member = filesMember;

constexpr std::size_t longestName = 8;
constexpr std::size_t longestExtension = 3;
constexpr unsigned char firstNameByte = 0x20;
// Besides the control bytes, the bytes no DOS name holds.
constexpr std::string_view refusedNameBytes = "\"*+,:;<=>?[]|";

// A table row that pairs a scenario's spelling with its meaning: a status, a critical error code
// or, in faultFlags, a pointer to the field to set.
template <class Value>
struct Named {
  std::string_view name;
  Value value;
};

// The array size must equal the number of rows: a spare row would have an empty name, and
// valueNamed would match it to an empty text.
constexpr std::array<Named<DriveStatus>, 12> driveStatusNames{{
    {"file_not_found", DriveStatus::fileNotFound},
    {"path_not_found", DriveStatus::pathNotFound},
    {"access_denied", DriveStatus::accessDenied},
    {"directory_full", DriveStatus::directoryFull},
    {"sharing_violation", DriveStatus::sharingViolation},
    {"lock_violation", DriveStatus::lockViolation},
    {"write_protected", DriveStatus::writeProtected},
    {"not_ready", DriveStatus::notReady},
    {"unknown_unit", DriveStatus::unknownUnit},
    {"write_fault", DriveStatus::writeFault},
    {"read_fault", DriveStatus::readFault},
    {"general_failure", DriveStatus::generalFailure},
}};

// These are critical error codes for failDeviceWrites, not DriveStatus values, although two of the
// names stand in both tables.
constexpr std::array<Named<std::uint8_t>, 3> deviceFaultNames{{
    {"write_fault", criticalCode::writeFault},
    {"not_ready", criticalCode::driveNotReady},
    {"out_of_paper", criticalCode::printerOutOfPaper},
}};

// Pointers to members let readDriveFaults set the plain on/off faults in one loop. A new flag
// needs a row here and its name in faultMembers.
constexpr std::array<Named<bool sim::DriveFaults::*>, 5> faultFlags{{
    {member::writeProtected, &sim::DriveFaults::writeProtected},
    {member::notReady, &sim::DriveFaults::notReady},
    {member::unknownUnit, &sim::DriveFaults::unknownUnit},
    {member::writeFault, &sim::DriveFaults::writeFault},
    {member::directoryFull, &sim::DriveFaults::directoryFull},
}};

// What readDriveFaults hands to expectObject: the five flags above and the four members it reads
// one by one.
constexpr std::array<std::string_view, 9> faultMembers{
    member::diskFullAfterBytes, member::writeProtected, member::notReady,
    member::unknownUnit,        member::writeFault,     member::directoryFull,
    member::sharingViolations,  member::lockViolations, member::createFailures,
};

// `"a", "b" or "c"`: the names of a table, for a message.
template <class Table>
std::string nameList(const Table& table) {
  std::string list;
  for (std::size_t i = 0; i < table.size(); ++i) {
    // The test for the first entry comes before the one for the last, so a table of one gets no
    // "or".
    list += i == 0 ? "" : i + 1 == table.size() ? " or " : ", ";
    list += '"';
    list += table[i].name;
    list += '"';
  }
  return list;
}

// Compares the whole text, case included. The return type follows the table, DriveStatus or a code
// byte, and nothing is returned after the failure, so fail must not come back.
template <class Table>
auto valueNamed(const ScenarioValue& value, const Table& table) {
  const std::string name = value.text();
  for (const auto& entry : table) {
    if (entry.name == name) {
      return entry.value;
    }
  }
  value.fail("expected " + nameList(table));
}

// DOS's character devices: a name of one of them, with any extension, never reaches a drive.
bool isDeviceName(std::string_view name) {
  return DosFiles::isDeviceName(name);
}

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// Bytes shown in a message, as they stand in the scenario.
std::string inQuotes(std::string_view bytes) {
  std::string quoted(1, '"');
  // A raw byte above 0x7F would not be valid UTF-8 on its own, so the message carries its code
  // point.
  quoted += bytesToCodePoints(bytes);
  quoted += '"';
  return quoted;
}

// Checks one part of a path against the 8.3 form. "MODEM.LOG" splits into 5 and 3 bytes, "README"
// has no extension, and "A.B.C" fails because its extension "B.C" holds a dot. Folders meet the
// same checks as files.
void checkComponent(const ScenarioValue& value, std::string_view component) {
  // Tested before the split at the dot, which would give both an empty name and so the less
  // telling message below.
  if (component == "." || component == "..") {
    value.fail("expected a path without \".\" or \"..\"");
  }
  for (const char c : component) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control bytes
    // without the cast.
    if (static_cast<unsigned char>(c) < firstNameByte ||
        refusedNameBytes.find(c) != std::string_view::npos) {
      value.fail(inQuotes(component) + " holds a byte that DOS refuses in names");
    }
  }
  const auto dot = component.find('.');
  const std::string_view name = component.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
  if (name.empty() || name.size() > longestName || extension.size() > longestExtension ||
      extension.find('.') != std::string_view::npos) {
    value.fail(inQuotes(component) + " is not a DOS name: up to 8 bytes, a dot and up to 3");
  }
  // The extension is left out and the case folded, so "con.txt" is refused as CON.
  if (isDeviceName(asciiUpper(name))) {
    value.fail(inQuotes(component) + " is the name of a DOS device");
  }
}

struct DosPath {
  std::string key;  // SimDrive::key of it; "" for the root
  // Kept beside the key, which is made after the separator is cut off: it tells the folder "LOG\"
  // from the file "LOG".
  bool endsInSeparator = false;
};

// A path on C:, with or without "C:" and a leading "\" ("/" serves as "\" too).
DosPath readPath(const ScenarioValue& value, std::string_view text) {
  // The view shrinks step by step: "C:\LOG\MODEM.LOG" becomes "\LOG\MODEM.LOG", then
  // "LOG\MODEM.LOG".
  std::string_view rest = text;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (rest[0] != 'C' && rest[0] != 'c') {
      value.fail("expected a path on C:");
    }
    rest.remove_prefix(2);
  }
  // A leading separator makes no difference to the key, so "LOG" means "\LOG" and is not taken
  // from the current directory.
  if (!rest.empty() && isSeparator(rest.front())) {
    rest.remove_prefix(1);
  }
  DosPath path;
  // For "\" alone nothing is left by now, so the root comes out with endsInSeparator false;
  // callers know it by its empty key.
  if (!rest.empty() && isSeparator(rest.back())) {
    path.endsInSeparator = true;
    rest.remove_suffix(1);
  }
  for (std::string_view components = rest; !components.empty();) {
    const auto cut = components.find_first_of("\\/");
    const std::string_view component = components.substr(0, cut);
    if (component.empty()) {
      value.fail("expected a path such as \"LOG\\MODEM.LOG\"");
    }
    checkComponent(value, component);
    // After the last component the view must be set empty by hand: npos + 1 wraps to 0, and
    // substr(0) would start the same component again without end.
    components = cut == std::string_view::npos ? std::string_view() : components.substr(cut + 1);
  }
  path.key = sim::SimDrive::key(rest);
  return path;
}

// The path of a file: neither the root nor ending in "\".
std::string readFilePath(const ScenarioValue& value, std::string_view text) {
  const DosPath path = readPath(value, text);
  if (path.key.empty() || path.endsInSeparator) {
    value.fail("expected the path of a file, such as \"LOG\\MODEM.LOG\"");
  }
  return path.key;
}

// A member name read as bytes, as the member values are.
std::string nameBytes(const ScenarioValue& value, const std::string& name) {
  const auto bytes = codePointsToBytes(name);
  if (!bytes) {
    value.fail("expected a name of code points U+0000 to U+00FF, one per byte");
  }
  return *bytes;
}

// A plain string is the short form, with the bytes and no read-only mark. In the object form
// either member may be absent and then keeps SimFile's default.
sim::SimFile readFile(const ScenarioValue& value) {
  if (value.json().is_string()) {
    return sim::SimFile{value.bytes(), false};
  }
  // Met only for a path without a trailing separator, since readFiles handles a folder's null
  // itself.
  if (value.json().is_null()) {
    value.fail("null makes a folder, whose path ends in \"\\\"");
  }
  if (!value.json().is_object()) {
    value.fail("expected bytes or an object with \"bytes\" and \"read_only\"");
  }
  value.expectObject({member::fileBytes, member::readOnly});
  sim::SimFile file;
  if (const auto bytes = value.member(member::fileBytes)) {
    file.bytes = bytes->bytes();
  }
  if (const auto readOnly = value.member(member::readOnly)) {
    file.readOnly = readOnly->boolean();
  }
  return file;
}

// Fails when a folder of `key` (or `key` itself, when `itself`) is one of the files.
void expectFolders(const ScenarioValue& value, const std::string& key, const sim::SimFiles& files,
                   bool itself) {
  // Walks from the longest folder to the shortest. For "A\B\C" the cuts are 3 and 1, giving "A\B"
  // and "A"; with `itself` the walk starts at 5, the whole key. Testing for 0 stops at an empty
  // key before cut - 1 can wrap.
  for (auto cut = itself ? key.size() : key.rfind('\\'); cut != std::string::npos && cut != 0;
       cut = key.rfind('\\', cut - 1)) {
    const std::string folder = key.substr(0, cut);
    if (files.contains(folder)) {
      value.fail(inQuotes(folder) + " is a file, not a folder");
    }
  }
}

// Works in two passes: the first stores each file or folder under its key, the second looks for
// files that stand where another entry needs a folder.
void readFiles(const ScenarioValue& value, FilesScenario& part) {
  std::map<std::string, std::string> named;  // key -> the member that named it
  std::vector<std::pair<std::string, ScenarioValue>> entries;
  for (const auto& [name, entry] : value.members()) {
    const DosPath path = readPath(entry, nameBytes(entry, name));
    if (path.key.empty()) {
      entry.fail("the root is always there");
    }
    // Compares keys, not spellings, so "A.TXT" and "C:\A.TXT" clash, and so do the file "LOG" and
    // the folder "LOG\". The message shows the first one as the scenario spelled it.
    if (const auto [first, added] = named.emplace(path.key, name); !added) {
      entry.fail("names the same file as \"" + first->second + "\"");
    }
    if (!path.endsInSeparator) {
      part.files[path.key] = readFile(entry);
    } else if (entry.json().is_null()) {
      part.directories.insert(path.key);
    } else {
      entry.fail("a path ending in \"\\\" is a folder and takes null");
    }
    entries.emplace_back(path.key, entry);
  }
  // Waits until part.files is complete, because "LOG\A.TXT" may come before the member that makes
  // "LOG" a file.
  for (const auto& [key, entry] : entries) {
    expectFolders(entry, key, part.files, false);
  }
}

// Needs part.files filled, to refuse a directory that is a file or lies below one. A folder that
// no entry names is not refused here, and the root's empty key has nothing to check.
void readCurrentDirectory(const ScenarioValue& value, FilesScenario& part) {
  const DosPath path = readPath(value, value.bytes());
  expectFolders(value, path.key, part.files, true);
  part.currentDirectory = path.key;
}

// Spellings with the same key merge into one element without an error, unlike in readFiles.
std::set<std::string> readFilePaths(const ScenarioValue& value) {
  std::set<std::string> paths;
  for (const ScenarioValue& element : value.elements()) {
    paths.insert(readFilePath(element, element.bytes()));
  }
  return paths;
}

std::map<std::string, DriveStatus> readCreateFailures(const ScenarioValue& value) {
  std::map<std::string, DriveStatus> failures;
  for (const auto& [name, entry] : value.members()) {
    // The right side is evaluated first, so a bad status is reported before a bad path. When two
    // members give the same key, the later one wins.
    failures[readFilePath(entry, nameBytes(entry, name))] = valueNamed(entry, driveStatusNames);
  }
  return failures;
}

void readDriveFaults(const ScenarioValue& value, FilesScenario& part) {
  value.expectObject(faultMembers);
  sim::DriveFaults& faults = part.faults;
  if (const auto bytes = value.member(member::diskFullAfterBytes)) {
    faults.diskFullAfterBytes = bytes->integer();
  }
  for (const auto& flag : faultFlags) {
    // An absent member leaves the flag as DriveFaults sets it up.
    if (const auto set = value.member(flag.name)) {
      // The dot in flag.value binds tighter than .*, so this picks the field of faults that the
      // row points to.
      faults.*flag.value = set->boolean();
    }
  }
  if (const auto paths = value.member(member::sharingViolations)) {
    faults.sharingViolations = readFilePaths(*paths);
  }
  if (const auto paths = value.member(member::lockViolations)) {
    faults.lockViolations = readFilePaths(*paths);
  }
  if (const auto failures = value.member(member::createFailures)) {
    faults.createFailures = readCreateFailures(*failures);
  }
}

std::string readDeviceName(const ScenarioValue& value) {
  // Folded to upper case before the check, so "lpt1" is accepted and stored as "LPT1".
  const std::string name = asciiUpper(value.text());
  if (!isDeviceName(name)) {
    value.fail("expected a DOS device: NUL, CON, PRN, AUX, LPT1 to LPT3 or COM1 to COM4");
  }
  return name;
}

// A device name alone, or {"device": NAME, "kind": FAULT}; the fault is a write fault unless
// told.
void readDeviceFault(const ScenarioValue& value, FilesScenario& part) {
  // The default code stays for the plain string and for an object without "kind".
  DeviceWriteFault fault{"", criticalCode::writeFault};
  if (value.json().is_string()) {
    fault.device = readDeviceName(value);
  } else if (!value.json().is_object()) {
    value.fail("expected a device name or an object with \"device\" and \"kind\"");
  } else {
    value.expectObject({member::device, member::kind});
    fault.device = readDeviceName(value.requiredMember(member::device));
    if (const auto kind = value.member(member::kind)) {
      fault.code = valueNamed(*kind, deviceFaultNames);
    }
  }
  part.deviceFault = std::move(fault);
}

class FilesRun final : public ExtensionRun {
 public:
  explicit FilesRun(FilesScenario scenario) : scenario_(std::move(scenario)) {}

  void prepare(Pc& pc) override {
    // Mounting comes first, because the folders and faults below are set through the drive it
    // returns.
    drive_ = sim::mountSimDrive(pc, scenario_.files, scenario_.currentDirectory, 'C');
    for (const std::string& directory : scenario_.directories) {
      drive_->addDirectory(directory);
    }
    drive_->setFaults(scenario_.faults);
    if (const auto& fault = scenario_.deviceFault) {
      pc.dos.files.failDeviceWrites(fault->device, fault->code);
    }
  }

  void collect(Pc&, Report& report) override {
    FilesReport part;
    part.files = drive_->files();
    // Counts are asked for just the files on the final list, so both maps of the report have the
    // same keys.
    for (const auto& [path, bytes] : part.files) {
      part.writes[path] = drive_->writeCount(path);
    }
    report.extensions.set(std::move(part));
  }

 private:
  FilesScenario scenario_;
  // Mounted on the machine, so it outlives it: this run is torn down after the machine.
  std::unique_ptr<sim::SimDrive> drive_;
};

}  // namespace

// These are the top-level names that read looks up; a member added to one belongs in the other.
std::vector<std::string_view> FilesExtension::members() const {
  return {scenarioMember::files, member::currentDirectory, member::driveFaults,
          scenarioMember::logDeviceFails};
}

void FilesExtension::read(const ScenarioValue& object, Scenario& scenario) const {
  FilesScenario part;
  if (const auto files = object.member(scenarioMember::files)) {
    readFiles(*files, part);
  }
  // Must follow the files, which readCurrentDirectory checks the path against.
  if (const auto directory = object.member(member::currentDirectory)) {
    readCurrentDirectory(*directory, part);
  }
  if (const auto faults = object.member(member::driveFaults)) {
    readDriveFaults(*faults, part);
  }
  if (const auto fault = object.member(scenarioMember::logDeviceFails)) {
    readDeviceFault(*fault, part);
  }
  // Stored even when the scenario has none of the four members; the part then holds its defaults.
  scenario.extensions.set(std::move(part));
}

std::unique_ptr<ExtensionRun> FilesExtension::start(const Scenario& scenario) const {
  const FilesScenario* part = scenario.extensions.find<FilesScenario>();
  // Without a stored part the run gets a default one, so C: is mounted all the same. The copy
  // leaves the scenario untouched for further runs.
  return std::make_unique<FilesRun>(part ? *part : FilesScenario{});
}

void FilesExtension::write(const Report& report, Json& object) const {
  const FilesReport* part = report.extensions.find<FilesReport>();
  if (!part) {
    return;
  }
  // The paths are distinct already: each member goes straight onto the end, without the
  // search for an equal name that an insert makes.
  Json files = Json::object();
  Json writes = Json::object();
  // In ordered_json an object is a vector of pairs, which is what makes emplace_back available
  // here.
  auto& fileMembers = files.get_ref<Json::object_t&>();
  for (const auto& [path, bytes] : part->files) {
    // JSON text cannot hold arbitrary bytes, so paths and contents go in as one code point per
    // byte.
    fileMembers.emplace_back(bytesToCodePoints(path), bytesToCodePoints(bytes));
  }
  auto& writeMembers = writes.get_ref<Json::object_t&>();
  for (const auto& [path, count] : part->writes) {
    writeMembers.emplace_back(bytesToCodePoints(path), count);
  }
  object[filesReportMember::files] = std::move(files);
  object[filesReportMember::fileWrites] = std::move(writes);
}

// The object is made on the first call and lives until the program ends; callers do not own the
// pointer.
const RunnerExtension* filesExtension() {
  static const FilesExtension extension;
  return &extension;
}

}  // namespace varno::runner
