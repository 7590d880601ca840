/*
 * Serves a DOS drive from a folder of the host. A path is walked one component at a time from the
 * open root descriptor, with names matched without case and symbolic links not followed, and its
 * last component is then looked up, opened or created relative to the folder reached. An opened
 * file is kept in open_ under a number, with the size and time last seen and a shift from the
 * program's positions to the host's. Writing compares what was seen with what is there now, and
 * moves the shift when another process has changed the file. The drives themselves come from
 * environment variables and are mounted on the machine at the end.
 */
#include "host/files/drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "host/system/system_call.h"
#include "platform/ascii.h"
#include "platform/pc.h"

namespace varno::host {

namespace {

constexpr mode_t anyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t newFileMode = 0666;  // less the umask
constexpr mode_t newReadOnlyFileMode = 0444;

// An owned file descriptor of a directory or of a file opened only to be looked at.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  // The source is left with -1, so that exactly one object closes the descriptor.
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it; the caller must close it or pass it to an owner.
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0 && ::close(fd_) != 0) {
      // Nothing was written through it, so nothing is lost; the descriptor is gone either way.
    }
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// "GAMES\SAVE.DAT" gives two parts, "GAMES\" gives "GAMES" and an empty one, and an empty path
// gives none. Empty parts are kept for the callers to judge.
std::vector<std::string> splitDosPath(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (const char c : path) {
    if (c == '\\') {
      parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!path.empty()) {
    parts.push_back(std::move(current));
  }
  return parts;
}

// A component the host may be asked for: never empty, "." or "..", never with "/" or NUL.
bool isPlainComponent(const std::string& component) {
  // The length is given because a plain literal would end at the NUL and leave it out of the
  // search.
  return !component.empty() && component != "." && component != ".." &&
         component.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// Turns a host error into the nearest status a drive can report. write() and read() pick out a few
// errors themselves before they ask here, since a full disk or a device fault means something else
// to them.
DriveStatus statusOfErrno(int error) {
  switch (error) {
    case ENOENT:
      return DriveStatus::fileNotFound;
    case ENOTDIR:
      return DriveStatus::pathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:  // a symbolic link, which is not followed
    case EEXIST:
      return DriveStatus::accessDenied;
    case EROFS:
      return DriveStatus::writeProtected;
    case ENOSPC:
    case EDQUOT:
      return DriveStatus::directoryFull;
    case ETXTBSY:
    case EBUSY:
      return DriveStatus::sharingViolation;
    case ENXIO:
    case ENODEV:
      return DriveStatus::notReady;
    default:
      return DriveStatus::generalFailure;
  }
}

// `error` takes errno at once, before a later call can change it. O_NOFOLLOW covers only the last
// component, so `name` has to be a single one.
Fd openDirectoryAt(int parent, const char* name, int& error) {
  Fd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  error = fd.valid() ? 0 : errno;
  return fd;
}

// Status ok without a name means that the folder was read to its end and holds no such entry; any
// other status means that it could not be read.
struct Found {
  DriveStatus status = DriveStatus::ok;
  std::optional<std::string> name;
};

// The entry of `directory` that `wanted` names, letters compared without case.
Found findEntry(int directory, const std::string& wanted) {
  int error = 0;
  // A fresh open of the same folder, because closedir() closes the descriptor it was given and the
  // caller still needs its own. It also starts reading at the first entry.
  Fd listing = openDirectoryAt(directory, ".", error);
  if (!listing.valid()) {
    return Found{statusOfErrno(error), std::nullopt};
  }
  DIR* stream = ::fdopendir(listing.get());
  if (stream == nullptr) {
    return Found{statusOfErrno(errno), std::nullopt};
  }
  listing.release();  // the stream owns it now
  const std::string folded = asciiUpper(wanted);
  std::optional<std::string> exact;
  std::optional<std::string> first;
  for (;;) {
    // readdir() returns null both at the end and on an error; only errno, cleared beforehand,
    // tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || asciiUpper(name) != folded) {
      continue;
    }
    // An exact spelling wins. Otherwise the lowest name in byte order does, so that the choice
    // does not hang on the order of the listing: for "readme.txt", "README.TXT" is taken before
    // "Readme.txt".
    if (name == wanted) {
      exact = name;
    } else if (!first || name < *first) {
      first = name;
    }
  }
  if (::closedir(stream) != 0 && error == 0) {
    error = errno;
  }
  if (error != 0) {
    return Found{statusOfErrno(error), std::nullopt};
  }
  return Found{DriveStatus::ok, exact ? exact : first};
}

struct Walked {
  DriveStatus status = DriveStatus::ok;
  Fd parent;         // the directory that holds the last component
  std::string last;  // empty for the root
};

// Walks from the root to the directory of the path's last component, one openat() at a time.
Walked walkToParent(int root, std::string_view path) {
  Walked walked;
  int error = 0;
  // Opened anew, so that the walk can close each folder it leaves without closing the drive's
  // root.
  walked.parent = openDirectoryAt(root, ".", error);
  if (!walked.parent.valid()) {
    walked.status = statusOfErrno(error);
    return walked;
  }
  const std::vector<std::string> parts = splitDosPath(path);
  // Written as i + 1 < size because size - 1 would wrap round for an empty path.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!isPlainComponent(parts[i])) {
      walked.status = DriveStatus::pathNotFound;
      return walked;
    }
    const Found found = findEntry(walked.parent.get(), parts[i]);
    if (found.status != DriveStatus::ok || !found.name) {
      walked.status = found.status != DriveStatus::ok ? found.status : DriveStatus::pathNotFound;
      return walked;
    }
    Fd next = openDirectoryAt(walked.parent.get(), found.name->c_str(), error);
    if (!next.valid()) {
      // The entry was in the listing, so it is a file or a link, or was removed in between; to the
      // program the path does not exist.
      const bool missing = error == ENOENT || error == ENOTDIR || error == ELOOP;
      walked.status = missing ? DriveStatus::pathNotFound : statusOfErrno(error);
      return walked;
    }
    // The assignment closes the folder just left, so few descriptors are open however deep the
    // path.
    walked.parent = std::move(next);
  }
  walked.last = parts.empty() ? std::string() : parts.back();
  return walked;
}

// Opens an existing regular file with O_NOFOLLOW; a folder, a device or a link is refused.
DriveEndpoint::Opened openRegular(int parent, const std::string& name, int access, bool wantWrite,
                                  Fd& fd) {
  // O_NONBLOCK keeps the open from waiting for the other end of a named pipe, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. What was opened is examined only afterwards,
  // through the descriptor, so a rename in between cannot change the answer.
  fd = Fd(::openat(parent, name.c_str(), access | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) {
    return DriveEndpoint::Opened{statusOfErrno(errno), 0};
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return DriveEndpoint::Opened{statusOfErrno(errno), 0};
  }
  // The write bits are tested apart from the open, which would succeed for a superuser even on a
  // file of mode 0444.
  if (!S_ISREG(info.st_mode) || (wantWrite && (info.st_mode & anyWriteBit) == 0) ||
      static_cast<std::uint64_t>(info.st_size) > DriveEndpoint::largestFileBytes) {
    return DriveEndpoint::Opened{DriveStatus::accessDenied, 0};
  }
  // The flag was needed for the open alone; reads and writes are to block as usual.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return DriveEndpoint::Opened{statusOfErrno(errno), 0};
  }
  // The number 0 is a placeholder: the descriptor is in `fd`, and keep() gives the file its real
  // number.
  return DriveEndpoint::Opened{DriveStatus::ok, 0};
}

// Holds an exclusive flock() for the length of a check and a write. Without one (a file system
// that has no locks) the write goes ahead: a single run never needs it.
class FileLock {
 public:
  // flock() is advisory: it holds off only those who also ask for the lock.
  explicit FileLock(int fd) : fd_(fd) {
    locked_ = retryOnInterrupt([&] { return ::flock(fd_, LOCK_EX); }) == 0;
  }
  ~FileLock() {
    if (locked_ && ::flock(fd_, LOCK_UN) != 0) {
      // Closing the file lets go of the lock in any case.
    }
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
  bool locked_ = false;
};

// The program's position 100 with a shift of 40 is byte 140 of the host file; a sum below zero
// becomes 0.
off_t hostOffset(std::uint64_t position, std::int64_t shift) {
  const std::int64_t offset = static_cast<std::int64_t>(position) + shift;
  return static_cast<off_t>(offset < 0 ? 0 : offset);
}

}  // namespace

// The root may itself be a link, since O_NOFOLLOW is not used here. The resolved path serves for
// messages and for placing the current folder; files are reached through root_.
HostDrive::HostDrive(const std::string& folder) {
  root_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_ < 0) {
    throw std::system_error(errno, std::generic_category(), folder);
  }
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) {
    const int error = errno;
    // The destructor does not run when a constructor throws, so root_ is closed here, after errno
    // has been saved.
    Fd closing(root_);
    throw std::system_error(error, std::generic_category(), folder);
  }
  rootPath_ = resolved;
  std::free(resolved);
}

HostDrive::~HostDrive() {
  for (const auto& [file, opened] : open_) {
    Fd closing(opened.fd);
  }
  Fd closing(root_);
}

// With the root at /home/dos, the folder /home/dos/games/save becomes "GAMES\SAVE". The root
// itself, or a folder outside it, gives an empty string, the root of the drive.
std::string HostDrive::currentDirectoryFor(const std::string& folder) const {
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) {
    throw std::system_error(errno, std::generic_category(), "the current folder " + folder);
  }
  const std::string path = resolved;
  std::free(resolved);
  std::string relative;
  if (rootPath_ == "/") {
    relative = path.substr(1);
  } else if (path.starts_with(rootPath_ + "/")) {
    relative = path.substr(rootPath_.size() + 1);
  }
  std::replace(relative.begin(), relative.end(), '/', '\\');
  return asciiUpper(relative);
}

// Null for a number never given out or already closed, which the callers report as a general
// failure.
HostDrive::OpenFile* HostDrive::fileOf(FileId file) {
  const auto found = open_.find(file);
  return found == open_.end() ? nullptr : &found->second;
}

namespace {

// The size and modification time of an open file; none when fstat() fails.
std::optional<SeenFile> seenOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return std::nullopt;
  }
  return SeenFile{static_cast<std::int64_t>(info.st_size), info.st_mtim.tv_sec,
                  info.st_mtim.tv_nsec};
}

}  // namespace

// Takes over the descriptor whatever the outcome: it goes into open_, or is closed when fstat()
// fails. The status is worked out first because close() may change errno.
DriveEndpoint::Opened HostDrive::keep(int fd) {
  const auto seen = seenOf(fd);
  if (!seen) {
    const DriveStatus status = statusOfErrno(errno);
    Fd closing(fd);
    return Opened{status, 0};
  }
  const FileId file = nextFile_++;
  open_[file] = OpenFile{fd, *seen, 0};
  return Opened{DriveStatus::ok, file};
}

DriveEndpoint::Lookup HostDrive::lookup(std::string_view path) {
  Walked walked = walkToParent(root_, path);
  if (walked.status != DriveStatus::ok) {
    return Lookup::pathMissing;
  }
  // Either the root or a path with a closing backslash, whose folder the walk has already opened.
  if (walked.last.empty()) {
    return Lookup::directory;
  }
  if (!isPlainComponent(walked.last)) {
    return Lookup::missing;
  }
  const Found found = findEntry(walked.parent.get(), walked.last);
  if (!found.name) {
    return Lookup::missing;
  }
  struct stat info {};
  if (::fstatat(walked.parent.get(), found.name->c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return Lookup::missing;
  }
  // Anything that is not a folder counts as a file, a link included, because the link itself is
  // looked at and not its target.
  return S_ISDIR(info.st_mode) ? Lookup::directory : Lookup::file;
}

bool HostDrive::directoryExists(std::string_view path) {
  return lookup(path) == Lookup::directory;
}

// True only for a regular file with no write bit for anyone. A missing file, a folder or a path
// that cannot be walked gives false.
bool HostDrive::readOnly(std::string_view path) {
  Walked walked = walkToParent(root_, path);
  if (walked.status != DriveStatus::ok || !isPlainComponent(walked.last)) {
    return false;
  }
  const Found found = findEntry(walked.parent.get(), walked.last);
  struct stat info {};
  return found.name &&
         ::fstatat(walked.parent.get(), found.name->c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode) && (info.st_mode & anyWriteBit) == 0;
}

DriveEndpoint::Opened HostDrive::open(std::string_view path, bool read, bool write) {
  Walked walked = walkToParent(root_, path);
  if (walked.status != DriveStatus::ok) {
    return Opened{walked.status, 0};
  }
  if (walked.last.empty()) {
    return Opened{DriveStatus::accessDenied, 0};  // the root folder itself
  }
  if (!isPlainComponent(walked.last)) {
    return Opened{DriveStatus::fileNotFound, 0};
  }
  const Found found = findEntry(walked.parent.get(), walked.last);
  if (!found.name) {
    return Opened{found.status != DriveStatus::ok ? found.status : DriveStatus::fileNotFound, 0};
  }
  // With neither reading nor writing asked for, the file is opened for reading.
  const int access = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  Fd fd;
  const Opened opened = openRegular(walked.parent.get(), *found.name, access, write, fd);
  if (opened.status != DriveStatus::ok) {
    return opened;
  }
  return keep(fd.release());
}

DriveEndpoint::Opened HostDrive::create(std::string_view path, bool readOnly) {
  const Opened opened = createIn(path, readOnly);
  if (opened.status != DriveStatus::ok) {
    noteFailedCreate(path, opened.status);
  }
  return opened;
}

void HostDrive::noteFailedCreate(std::string_view path, DriveStatus status) {
  // A program that retries must not grow the list without end.
  constexpr std::size_t mostProblems = 8;
  if (problems_.size() >= mostProblems) {
    return;
  }
  // A root of "/" is dropped, or the path would begin with two slashes. The rest is spelled as the
  // program gave it, not as the host may have it.
  std::string hostPath = rootPath_ == "/" ? "" : rootPath_;
  for (const std::string& part : splitDosPath(path)) {
    hostPath += "/" + part;
  }
  const char* reason = status == DriveStatus::pathNotFound   ? "a folder on its path does not exist"
                       : status == DriveStatus::accessDenied ? "permission denied, or not a file"
                       : status == DriveStatus::directoryFull  ? "the disk or its folder is full"
                       : status == DriveStatus::writeProtected ? "the file system is read-only"
                                                               : "the file system refused it";
  problems_.push_back("cannot create " + hostPath + ": " + reason);
}

DriveEndpoint::Opened HostDrive::createIn(std::string_view path, bool readOnly) {
  Walked walked = walkToParent(root_, path);
  if (walked.status != DriveStatus::ok) {
    return Opened{walked.status, 0};
  }
  if (walked.last.empty()) {
    return Opened{DriveStatus::accessDenied, 0};
  }
  if (!isPlainComponent(walked.last)) {
    return Opened{DriveStatus::pathNotFound, 0};
  }
  // A second look when another process makes the same file between the look and the create,
  // as runs that start together on a new log do: the file is there now, and is emptied.
  constexpr int looks = 2;
  for (int look = 1;; ++look) {
    const Found found = findEntry(walked.parent.get(), walked.last);
    if (found.status != DriveStatus::ok) {
      return Opened{found.status, 0};
    }
    Fd fd;
    if (found.name) {
      // Opened for writing with the write bits checked, so a read-only file is refused before
      // anything is cut off.
      const Opened opened = openRegular(walked.parent.get(), *found.name, O_RDWR, true, fd);
      if (opened.status != DriveStatus::ok) {
        return opened;
      }
      if (::ftruncate(fd.get(), 0) != 0) {
        return Opened{statusOfErrno(errno), 0};
      }
      return keep(fd.release());
    }
    // A new file gets an upper-case name, while an existing one keeps the spelling it has on the
    // host.
    const std::string name = asciiUpper(walked.last);
    // O_EXCL makes the call fail if the name has appeared since the look. The mode counts for
    // later opens only: this descriptor can write even to a file created read-only.
    fd = Fd(::openat(walked.parent.get(), name.c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                     readOnly ? newReadOnlyFileMode : newFileMode));
    if (fd.valid()) {
      return keep(fd.release());
    }
    // The first EEXIST goes round again to find the other process's file; a second one is reported
    // as access denied.
    if (errno != EEXIST || look == looks) {
      return Opened{statusOfErrno(errno), 0};
    }
  }
}

DriveEndpoint::Moved HostDrive::read(FileId file, std::uint64_t position,
                                     std::span<std::uint8_t> buffer) {
  const OpenFile* opened = fileOf(file);
  if (!opened) {
    return Moved{DriveStatus::generalFailure, 0};
  }
  std::size_t done = 0;
  while (done < buffer.size()) {
    // pread() may return less than was asked, so the loop goes on until the buffer is full or the
    // file ends. Reading at or past the end is no error and gives ok with a count of 0.
    const ssize_t count = ::pread(opened->fd, buffer.data() + done, buffer.size() - done,
                                  hostOffset(position + done, opened->shift));
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      // The bytes read before the error are still counted.
      return Moved{errno == EIO ? DriveStatus::readFault : statusOfErrno(errno), done};
    }
    if (count == 0) {
      break;  // the end of the file
    }
    done += static_cast<std::size_t>(count);
  }
  return Moved{DriveStatus::ok, done};
}

DriveEndpoint::Moved HostDrive::write(FileId file, std::uint64_t position,
                                      std::span<const std::uint8_t> bytes) {
  OpenFile* opened = fileOf(file);
  if (!opened) {
    return Moved{DriveStatus::generalFailure, 0};
  }
  // Taken before the file is looked at and held until the return, so that no other holder of the
  // lock can write between the look, the write and the second look.
  const FileLock lock(opened->fd);
  const auto now = seenOf(opened->fd);
  if (!now) {
    return Moved{statusOfErrno(errno), 0};
  }
  // If the handle saw 100 bytes and another process added 40, a write at position 100 sets the
  // shift to 140 - 100 = 40 and lands at byte 140. The shift stays, so the next write at 110 goes
  // to 150.
  if (*now != opened->seen) {
    // Another process has written since this handle looked: add to the end, never over it.
    opened->shift = now->size - static_cast<std::int64_t>(position);
  }
  std::size_t done = 0;
  DriveStatus status = DriveStatus::ok;
  while (done < bytes.size()) {
    const ssize_t count = ::pwrite(opened->fd, bytes.data() + done, bytes.size() - done,
                                   hostOffset(position + done, opened->shift));
    if (count < 0) {
      const int error = errno;
      if (error == EINTR) {
        continue;
      }
      // The status stays ok, and the caller learns of it from a count smaller than the length it
      // gave.
      if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
        break;  // the disk is full: a short write
      }
      status = error == EIO ? DriveStatus::writeFault : statusOfErrno(error);
      break;
    }
    if (count == 0) {
      break;
    }
    done += static_cast<std::size_t>(count);
  }
  // Records the state this write left behind; otherwise the next write would take it for another
  // process's.
  if (const auto after = seenOf(opened->fd)) {
    opened->seen = *after;
  }
  // Only the bytes that reached the host are added, in the order of the writes, whichever file
  // they went to.
  written_.append(reinterpret_cast<const char*>(bytes.data()), done);
  return Moved{status, done};
}

DriveEndpoint::Sized HostDrive::size(FileId file) {
  OpenFile* opened = fileOf(file);
  const auto now = opened ? seenOf(opened->fd) : std::nullopt;
  if (!now) {
    return Sized{DriveStatus::generalFailure, 0};
  }
  // The program now knows the new end, so a write there needs no new shift: if the file grew to
  // 560 bytes, the size given is 560 and a write at 560 goes to its end.
  opened->seen = *now;
  // Given in the program's positions: 180 bytes on the host with a shift of 40 are 140 to the
  // program.
  const std::int64_t size = now->size - opened->shift;
  return Sized{DriveStatus::ok, static_cast<std::uint64_t>(size < 0 ? 0 : size)};
}

DriveStatus HostDrive::resize(FileId file, std::uint64_t newSize) {
  OpenFile* opened = fileOf(file);
  if (!opened) {
    return DriveStatus::generalFailure;
  }
  // The new size is in the program's positions and is shifted as a write is: 100 with a shift of
  // 40 cuts the host file at 140.
  if (::ftruncate(opened->fd, hostOffset(newSize, opened->shift)) != 0) {
    return errno == EIO ? DriveStatus::writeFault : statusOfErrno(errno);
  }
  if (const auto after = seenOf(opened->fd)) {
    opened->seen = *after;
  }
  return DriveStatus::ok;
}

DriveStatus HostDrive::close(FileId file) {
  const OpenFile* opened = fileOf(file);
  if (!opened) {
    return DriveStatus::generalFailure;
  }
  const int fd = opened->fd;
  // Erased before the close, so the number is no longer valid whatever close() returns.
  open_.erase(file);
  if (::close(fd) != 0) {
    // Linux has released the descriptor even so; what was being written may be lost.
    return errno == EIO ? DriveStatus::writeFault : DriveStatus::ok;
  }
  return DriveStatus::ok;
}

// Drive C exists even when its variable is not set, and then shows the host's root folder; any
// other letter without a variable gives no drive. A folder that cannot be opened throws.
std::optional<HostDriveMapping> driveFromEnvironment(char letter) {
  const char folded = asciiUpper(letter);
  const std::string variable = std::string("VARNO_DRIVE_") + folded;
  const char* value = std::getenv(variable.c_str());
  const bool set = value != nullptr && *value != '\0';  // empty is unset, as for the ports
  if (!set && folded != 'C') {
    return std::nullopt;
  }
  const std::string folder = set ? value : "/";
  HostDriveMapping mapping;
  try {
    mapping.drive = std::make_unique<HostDrive>(folder);
  } catch (const std::system_error& error) {
    // Thrown again with the variable in the message, so that the user sees which setting to
    // change.
    throw std::system_error(error.code(), variable + "=" + folder);
  }
  // A current folder that is gone (removed under the shell) has no place on any drive: the
  // run would put its files in the root instead.
  char here[PATH_MAX];
  if (::getcwd(here, sizeof here) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "the current folder");
  }
  mapping.currentDirectory = mapping.drive->currentDirectoryFor(here);
  return mapping;
}

std::vector<std::unique_ptr<HostDrive>> mountDrivesFromEnvironment(Pc& pc) {
  std::vector<std::unique_ptr<HostDrive>> drives;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    auto mapping = driveFromEnvironment(letter);
    if (!mapping) {
      continue;
    }
    // Moving the pointer into the vector afterwards leaves the drive at the same address. The
    // caller owns the drives from then on.
    pc.dos.files.mount(letter, *mapping->drive, mapping->currentDirectory);
    drives.push_back(std::move(mapping->drive));
  }
  // Drive C is mounted by now: driveFromEnvironment() gives one for that letter or throws.
  pc.dos.files.setCurrentDrive(DosFiles::driveC);
  return drives;
}

}  // namespace varno::host
