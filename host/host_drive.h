#pragma once
// A host folder as a DOS drive.
//
// How it works: the mapped folder is opened once; every DOS path is walked from it one
// component at a time with openat(). Each component is looked up in its directory's listing,
// letters compared without case (an entry spelt exactly as DOS asks wins, then the first of
// the others in byte order), and opened with O_NOFOLLOW: no symbolic link inside the folder is
// followed, and "." and ".." never reach the host, so no path leaves the mapped folder. New
// files take the name as DOS gives it, in upper case. A file whose write permission bits are
// all clear is read-only, as the DOS attribute would make it (also for root). Reads and writes
// are pread()/pwrite() at the DOS handle's position: one DOS write is one system call.
// EROFS is reported as a write-protected disk, EIO as a read or write fault, ENOSPC and
// EDQUOT as a full disk (a short write) or, at a create, a full directory.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/drive.h"

namespace varno {
class Pc;
}

namespace varno::host {

class HostDrive final : public DriveEndpoint {
 public:
  // Opens `folder`; throws std::system_error when it is not a folder that can be opened.
  explicit HostDrive(const std::string& folder);
  ~HostDrive() override;
  HostDrive(const HostDrive&) = delete;
  HostDrive& operator=(const HostDrive&) = delete;

  // The DOS current directory ("" for the root) for the host folder `folder` when it lies in
  // the mapped folder; "" when it does not.
  std::string currentDirectoryFor(const std::string& folder) const;

  // Every byte written to files of this drive, in order (the log line, for the run report).
  const std::string& bytesWritten() const { return written_; }

  Lookup lookup(std::string_view path) override;
  bool directoryExists(std::string_view path) override;
  bool readOnly(std::string_view path) override;
  Opened open(std::string_view path, bool read, bool write) override;
  Opened create(std::string_view path, bool readOnly) override;
  Moved read(FileId file, std::uint64_t position, std::span<std::uint8_t> buffer) override;
  Moved write(FileId file, std::uint64_t position, std::span<const std::uint8_t> bytes) override;
  Sized size(FileId file) override;
  DriveStatus resize(FileId file, std::uint64_t size) override;
  DriveStatus close(FileId file) override;

 private:
  int fdOf(FileId file) const;
  Opened keep(int fd);

  int root_ = -1;
  std::string rootPath_;  // the mapped folder with links resolved
  std::map<FileId, int> open_;
  FileId nextFile_ = 1;
  std::string written_;
};

struct HostDriveMapping {
  std::unique_ptr<HostDrive> drive;
  std::string currentDirectory;
};

// The folder named by VARNO_DRIVE_<letter>; for C: "/" when it is unset. The current
// directory is the process's current folder when that lies in the mapped one, else the root.
// No mapping for another letter whose variable is unset. Throws std::system_error for a
// folder that cannot be opened.
std::optional<HostDriveMapping> driveFromEnvironment(char letter);

// Every drive mapped by the environment (C: always), mounted on `pc`; C: is the current drive.
// Keep the result alive while `pc` runs.
std::vector<std::unique_ptr<HostDrive>> mountDrivesFromEnvironment(Pc& pc);

}  // namespace varno::host
