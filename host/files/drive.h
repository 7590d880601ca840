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
// EDQUOT as a full disk (a short write) or, at a create, a full directory. A file larger than
// DOS can address is refused as access denied.
//
// Several runs may append to one log at once. Each handle remembers the file's size and
// modification time as it last saw them (at the open, at its own writes, when DOS asks the
// size); a write that finds them changed, because another process wrote in between, goes to
// the end of the file instead of over what was written there, and the handle's later
// positions follow it. The check and the write hold an exclusive flock() on the file, so two
// runs that write at once see each other. A single run's bytes land exactly where DOS puts
// them.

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

// What a handle last saw of its file, to notice another process's writes.
struct SeenFile {
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  bool operator==(const SeenFile&) const = default;
};

class HostDrive final : public DriveEndpoint {
 public:
  // Opens `folder`; throws std::system_error when it is not a folder that can be opened.
  explicit HostDrive(const std::string& folder);
  ~HostDrive() override;
  HostDrive(const HostDrive&) = delete;
  HostDrive& operator=(const HostDrive&) = delete;

  // The DOS current directory ("" for the root) for the host folder `folder` when it lies in
  // the mapped folder; "" when it does not. Throws std::system_error when `folder` is gone.
  std::string currentDirectoryFor(const std::string& folder) const;

  // Every byte written to files of this drive, in order (the log line, for the run report).
  const std::string& bytesWritten() const { return written_; }
  // Why files could not be made (a log in a folder that does not exist), for standard error
  // at the end: the program shows only DOS's error number.
  const std::vector<std::string>& problems() const { return problems_; }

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
  struct OpenFile {
    int fd = -1;
    SeenFile seen;
    std::int64_t shift = 0;  // host offset less DOS position, once moved to the end
  };

  OpenFile* fileOf(FileId file);
  Opened keep(int fd);
  Opened createIn(std::string_view path, bool readOnly);
  void noteFailedCreate(std::string_view path, DriveStatus status);

  int root_ = -1;
  std::string rootPath_;  // the mapped folder with links resolved
  std::map<FileId, OpenFile> open_;
  FileId nextFile_ = 1;
  std::string written_;
  std::vector<std::string> problems_;
};

struct HostDriveMapping {
  std::unique_ptr<HostDrive> drive;
  std::string currentDirectory;
};

// The folder named by VARNO_DRIVE_<letter>; for C: "/" when it is unset or empty. The current
// directory is the process's current folder when that lies in the mapped one, else the root.
// No mapping for another letter whose variable is unset or empty. Throws std::system_error
// for a folder that cannot be opened and when the current folder no longer exists.
std::optional<HostDriveMapping> driveFromEnvironment(char letter);

// Every drive mapped by the environment (C: always), mounted on `pc`; C: is the current drive.
// Keep the result alive while `pc` runs.
std::vector<std::unique_ptr<HostDrive>> mountDrivesFromEnvironment(Pc& pc);

}  // namespace varno::host
