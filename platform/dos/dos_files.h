#pragma once
// File handles over the machine's drives, and DOS's character devices reached by name.
//
// Handles 0 to 4 are the standard handles, which Dos itself serves; handles from 5 up are
// opened here, on a mounted drive or on a character device (NUL, CON, PRN, AUX, LPT1 to LPT3,
// COM1 to COM4: the last component of any path, any extension, any letter case). Paths are
// resolved against the drive's current directory; "." and ".." are taken out before the
// drive sees them.
//
// Every failure stores its extended error (function 59h). A failure of the medium, or of a
// device set to fail, goes through INT 24h as DOS does it; when the handler returns instead of
// abandoning the call, the call fails with the matching DOS error.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/drive.h"

namespace varno {

class Pc;
class PrinterEndpoint;
struct DosResult;

// Function 42h: a position of up to 32 bits.
struct DosSeekResult {
  bool ok = true;
  std::uint32_t position = 0;
  std::uint16_t error = 0;
};

enum class SeekOrigin : std::uint8_t { start = 0, current = 1, end = 2 };

// Access codes of function 3Dh (AL bits 0 to 2).
namespace dosAccess {
inline constexpr std::uint8_t read = 0;
inline constexpr std::uint8_t write = 1;
inline constexpr std::uint8_t readWrite = 2;
}  // namespace dosAccess

namespace fileAttribute {
inline constexpr std::uint16_t normal = 0x00;
inline constexpr std::uint16_t readOnly = 0x01;
}  // namespace fileAttribute

class DosFiles {
 public:
  static constexpr std::uint16_t firstFileHandle = 5;
  static constexpr std::uint16_t handleCount = 20;  // FILES=20
  static constexpr std::uint8_t driveC = 2;         // drives count from 0 = A:

  explicit DosFiles(Pc& pc) : pc_(pc) {}

  // The machine's drives. `currentDirectory` is as function 47h reports it: no drive, no
  // leading "\" ("" for the root). The endpoint must outlive its use by this machine.
  void mount(char letter, DriveEndpoint& drive, std::string_view currentDirectory = "");
  void setCurrentDrive(std::uint8_t drive) { currentDrive_ = drive; }
  // Whether `name` (any letter case, no extension) is one of DOS's character devices.
  static bool isDeviceName(std::string_view name);
  // The printer behind PRN and LPT1; without one, their bytes are discarded.
  void connectPrinter(PrinterEndpoint* printer) { printer_ = printer; }

  // Fault injection on character devices: writes to `name` meet the critical error `code`;
  // raw mode on `name` is refused.
  void failDeviceWrites(std::string_view name, std::uint8_t code);
  void refuseRawMode(std::string_view name);

  // 3Ch: the handle of a new or emptied file.
  DosResult create(std::string_view path, std::uint16_t attributes = fileAttribute::normal);
  // 3Dh: `access` is AL (access code in bits 0 to 2, sharing bits ignored).
  DosResult open(std::string_view path, std::uint8_t access);
  // 3Eh
  DosResult close(std::uint16_t handle);
  // 42h
  DosSeekResult seek(std::uint16_t handle, std::int32_t offset, SeekOrigin origin);
  // 19h: the current drive, 0 = A:.
  DosResult currentDrive();
  // 47h: `drive` 0 for the current drive, 1 = A:.
  DosResult currentDirectory(std::uint8_t drive, std::string& path);

  // Reached through Dos, which has made the platform call: 3Fh, 40h, 4400h and 4401h on the
  // handles from 2 up.
  DosResult read(std::uint16_t handle, std::span<std::uint8_t> buffer);
  DosResult write(std::uint16_t handle, std::span<const std::uint8_t> bytes);
  DosResult deviceInformation(std::uint16_t handle);
  DosResult setDeviceInformation(std::uint16_t handle, std::uint16_t info);

  std::size_t openHandleCount() const;

 private:
  enum class Device : std::uint8_t { nul, con, prn, aux, lpt1, lpt2, lpt3, com1, com2, com3, com4 };
  struct MountedDrive {
    DriveEndpoint* endpoint = nullptr;
    std::string currentDirectory;
  };
  struct OpenFile {
    std::optional<Device> device;
    std::uint8_t drive = 0;
    DriveEndpoint::FileId file = 0;
    std::uint32_t position = 0;
    bool canRead = true;
    bool canWrite = true;
    bool written = false;
    bool raw = false;
  };
  struct ResolvedPath {
    std::uint16_t error = 0;  // 0: resolved
    std::optional<Device> device;
    std::uint8_t drive = 0;
    std::string path;  // relative to the drive's root
  };
  struct DeviceFaults {
    std::optional<std::uint8_t> writeCode;
    bool refuseRaw = false;
  };

  ResolvedPath resolve(std::string_view path) const;
  static std::optional<Device> deviceNamed(std::string_view component);
  MountedDrive* driveAt(std::uint8_t drive);
  OpenFile* handleAt(std::uint16_t handle);
  DosResult openResolved(const ResolvedPath& path, bool read, bool write, bool create,
                         bool readOnly);
  DosResult addHandle(const OpenFile& file);
  DosResult writeDevice(OpenFile& file, std::span<const std::uint8_t> bytes);
  DosResult readDevice(OpenFile& file, std::span<std::uint8_t> buffer);
  DosResult writeFile(OpenFile& file, std::span<const std::uint8_t> bytes);
  // A DOS failure: the extended error is stored, the result carries the code.
  DosResult fail(std::uint16_t error, std::uint16_t extended = 0);
  // The outcome of a drive call that did not succeed: a critical error through INT 24h for the
  // medium's failures, a DOS error for the rest.
  DosResult driveFailure(DriveStatus status, std::uint8_t drive);
  DosResult deviceFailure(Device device, std::uint8_t code);
  std::uint16_t deviceInfoOf(const OpenFile& file) const;
  DeviceFaults faultsOf(Device device) const;

  Pc& pc_;
  std::array<MountedDrive, 26> drives_{};
  std::uint8_t currentDrive_ = driveC;
  std::array<std::optional<OpenFile>, handleCount> handles_{};
  PrinterEndpoint* printer_ = nullptr;
  std::map<Device, DeviceFaults> deviceFaults_;
};

}  // namespace varno
