/*
 * Serves DOS file calls by turning a path into either a character device or a drive and a
 * root-relative path, then keeping the result in a handle slot. Later calls look the slot up and
 * branch on whether it holds a device; for files, the position lives in the slot and is passed to
 * the drive with each transfer. Failures go through one function that stores the extended error,
 * and those of the medium or a device raise a critical error first. Reads, writes and device
 * information calls rely on the caller for the platform call; the other handle and path calls make
 * it themselves.
 */
#include "platform/dos/dos_files.h"

#include <algorithm>
#include <vector>

#include "platform/ascii.h"
#include "platform/dos/dos.h"
#include "platform/dos/printer.h"
#include "platform/pc.h"

namespace varno {

namespace {

constexpr std::uint16_t invalidAccessCode = 12;
// DOS error of a critical error that the handler did not abandon: 13h plus the INT 24h code.
constexpr std::uint16_t firstCriticalDosError = 0x13;
constexpr std::uint8_t accessCodeMask = 0x07;
constexpr std::size_t longestTransfer = 0xFFFF;  // CX is 16 bits

constexpr std::uint16_t consoleInfo = deviceInfo::characterDevice | deviceInfo::notEndOfFile |
                                      deviceInfo::consoleInput | deviceInfo::consoleOutput |
                                      0x10;  // special: fast console output
constexpr std::uint16_t nulInfo = deviceInfo::characterDevice | deviceInfo::nulDevice;
constexpr std::uint16_t otherDeviceInfo = deviceInfo::characterDevice | deviceInfo::notEndOfFile;
constexpr std::uint16_t fileNotWritten = 0x40;

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// Names reach DOS already checked by the file service; what is left to refuse here is what no
// drive can hold: control bytes, and patterns where one name is wanted.
bool isBadNameByte(char c) {
  return static_cast<unsigned char>(c) < 32 || c == '*' || c == '?';
}

// Empty components are kept so that the caller can judge them: "A\\B" gives "A", "" and "B", a
// trailing separator gives a last "", and an empty path gives a single "".
std::vector<std::string> splitComponents(std::string_view path) {
  std::vector<std::string> components;
  std::string current;
  for (const char c : path) {
    if (isSeparator(c)) {
      components.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before it is filled again.
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  components.push_back(std::move(current));
  return components;
}

// The last component of a path, without its extension ("NUL:" names NUL too).
std::string_view baseName(std::string_view path) {
  if (!path.empty() && path.back() == ':') {
    path.remove_suffix(1);
  }
  // A colon ends the drive part as a separator would, so "C:NUL.TXT" yields "NUL".
  const auto cut = path.find_last_of("\\/:");
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  return name.substr(0, name.find('.'));
}

}  // namespace

// Letters outside A to Z are ignored, and mounting a letter again replaces its drive and
// directory. The directory is stored in the form that resolve() splits: "/src/tools/" becomes
// "SRC\TOOLS", and "\" becomes "" for the root.
void DosFiles::mount(char letter, DriveEndpoint& drive, std::string_view currentDirectory) {
  const char folded = asciiUpper(letter);
  if (folded < 'A' || folded > 'Z') {
    return;
  }
  std::string directory = asciiUpper(currentDirectory);
  std::replace(directory.begin(), directory.end(), '/', '\\');
  while (!directory.empty() && directory.front() == '\\') {
    directory.erase(directory.begin());
  }
  while (!directory.empty() && directory.back() == '\\') {
    directory.pop_back();
  }
  drives_[static_cast<std::size_t>(folded - 'A')] = MountedDrive{&drive, std::move(directory)};
}

void DosFiles::failDeviceWrites(std::string_view name, std::uint8_t code) {
  // A name that is no device is ignored. The fault belongs to the device, so it also meets handles
  // that are already open.
  if (const auto device = deviceNamed(asciiUpper(name))) {
    deviceFaults_[*device].writeCode = code;
  }
}

void DosFiles::refuseRawMode(std::string_view name) {
  if (const auto device = deviceNamed(asciiUpper(name))) {
    deviceFaults_[*device].refuseRaw = true;
  }
}

bool DosFiles::isDeviceName(std::string_view name) {
  return deviceNamed(asciiUpper(name)).has_value();
}

// Matches exactly, so callers pass the name in upper case and without an extension.
std::optional<DosFiles::Device> DosFiles::deviceNamed(std::string_view component) {
  static constexpr std::array<std::pair<std::string_view, Device>, 11> names{{
      {"NUL", Device::nul},
      {"CON", Device::con},
      {"PRN", Device::prn},
      {"AUX", Device::aux},
      {"LPT1", Device::lpt1},
      {"LPT2", Device::lpt2},
      {"LPT3", Device::lpt3},
      {"COM1", Device::com1},
      {"COM2", Device::com2},
      {"COM3", Device::com3},
      {"COM4", Device::com4},
  }};
  for (const auto& [name, device] : names) {
    if (component == name) {
      return device;
    }
  }
  return std::nullopt;
}

DosFiles::MountedDrive* DosFiles::driveAt(std::uint8_t drive) {
  // A slot without an endpoint is a drive that is not mounted.
  if (drive >= drives_.size() || !drives_[drive].endpoint) {
    return nullptr;
  }
  return &drives_[drive];
}

DosFiles::OpenFile* DosFiles::handleAt(std::uint16_t handle) {
  // Null for the standard handles, for numbers past the table and for closed handles. The pointer
  // leads into the table and goes stale once the slot is reset.
  if (handle < firstFileHandle || handle >= handleCount || !handles_[handle]) {
    return nullptr;
  }
  return &*handles_[handle];
}

std::size_t DosFiles::openHandleCount() const {
  return static_cast<std::size_t>(
      std::count_if(handles_.begin(), handles_.end(), [](const auto& h) { return h.has_value(); }));
}

// Works on the text alone and never asks the drive whether a directory exists. With the current
// directory "SRC", "..\log\a.txt" becomes "LOG\A.TXT". Problems are returned in `error` without
// being stored, which openResolved() does later.
DosFiles::ResolvedPath DosFiles::resolve(std::string_view rawPath) const {
  const std::string path = asciiUpper(rawPath);
  ResolvedPath result;
  // Devices come before any check of drive or directory, so "Z:\NOWHERE\NUL" opens NUL even when
  // Z: is not mounted.
  if (const auto device = deviceNamed(baseName(path))) {
    result.device = device;
    return result;
  }
  std::string_view rest = path;
  result.drive = currentDrive_;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (rest[0] < 'A' || rest[0] > 'Z') {
      result.error = dosError::pathNotFound;
      return result;
    }
    result.drive = static_cast<std::uint8_t>(rest[0] - 'A');
    rest.remove_prefix(2);
  }
  // The current drive is checked here as well, since setCurrentDrive() accepts any number.
  if (result.drive >= drives_.size() || !drives_[result.drive].endpoint) {
    result.error = dosError::pathNotFound;
    return result;
  }
  std::vector<std::string> resolved;
  // Without a leading separator the path starts from the drive's current directory; with one, it
  // starts from the root.
  if (rest.empty() || !isSeparator(rest.front())) {
    const std::string& directory = drives_[result.drive].currentDirectory;
    if (!directory.empty()) {
      resolved = splitComponents(directory);
    }
  } else {
    // Left in place, the leading separator would yield an empty first component.
    rest.remove_prefix(1);
  }
  const std::vector<std::string> components = splitComponents(rest);
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& component = components[i];
    const bool last = i + 1 == components.size();
    // A bad last component means the file is missing; a bad one before it means the path is.
    const std::uint16_t notFound = last ? dosError::fileNotFound : dosError::pathNotFound;
    if (component == ".") {
      continue;
    }
    if (component == "..") {
      // There is nothing above the root, so going up from it fails and does not stay there.
      if (resolved.empty()) {
        result.error = dosError::pathNotFound;
        return result;
      }
      resolved.pop_back();
      continue;
    }
    if (component.empty()) {
      // Only an empty remainder gets here, as in "C:" or "\". A doubled separator or a trailing
      // one, as in "LOG\", is a path error.
      if (last && i == 0) {
        break;  // nothing after the drive: the directory itself
      }
      result.error = dosError::pathNotFound;
      return result;
    }
    if (std::any_of(component.begin(), component.end(), isBadNameByte)) {
      result.error = notFound;
      return result;
    }
    resolved.push_back(component);
  }
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    // The separator goes between components only, so the path has no leading "\" and the root is
    // "".
    result.path += (i == 0 ? "" : "\\") + resolved[i];
  }
  return result;
}

DosResult DosFiles::fail(std::uint16_t error, std::uint16_t extended) {
  // An `extended` of 0 means that the extended error equals the returned one; a caller passes it
  // when the returned code is coarser than the cause.
  pc_.dos.setExtendedError(extended != 0 ? extended : error);
  return DosResult{false, 0, error};
}

// Three kinds of outcome: plain DOS errors, failures returned as access denied with the exact
// cause in the extended error, and medium failures that go through the critical error handler
// first. Callers come here only with a status other than ok.
DosResult DosFiles::driveFailure(DriveStatus status, std::uint8_t drive) {
  auto critical = [this, drive](std::uint8_t code) {
    // The DOS error is 13h plus the code, so code 2 becomes 15h.
    const auto error = static_cast<std::uint16_t>(firstCriticalDosError + code);
    pc_.dos.criticalError(CriticalError{false, drive, code, error});
    // Reached only when the handler returns instead of abandoning the call.
    return fail(error);
  };
  switch (status) {
    case DriveStatus::ok:
      break;
    case DriveStatus::fileNotFound:
      return fail(dosError::fileNotFound);
    case DriveStatus::pathNotFound:
      return fail(dosError::pathNotFound);
    case DriveStatus::accessDenied:
      return fail(dosError::accessDenied);
    case DriveStatus::directoryFull:
      return fail(dosError::accessDenied, dosError::directoryFull);
    case DriveStatus::sharingViolation:
      return fail(dosError::accessDenied, dosError::sharingViolation);
    case DriveStatus::lockViolation:
      return fail(dosError::accessDenied, dosError::lockViolation);
    case DriveStatus::writeProtected:
      return critical(criticalCode::writeProtected);
    case DriveStatus::notReady:
      return critical(criticalCode::driveNotReady);
    case DriveStatus::unknownUnit:
      return critical(criticalCode::unknownUnit);
    case DriveStatus::writeFault:
      return critical(criticalCode::writeFault);
    case DriveStatus::readFault:
      return critical(criticalCode::readFault);
    case DriveStatus::generalFailure:
      return critical(criticalCode::generalFailure);
  }
  return fail(dosError::invalidFunction);
}

DosResult DosFiles::deviceFailure(Device, std::uint8_t code) {
  const auto error = static_cast<std::uint16_t>(firstCriticalDosError + code);
  // The leading true marks a device error, for which the drive number is just 0.
  pc_.dos.criticalError(CriticalError{true, 0, code, error});
  return fail(error);
}

DosResult DosFiles::addHandle(const OpenFile& file) {
  // The lowest free handle is taken, so a closed number is the first to be used again if none
  // below it is free.
  for (std::uint16_t handle = firstFileHandle; handle < handleCount; ++handle) {
    if (!handles_[handle]) {
      handles_[handle] = file;
      return DosResult{true, handle, 0};
    }
  }
  return fail(dosError::tooManyOpenFiles);
}

DosResult DosFiles::openResolved(const ResolvedPath& path, bool read, bool write, bool create,
                                 bool readOnly) {
  if (path.error != 0) {
    return fail(path.error);
  }
  // Checked before the drive is touched: creating would already have emptied an existing file, and
  // an opened file would have no handle to close it by. With 5 standard handles and 20 in all, the
  // 15th open file fills the table.
  if (openHandleCount() + firstFileHandle >= handleCount) {
    return fail(dosError::tooManyOpenFiles);
  }
  OpenFile file;
  file.canRead = read;
  file.canWrite = write;
  // A device needs no drive call, even for create, and keeps the access it was opened with.
  if (path.device) {
    file.device = path.device;
    return addHandle(file);
  }
  DriveEndpoint& drive = *drives_[path.drive].endpoint;
  const DriveEndpoint::Opened opened =
      create ? drive.create(path.path, readOnly) : drive.open(path.path, read, write);
  if (opened.status != DriveStatus::ok) {
    return driveFailure(opened.status, path.drive);
  }
  file.drive = path.drive;
  file.file = opened.file;
  return addHandle(file);
}

DosResult DosFiles::create(std::string_view path, std::uint16_t attributes) {
  pc_.platformCall();
  // Only the read-only attribute reaches the drive. The new handle can be written all the same, so
  // a program can fill the read-only file it has just made.
  return openResolved(resolve(path), true, true, true, (attributes & fileAttribute::readOnly) != 0);
}

DosResult DosFiles::open(std::string_view path, std::uint8_t access) {
  pc_.platformCall();
  // Access 42h leaves code 2, read and write. Codes 3 to 7 are refused before the path is looked
  // at.
  const std::uint8_t code = access & accessCodeMask;
  if (code > dosAccess::readWrite) {
    return fail(invalidAccessCode);
  }
  return openResolved(resolve(path), code != dosAccess::write, code != dosAccess::read, false,
                      false);
}

DosResult DosFiles::close(std::uint16_t handle) {
  pc_.platformCall();
  OpenFile* file = handleAt(handle);
  if (!file) {
    return fail(dosError::invalidHandle);
  }
  // The slot is freed before the drive is called, so the handle is gone even if the close fails or
  // the critical error handler abandons the call. The copy keeps what the drive call needs.
  const OpenFile closing = *file;
  handles_[handle].reset();
  if (closing.device) {
    return DosResult{true, 0, 0};
  }
  const DriveStatus status = drives_[closing.drive].endpoint->close(closing.file);
  if (status != DriveStatus::ok) {
    return driveFailure(status, closing.drive);
  }
  return DosResult{true, 0, 0};
}

// Moves only the stored position; the file itself is untouched, even when the position lies past
// its end. On failure the old position stays.
DosSeekResult DosFiles::seek(std::uint16_t handle, std::int32_t offset, SeekOrigin origin) {
  pc_.platformCall();
  OpenFile* file = handleAt(handle);
  if (!file) {
    const DosResult failed = fail(dosError::invalidHandle);
    return DosSeekResult{false, 0, failed.error};
  }
  // Devices have no position, so seeking one succeeds and reports 0.
  if (file->device) {
    return DosSeekResult{true, 0, 0};
  }
  std::int64_t target = 0;
  switch (origin) {
    case SeekOrigin::start:
      // From the start the offset is unsigned: FFFFFFFFh means 4294967295, not -1. From the other
      // two origins it is signed.
      target = static_cast<std::uint32_t>(offset);
      break;
    case SeekOrigin::current:
      target = static_cast<std::int64_t>(file->position) + offset;
      break;
    case SeekOrigin::end: {
      const DriveEndpoint::Sized sized = drives_[file->drive].endpoint->size(file->file);
      if (sized.status != DriveStatus::ok) {
        const DosResult failed = driveFailure(sized.status, file->drive);
        return DosSeekResult{false, 0, failed.error};
      }
      if (sized.size > DriveEndpoint::largestFileBytes) {
        // Grown past what DOS addresses since it was opened, by another process.
        const DosResult failed = fail(dosError::accessDenied);
        return DosSeekResult{false, 0, failed.error};
      }
      // With a size of 100, an offset of -10 gives 90.
      target = static_cast<std::int64_t>(sized.size) + offset;
      break;
    }
  }
  // The 64-bit target lets a move to before the start show as negative instead of wrapping round.
  if (target < 0) {
    const DosResult failed = fail(dosError::invalidFunction);
    return DosSeekResult{false, 0, failed.error};
  }
  file->position = static_cast<std::uint32_t>(target);
  return DosSeekResult{true, file->position, 0};
}

DosResult DosFiles::currentDrive() {
  pc_.platformCall();
  return DosResult{true, currentDrive_, 0};
}

DosResult DosFiles::currentDirectory(std::uint8_t drive, std::string& path) {
  pc_.platformCall();
  // Drive 0 is handled apart, as 0 - 1 would wrap to 255. Drive 3 gives index 2, which is C:.
  const std::uint8_t index = drive == 0 ? currentDrive_ : static_cast<std::uint8_t>(drive - 1);
  const MountedDrive* mounted = driveAt(index);
  if (!mounted) {
    return fail(dosError::invalidDrive);
  }
  path = mounted->currentDirectory;
  return DosResult{true, 0, 0};
}

DosResult DosFiles::read(std::uint16_t handle, std::span<std::uint8_t> buffer) {
  OpenFile* file = handleAt(handle);
  if (!file) {
    return fail(dosError::invalidHandle);
  }
  if (!file->canRead) {
    return fail(dosError::accessDenied);
  }
  // Keeps the count within the 16 bits in which the result returns it.
  buffer = buffer.first(std::min(buffer.size(), longestTransfer));
  if (file->device) {
    return readDevice(*file, buffer);
  }
  const DriveEndpoint::Moved moved =
      drives_[file->drive].endpoint->read(file->file, file->position, buffer);
  if (moved.status != DriveStatus::ok) {
    return driveFailure(moved.status, file->drive);
  }
  // Moves on by what was actually read, so after a short read the next one continues at the right
  // byte.
  file->position += static_cast<std::uint32_t>(moved.count);
  return DosResult{true, static_cast<std::uint16_t>(moved.count), 0};
}

DosResult DosFiles::write(std::uint16_t handle, std::span<const std::uint8_t> bytes) {
  OpenFile* file = handleAt(handle);
  if (!file) {
    return fail(dosError::invalidHandle);
  }
  if (!file->canWrite) {
    return fail(dosError::accessDenied);
  }
  // The same 16-bit cap as for reads; a longer span is written in part, and the count tells the
  // caller how much.
  bytes = bytes.first(std::min(bytes.size(), longestTransfer));
  return file->device ? writeDevice(*file, bytes) : writeFile(*file, bytes);
}

DosResult DosFiles::writeFile(OpenFile& file, std::span<const std::uint8_t> bytes) {
  DriveEndpoint& drive = *drives_[file.drive].endpoint;
  if (bytes.empty()) {
    // A write of nothing cuts (or extends) the file at the position.
    const DriveStatus status = drive.resize(file.file, file.position);
    if (status != DriveStatus::ok) {
      return driveFailure(status, file.drive);
    }
    // Resizing counts as writing for the device information word. The position does not move.
    file.written = true;
    return DosResult{true, 0, 0};
  }
  // The disk is full for a write that would take the file past what DOS addresses.
  bytes = bytes.first(
      std::min<std::uint64_t>(bytes.size(), DriveEndpoint::largestFileBytes - file.position));
  // From position FFFFFFF0h, 32 bytes are cut to 15. At FFFFFFFFh nothing is left, and the call
  // succeeds with a count of 0 without reaching the drive.
  if (bytes.empty()) {
    return DosResult{true, 0, 0};
  }
  const DriveEndpoint::Moved moved = drive.write(file.file, file.position, bytes);
  if (moved.status != DriveStatus::ok) {
    return driveFailure(moved.status, file.drive);
  }
  // A full disk is no error here: the call succeeds with a count below the one asked for.
  file.position += static_cast<std::uint32_t>(moved.count);
  file.written = true;
  return DosResult{true, static_cast<std::uint16_t>(moved.count), 0};
}

DosResult DosFiles::writeDevice(OpenFile& file, std::span<const std::uint8_t> bytes) {
  const Device device = *file.device;
  // An injected fault comes first, so it also strikes empty writes and devices that would drop
  // their bytes.
  if (const auto code = faultsOf(device).writeCode) {
    return deviceFailure(device, *code);
  }
  switch (device) {
    case Device::con:
      for (const std::uint8_t byte : bytes) {
        pc_.bios.video.teletype(byte);
      }
      break;
    case Device::prn:
    case Device::lpt1:
      // Without a printer the bytes count as written; a printer that refuses them raises a write
      // fault.
      if (printer_ && !printer_->print(bytes)) {
        return deviceFailure(device, criticalCode::writeFault);
      }
      break;
    default:
      break;  // NUL, and devices with nothing behind them here, take the bytes and drop them
  }
  return DosResult{true, static_cast<std::uint16_t>(bytes.size()), 0};
}

DosResult DosFiles::readDevice(OpenFile& file, std::span<std::uint8_t> buffer) {
  if (*file.device != Device::con) {
    return DosResult{true, 0, 0};  // end of file at once
  }
  return pc_.dos.readConsole(buffer);
}

DosFiles::DeviceFaults DosFiles::faultsOf(Device device) const {
  // Looked up without inserting, so a device with no entry has no faults and the map stays as it
  // was.
  const auto found = deviceFaults_.find(device);
  return found == deviceFaults_.end() ? DeviceFaults{} : found->second;
}

std::uint16_t DosFiles::deviceInfoOf(const OpenFile& file) const {
  if (!file.device) {
    // For a file the word holds the drive number, plus 40h until the first write: a file on C:
    // reads 42h, then 02h.
    return static_cast<std::uint16_t>(file.drive | (file.written ? 0 : fileNotWritten));
  }
  std::uint16_t info = otherDeviceInfo;
  if (*file.device == Device::con) {
    info = consoleInfo;
  } else if (*file.device == Device::nul) {
    info = nulInfo;
  }
  // Raw mode belongs to the handle, so two handles on CON can differ.
  return static_cast<std::uint16_t>(info | (file.raw ? deviceInfo::rawMode : 0));
}

DosResult DosFiles::deviceInformation(std::uint16_t handle) {
  const OpenFile* file = handleAt(handle);
  if (!file) {
    return fail(dosError::invalidHandle);
  }
  return DosResult{true, deviceInfoOf(*file), 0};
}

DosResult DosFiles::setDeviceInformation(std::uint16_t handle, std::uint16_t info) {
  OpenFile* file = handleAt(handle);
  if (!file) {
    return fail(dosError::invalidHandle);
  }
  // Only a device's raw bit can be set, and the high byte must be 0.
  if (!file->device || (info & 0xFF00) != 0) {
    return fail(dosError::invalidFunction);
  }
  const bool raw = (info & deviceInfo::rawMode) != 0;
  // Only switching raw mode on can be refused; switching it off still works on such a device.
  if (raw && faultsOf(*file->device).refuseRaw) {
    return fail(dosError::invalidFunction);
  }
  file->raw = raw;
  return DosResult{true, deviceInfoOf(*file), 0};
}

}  // namespace varno
