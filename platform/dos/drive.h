#pragma once
// The drives endpoint: the files of one DOS drive. DOS hands it paths relative to the drive's
// root, already resolved ("." and ".." gone), components in upper case and separated by "\"
// ("LOG\MODEM.LOG"); the endpoint finds them, case-insensitively, in whatever holds the files.
// DOS keeps each handle's position, so reads and writes name it.
//
// Besides the ordinary outcomes, a drive reports the failures of the medium itself
// (write-protected, not ready, ...), which DOS turns into critical errors: that is where a
// simulated drive injects its faults and where a host drive reports EROFS or EIO.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace varno {

enum class DriveStatus : std::uint8_t {
  ok,
  fileNotFound,
  pathNotFound,
  accessDenied,
  directoryFull,
  sharingViolation,
  lockViolation,
  // Failures of the medium, raised by DOS as critical errors.
  writeProtected,
  notReady,
  unknownUnit,
  writeFault,
  readFault,
  generalFailure,
};

class DriveEndpoint {
 public:
  using FileId = std::uint32_t;

  struct Opened {
    DriveStatus status = DriveStatus::ok;
    FileId file = 0;
  };
  struct Moved {
    DriveStatus status = DriveStatus::ok;
    std::size_t count = 0;  // a write that moves fewer bytes than asked: the disk is full
  };
  struct Sized {
    DriveStatus status = DriveStatus::ok;
    std::uint64_t size = 0;
  };
  enum class Lookup : std::uint8_t { file, directory, missing, pathMissing };

  // DOS keeps a file's position in 32 bits: a larger file cannot be opened, and no write
  // takes a file past this size.
  static constexpr std::uint64_t largestFileBytes = 0xFFFF'FFFF;

  virtual ~DriveEndpoint() = default;

  // What `path` names, without opening it.
  virtual Lookup lookup(std::string_view path) = 0;
  virtual bool directoryExists(std::string_view path) = 0;
  virtual bool readOnly(std::string_view path) = 0;

  // An existing file; `write` asks for write access (a read-only file refuses it).
  virtual Opened open(std::string_view path, bool read, bool write) = 0;
  // A new file, or an existing one cut to 0 bytes; new names are created as given.
  virtual Opened create(std::string_view path, bool readOnly) = 0;
  virtual Moved read(FileId file, std::uint64_t position, std::span<std::uint8_t> buffer) = 0;
  virtual Moved write(FileId file, std::uint64_t position, std::span<const std::uint8_t> bytes) = 0;
  virtual Sized size(FileId file) = 0;
  // Cuts or extends the file to `size` bytes (DOS: a write of 0 bytes).
  virtual DriveStatus resize(FileId file, std::uint64_t size) = 0;
  virtual DriveStatus close(FileId file) = 0;
};

}  // namespace varno
