/*
 * Keeps a drive's directories and files in memory and answers file operations on them, with the
 * faults a scenario sets. Paths are reduced to one form by key before they are stored or looked
 * up. open and create hand out an id that the other file operations need; the id leads to a path
 * and the path to the contents, so all ids open on one path see the same bytes.
 */
#include "sim/sim_drive.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/pc.h"

namespace varno::sim {

namespace {

// The parent of SUB\A.TXT is SUB; a name without a backslash has the root as its parent, written
// as the empty string.
std::string parentOf(const std::string& path) {
  const auto cut = path.rfind('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

template <typename Set>
Set keyed(const Set& paths) {
  Set result;
  for (const auto& path : paths) {
    result.insert(SimDrive::key(path));
  }
  return result;
}

}  // namespace

SimDrive::SimDrive(const SimFiles& files) {
  for (const auto& [path, file] : files) {
    addFile(path, file);
  }
}

std::string SimDrive::key(std::string_view path) {
  std::string result;
  for (const char c : path) {
    const char folded = asciiUpper(c);
    result.push_back(folded == '/' ? '\\' : folded);
  }
  const auto first = result.find_first_not_of('\\');
  if (first == std::string::npos) {
    return {};
  }
  return result.substr(first, result.find_last_not_of('\\') - first + 1);
}

// Inserts the directory and its ancestors, so A\B\C adds A\B\C, A\B and A. The loop ends before
// the root and does not insert it.
void SimDrive::addDirectory(std::string_view path) {
  for (std::string directory = key(path); !directory.empty(); directory = parentOf(directory)) {
    directories_.insert(directory);
  }
}

void SimDrive::addFile(std::string_view path, SimFile file) {
  const std::string name = key(path);
  addDirectory(parentOf(name));
  files_[name] = std::move(file);
}

// The fault paths are converted to keys because open, create and write search them by key; a path
// left as typed might never match.
void SimDrive::setFaults(DriveFaults faults) {
  faults.sharingViolations = keyed(faults.sharingViolations);
  faults.lockViolations = keyed(faults.lockViolations);
  std::map<std::string, DriveStatus> creates;
  for (const auto& [path, status] : faults.createFailures) {
    creates[key(path)] = status;
  }
  faults.createFailures = std::move(creates);
  faults_ = std::move(faults);
}

std::map<std::string, std::string> SimDrive::files() const {
  std::map<std::string, std::string> result;
  for (const auto& [path, file] : files_) {
    result[path] = file.bytes;
  }
  return result;
}

// Counts attempts, not successes: write and resize add one before they test for write protection,
// but after a unit fault or an unknown id has turned the call away.
std::size_t SimDrive::writeCount(std::string_view path) const {
  const auto found = writes_.find(key(path));
  return found == writes_.end() ? 0 : found->second;
}

// An unknown unit takes precedence over one that is not ready. size and close do not ask, so they
// still work while the unit is failing.
std::optional<DriveStatus> SimDrive::unitFault() const {
  if (faults_.unknownUnit) {
    return DriveStatus::unknownUnit;
  }
  if (faults_.notReady) {
    return DriveStatus::notReady;
  }
  return std::nullopt;
}

// For a name in the root this looks up the empty string, so directories_ must contain that entry
// for root files to be found or created.
bool SimDrive::parentExists(const std::string& path) const {
  return directories_.contains(parentOf(path));
}

// Null means the id is not open or its path has no file. After a non-null result, open_[file]
// finds an existing entry and adds none.
SimFile* SimDrive::fileOf(FileId file) {
  const auto found = open_.find(file);
  if (found == open_.end()) {
    return nullptr;
  }
  const auto named = files_.find(found->second.path);
  return named == files_.end() ? nullptr : &named->second;
}

DriveEndpoint::Lookup SimDrive::lookup(std::string_view path) {
  const std::string name = key(path);
  if (directories_.contains(name)) {
    return Lookup::directory;
  }
  if (files_.contains(name)) {
    return Lookup::file;
  }
  // With directory SUB present, SUB\X is missing, while NEW\X is pathMissing if NEW does not
  // exist.
  return parentExists(name) ? Lookup::missing : Lookup::pathMissing;
}

bool SimDrive::directoryExists(std::string_view path) {
  return directories_.contains(key(path));
}

bool SimDrive::readOnly(std::string_view path) {
  const auto found = files_.find(key(path));
  return found != files_.end() && found->second.readOnly;
}

DriveEndpoint::Opened SimDrive::open(std::string_view path, bool, bool write) {
  if (const auto fault = unitFault()) {
    return Opened{*fault, 0};
  }
  const std::string name = key(path);
  // Tested before the lookup, so a sharing violation is reported even for a name that has no file.
  if (faults_.sharingViolations.contains(name)) {
    return Opened{DriveStatus::sharingViolation, 0};
  }
  switch (lookup(name)) {
    case Lookup::directory:
      return Opened{DriveStatus::accessDenied, 0};
    case Lookup::missing:
      return Opened{DriveStatus::fileNotFound, 0};
    case Lookup::pathMissing:
      return Opened{DriveStatus::pathNotFound, 0};
    case Lookup::file:
      break;
  }
  if (write && files_[name].readOnly) {
    return Opened{DriveStatus::accessDenied, 0};
  }
  const FileId file = nextFile_++;
  open_[file] = OpenFile{name, write};
  return Opened{DriveStatus::ok, file};
}

DriveEndpoint::Opened SimDrive::create(std::string_view path, bool readOnly) {
  if (const auto fault = unitFault()) {
    return Opened{*fault, 0};
  }
  const std::string name = key(path);
  if (faults_.writeProtected) {
    return Opened{DriveStatus::writeProtected, 0};
  }
  if (faults_.sharingViolations.contains(name)) {
    return Opened{DriveStatus::sharingViolation, 0};
  }
  // A scripted failure comes before the lookup and leaves an existing file's contents untouched.
  if (const auto failure = faults_.createFailures.find(name);
      failure != faults_.createFailures.end()) {
    return Opened{failure->second, 0};
  }
  switch (lookup(name)) {
    case Lookup::directory:
      return Opened{DriveStatus::accessDenied, 0};
    case Lookup::pathMissing:
      return Opened{DriveStatus::pathNotFound, 0};
    case Lookup::missing:
      // Only a new name needs a directory entry, so an existing file can still be replaced when
      // the directory is full.
      if (faults_.directoryFull) {
        return Opened{DriveStatus::directoryFull, 0};
      }
      // The attribute is stored at once, yet write does not look at it: the id returned here can
      // fill a read-only file, while a later open for writing is refused.
      files_[name] = SimFile{"", readOnly};
      break;
    case Lookup::file:
      if (files_[name].readOnly) {
        return Opened{DriveStatus::accessDenied, 0};
      }
      // Empties the file immediately, also for other ids open on the same path.
      files_[name] = SimFile{"", readOnly};
      break;
  }
  const FileId file = nextFile_++;
  open_[file] = OpenFile{name, true};
  return Opened{DriveStatus::ok, file};
}

DriveEndpoint::Moved SimDrive::read(FileId file, std::uint64_t position,
                                    std::span<std::uint8_t> buffer) {
  if (const auto fault = unitFault()) {
    return Moved{*fault, 0};
  }
  const SimFile* data = fileOf(file);
  if (!data) {
    return Moved{DriveStatus::generalFailure, 0};
  }
  // Reading at or past the end succeeds with zero bytes; returning here also keeps the subtraction
  // below from wrapping.
  if (position >= data->bytes.size()) {
    return Moved{DriveStatus::ok, 0};
  }
  const std::size_t count =
      std::min<std::size_t>(buffer.size(), data->bytes.size() - static_cast<std::size_t>(position));
  std::copy_n(data->bytes.begin() + static_cast<std::ptrdiff_t>(position), count, buffer.begin());
  return Moved{DriveStatus::ok, count};
}

// diskFullAfterBytes is how many bytes files may still grow by; overwriting costs nothing. With
// size 100 and 50 bytes left, a wanted end of 180 becomes 150, and 90 stays 90.
std::uint64_t SimDrive::allowedEnd(std::uint64_t size, std::uint64_t end) const {
  if (!faults_.diskFullAfterBytes || end <= size) {
    return end;
  }
  return std::min(end, size + *faults_.diskFullAfterBytes);
}

void SimDrive::spend(std::uint64_t oldSize, std::uint64_t newSize) {
  // Only growth is charged, and shrinking gives nothing back. The min keeps the unsigned remainder
  // from wrapping below zero.
  if (faults_.diskFullAfterBytes && newSize > oldSize) {
    *faults_.diskFullAfterBytes -= std::min(*faults_.diskFullAfterBytes, newSize - oldSize);
  }
}

DriveEndpoint::Moved SimDrive::write(FileId file, std::uint64_t position,
                                     std::span<const std::uint8_t> bytes) {
  if (const auto fault = unitFault()) {
    return Moved{*fault, 0};
  }
  SimFile* data = fileOf(file);
  if (!data) {
    return Moved{DriveStatus::generalFailure, 0};
  }
  const std::string& name = open_[file].path;
  ++writes_[name];
  if (faults_.writeProtected) {
    return Moved{DriveStatus::writeProtected, 0};
  }
  if (faults_.writeFault) {
    return Moved{DriveStatus::writeFault, 0};
  }
  if (faults_.lockViolations.contains(name)) {
    return Moved{DriveStatus::lockViolation, 0};
  }
  const std::uint64_t size = data->bytes.size();
  const std::uint64_t end = allowedEnd(size, position + bytes.size());
  // Nothing fits, or nothing was asked for. As in DOS, a full disk shows as a short count with an
  // ok status, not as an error.
  if (end <= position) {
    return Moved{DriveStatus::ok, 0};
  }
  const auto count = static_cast<std::size_t>(end - position);
  // Writing past the end fills the gap with zeros: size 100 and a write at 120 zero bytes 100 to
  // 119, which also use up disk space.
  if (end > size) {
    data->bytes.resize(static_cast<std::size_t>(end), '\0');
  }
  std::copy_n(bytes.begin(), count, data->bytes.begin() + static_cast<std::ptrdiff_t>(position));
  spend(size, end);
  return Moved{DriveStatus::ok, count};
}

DriveEndpoint::Sized SimDrive::size(FileId file) {
  const SimFile* data = fileOf(file);
  if (!data) {
    return Sized{DriveStatus::generalFailure, 0};
  }
  return Sized{DriveStatus::ok, data->bytes.size()};
}

DriveStatus SimDrive::resize(FileId file, std::uint64_t newSize) {
  if (const auto fault = unitFault()) {
    return *fault;
  }
  SimFile* data = fileOf(file);
  if (!data) {
    return DriveStatus::generalFailure;
  }
  ++writes_[open_[file].path];
  if (faults_.writeProtected) {
    return DriveStatus::writeProtected;
  }
  const std::uint64_t size = data->bytes.size();
  // Growth beyond the remaining space is cut short and still returns ok; size tells how far it
  // got.
  const std::uint64_t end = allowedEnd(size, newSize);
  data->bytes.resize(static_cast<std::size_t>(end), '\0');
  spend(size, end);
  return DriveStatus::ok;
}

DriveStatus SimDrive::close(FileId file) {
  // Closing an id a second time fails, because the first close erased it.
  return open_.erase(file) == 1 ? DriveStatus::ok : DriveStatus::generalFailure;
}

std::unique_ptr<SimDrive> mountSimDrive(Pc& pc, const SimFiles& files,
                                        std::string_view currentDirectory, char letter) {
  auto drive = std::make_unique<SimDrive>(files);
  // Makes the current directory exist even when no file lies in it, before mount receives it as a
  // key.
  drive->addDirectory(currentDirectory);
  pc.dos.files.mount(letter, *drive, SimDrive::key(currentDirectory));
  return drive;
}

}  // namespace varno::sim
