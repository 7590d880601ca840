#pragma once
// File handles over the machine's drives, and DOS's character devices reached by name.

#include <cstdint>
#include <span>

namespace varno {

class Pc;
struct DosResult;

class DosFiles {
 public:
  explicit DosFiles(Pc& pc) : pc_(pc) {}

  DosResult read(std::uint16_t handle, std::span<std::uint8_t> buffer);
  DosResult write(std::uint16_t handle, std::span<const std::uint8_t> bytes);
  DosResult deviceInformation(std::uint16_t handle);
  DosResult setDeviceInformation(std::uint16_t handle, std::uint16_t info);

 private:
  Pc& pc_;
};

}  // namespace varno
