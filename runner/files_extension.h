#pragma once
// The files on C: as a section of scenarios and reports: the files and folders the drive holds
// when the program starts, its current directory, the faults the drive and a DOS device meet,
// and, after the run, every file's bytes and the number of DOS writes that reached it.
//
// C: is always there, empty unless the scenario fills it, so that a log file can be made on
// it in every run.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runner/runner_extension.h"
#include "sim/sim_drive.h"

namespace varno::runner {

// The members this section adds besides `files` and `log_device_fails` (json_names.h).
namespace filesMember {
inline constexpr std::string_view currentDirectory = "cwd";
inline constexpr std::string_view driveFaults = "drive_faults";
inline constexpr std::string_view fileBytes = "bytes";
inline constexpr std::string_view readOnly = "read_only";
inline constexpr std::string_view diskFullAfterBytes = "disk_full_after_bytes";
inline constexpr std::string_view writeProtected = "write_protected";
inline constexpr std::string_view notReady = "not_ready";
inline constexpr std::string_view unknownUnit = "unknown_unit";
inline constexpr std::string_view writeFault = "write_fault";
inline constexpr std::string_view directoryFull = "directory_full";
inline constexpr std::string_view sharingViolations = "sharing_violations";
inline constexpr std::string_view lockViolations = "lock_violations";
inline constexpr std::string_view createFailures = "create_failures";
inline constexpr std::string_view device = "device";
inline constexpr std::string_view kind = "kind";
}  // namespace filesMember

namespace filesReportMember {
inline constexpr std::string_view files = "files";
inline constexpr std::string_view fileWrites = "file_writes";
}  // namespace filesReportMember

// Writes to a DOS character device (PRN, LPT1, ...) meet this critical error.
struct DeviceWriteFault {
  std::string device;  // upper case
  std::uint8_t code = 0;
};

struct FilesScenario {
  sim::SimFiles files;                // keyed as SimDrive::key makes them
  std::set<std::string> directories;  // empty folders, keyed alike
  std::string currentDirectory;       // as DOS reports it: "" for the root
  sim::DriveFaults faults;            // paths keyed alike
  std::optional<DeviceWriteFault> deviceFault;
};

struct FilesReport {
  std::map<std::string, std::string> files;   // every file after the run, with its bytes
  std::map<std::string, std::size_t> writes;  // the DOS writes each of them received
};

class FilesExtension final : public RunnerExtension {
 public:
  std::vector<std::string_view> members() const override;
  void read(const ScenarioValue& object, Scenario& scenario) const override;
  std::unique_ptr<ExtensionRun> start(const Scenario& scenario) const override;
  void write(const Report& report, Json& object) const override;
};

const RunnerExtension* filesExtension();

}  // namespace varno::runner
