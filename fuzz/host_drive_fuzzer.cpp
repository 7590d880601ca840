// DOS paths resolved on a host folder mapped as C:, through DOS's open, create, read, write
// and close. The mapped folder holds symbolic links of every kind: to a file and a folder
// outside it (absolute and relative), a dangling one pointing outside, and links to a file
// and a folder inside it whose own names DOS cannot spell ('*'), so that anything opened there
// was reached through a link. After every call: no descriptor of the process refers to a file
// outside the mapped folder or to one of those unspellable ones, and nothing outside the
// mapped folder or inside the unspellable folder was made, removed or changed.

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_machine.h"
#include "host/files/drive.h"
#include "platform/dos/dos_files.h"

namespace {

namespace fs = std::filesystem;
using namespace varno;
using varno::fuzz::check;

constexpr std::size_t longestPath = 80;

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// What a folder holds, names and contents, to see that nothing there changed.
std::string listing(const fs::path& folder) {
  std::string text;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    text += entry.path().string() + "\n";
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      text += std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
    }
  }
  return text;
}

class Fixture {
 public:
  Fixture() {
    std::random_device random;
    base_ = fs::temp_directory_path() /
            ("varno-drive-fuzz-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    outside_ = base_ / "outside";
    fs::create_directories(outside_ / "folder");
    writeFile(outside_ / "SECRET.TXT", "secret");
    writeFile(outside_ / "folder" / "DEEP.TXT", "deep");
    outsideListing_ = listing(outside_);
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  // A fresh mapped folder for each input.
  fs::path remake() {
    fs::remove_all(mapped());
    fs::create_directories(mapped() / "LOG");
    fs::create_directories(hidden());
    writeFile(mapped() / "DATA.TXT", "data");
    writeFile(mapped() / "LOG" / "OLD.LOG", "old");
    writeFile(mapped() / "IN*SIDE.TXT", "inside");
    writeFile(hidden() / "FILE.TXT", "hidden");
    fs::create_symlink(outside_ / "SECRET.TXT", mapped() / "LINKED.TXT");
    fs::create_directory_symlink("../outside", mapped() / "LINKDIR");
    fs::create_directory_symlink("../../outside/folder", mapped() / "LOG" / "DEEPDIR");
    fs::create_symlink("../outside/MADE.TXT", mapped() / "DANGLING.TXT");
    fs::create_symlink("IN*SIDE.TXT", mapped() / "INLINK.TXT");
    fs::create_directory_symlink("HID*DEN", mapped() / "SUBLINK");
    fs::create_symlink("HID*DEN/NEW.TXT", mapped() / "NEWIN.TXT");
    fs::create_directory_symlink("..", mapped() / "LOG" / "UP");
    hiddenListing_ = listing(hidden());
    return mapped();
  }

  void checkContained() const {
    const std::string outsidePrefix = outside_.string() + "/";
    const std::string hiddenPrefix = hidden().string();
    const std::string unspellableFile = (mapped() / "IN*SIDE.TXT").string();
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const std::string target = fs::read_symlink(entry.path(), error).string();
      check(!target.starts_with(outsidePrefix), "nothing outside the mapped folder is opened");
      check(!target.starts_with(hiddenPrefix) && target != unspellableFile,
            "nothing is opened through a symbolic link");
    }
    check(listing(outside_) == outsideListing_, "nothing outside the mapped folder changes");
    check(listing(hidden()) == hiddenListing_, "nothing changes through a symbolic link");
  }

 private:
  fs::path mapped() const { return base_ / "mapped"; }
  fs::path hidden() const { return mapped() / "HID*DEN"; }

  fs::path base_;
  fs::path outside_;
  std::string outsideListing_;
  std::string hiddenListing_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  fuzz::FuzzInput input(data, size);
  // The drive outlives the machine it is mounted on.
  host::HostDrive drive(fixture.remake().string());
  fuzz::FuzzMachine machine;
  DosFiles& files = machine.pc.dos.files;
  files.mount('C', drive);
  files.setCurrentDrive(DosFiles::driveC);
  std::vector<std::uint16_t> handles;
  while (!input.empty()) {
    const std::uint8_t operation = input.byte();
    switch (operation % 4) {
      case 0:
        if (const DosResult opened = files.open(input.text(longestPath), operation / 4 % 3);
            opened.ok) {
          handles.push_back(opened.value);
        }
        break;
      case 1:
        if (const DosResult made = files.create(input.text(longestPath), (operation >> 2) & 1);
            made.ok) {
          handles.push_back(made.value);
        }
        break;
      case 2:
        if (!handles.empty()) {
          const std::uint16_t handle = handles[operation / 4 % handles.size()];
          std::array<std::uint8_t, 16> buffer{};
          if (operation & 0x80) {
            machine.pc.dos.writeHandle(handle, std::span(buffer).first(operation & 0x0F));
          } else {
            machine.pc.dos.readHandle(handle, buffer);
          }
        }
        break;
      default:
        if (!handles.empty()) {
          const std::size_t which = operation / 4 % handles.size();
          files.close(handles[which]);
          handles.erase(handles.begin() + static_cast<std::ptrdiff_t>(which));
        }
        break;
    }
    fixture.checkContained();
  }
  for (const std::uint16_t handle : handles) {
    files.close(handle);
  }
  return 0;
}
