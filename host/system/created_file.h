#pragma once
// A file VARNO makes at a name the user gave (the run report, the trace, the WAV file): always a
// new file of its own, put at the name by a rename, so that nothing planted there is written
// through or waited on: not a FIFO or a device, not a symlink's target, not a hard link's other
// name. The name must hold a regular file or nothing; anything else is refused before the run.
//
// Until it is put in place the file has no name where the file system allows (O_TMPFILE), so a
// killed run leaves nothing; elsewhere it is "NAME.varno-PID-XXXXXX", made with O_EXCL, and the
// next run at the same name removes those whose process is gone.
//
//   CreatedFile file("run.vcd", 0666);   // new and empty, not yet at the name
//   file.place();                        // now it is, in place of what was there
//   writeAll(file.descriptor(), ...);

#include <sys/types.h>

#include <string>

namespace varno::host {

class CreatedFile {
 public:
  enum class Way { unnamedWhereAllowed, named };

  // Throws std::system_error ("open PATH") when the folder cannot take the file, and
  // std::invalid_argument ("open PATH: not a regular file") when the name holds something else.
  CreatedFile(std::string path, mode_t mode, Way way = Way::unnamedWhereAllowed);
  // Closes the file; one never put in place is gone with it.
  ~CreatedFile();
  CreatedFile(const CreatedFile&) = delete;
  CreatedFile& operator=(const CreatedFile&) = delete;

  const std::string& path() const { return path_; }
  // -1 once closed.
  int descriptor() const { return fd_; }

  // Removes a regular file that an earlier run left at the name.
  void removeEarlier() const;
  // Puts the file at the name, replacing a regular file there; throws as the constructor does.
  void place();
  // As place(), safe in a signal handler, so it answers instead of throwing: false, with errno
  // set, when the file is not in place.
  bool placeFromSignal() noexcept;
  // Throws std::system_error ("close PATH") when the file system reports a late failure.
  void close();

 private:
  void openUnnamed(const std::string& folder, mode_t mode);
  void openNamed(mode_t mode);
  bool linkUnnamed() noexcept;

  std::string path_;
  std::string stem_;      // the temporary names' start, folder included
  std::string linkName_;  // where the file goes on its way to the name
  std::string fdLink_;    // the unnamed file as /proc shows it
  int fd_ = -1;
  bool unnamed_ = false;
  bool placed_ = false;
};

}  // namespace varno::host
