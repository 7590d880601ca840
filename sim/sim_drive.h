#pragma once
// A simulated drive: an in-memory tree of folders and files, deterministic, with faults to
// inject. Paths are keyed as DOS names them, in upper case with "\" between components
// ("LOG\MODEM.LOG"); a scenario may write them in any case and with "/".

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/dos/drive.h"

namespace varno {
class Pc;
}

namespace varno::sim {

struct SimFile {
  std::string bytes;
  bool readOnly = false;
};

using SimFiles = std::map<std::string, SimFile>;

struct DriveFaults {
  // Bytes by which the files may still grow; a write past them is cut short (disk full).
  std::optional<std::uint64_t> diskFullAfterBytes;
  bool writeProtected = false;              // creates and writes meet a write-protected disk
  bool notReady = false;                    // every access meets a drive that is not ready
  bool unknownUnit = false;                 // every access meets an unknown unit
  bool writeFault = false;                  // writes meet a write fault
  bool directoryFull = false;               // no new file can be made
  std::set<std::string> sharingViolations;  // opens and creates of these are refused
  std::set<std::string> lockViolations;     // writes to these are refused
  std::map<std::string, DriveStatus> createFailures;  // creates of these fail so
};

class SimDrive final : public DriveEndpoint {
 public:
  explicit SimDrive(const SimFiles& files = {});
  SimDrive(const SimDrive&) = delete;
  SimDrive& operator=(const SimDrive&) = delete;

  void addFile(std::string_view path, SimFile file);
  void addDirectory(std::string_view path);
  // Paths in the faults are keyed like files; set them through setFaults to have them keyed.
  void setFaults(DriveFaults faults);
  DriveFaults& faults() { return faults_; }

  // Every file with its bytes.
  std::map<std::string, std::string> files() const;
  std::set<std::string> directories() const { return directories_; }
  // DOS writes (function 40h calls) that reached the file.
  std::size_t writeCount(std::string_view path) const;
  std::size_t openFileCount() const { return open_.size(); }

  // The key of a path: upper case, "\" between components, none at either end.
  static std::string key(std::string_view path);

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
    std::string path;
    bool write = false;
  };
  std::optional<DriveStatus> unitFault() const;
  bool parentExists(const std::string& path) const;
  SimFile* fileOf(FileId file);
  // How far the file may grow from `size` when written up to `end`.
  std::uint64_t allowedEnd(std::uint64_t size, std::uint64_t end) const;
  void spend(std::uint64_t oldSize, std::uint64_t newSize);

  std::map<std::string, SimFile> files_;
  std::set<std::string> directories_{""};
  std::map<FileId, OpenFile> open_;
  FileId nextFile_ = 1;
  std::map<std::string, std::size_t> writes_;
  DriveFaults faults_;
};

// A simulated drive holding `files`, mounted on `pc` as `letter` with `currentDirectory` (as
// DOS reports it, "" for the root; it is made when missing). Keep it alive while `pc` runs.
std::unique_ptr<SimDrive> mountSimDrive(Pc& pc, const SimFiles& files,
                                        std::string_view currentDirectory = "", char letter = 'C');

}  // namespace varno::sim
