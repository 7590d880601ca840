#include "host/system/created_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "host/system/system_call.h"

namespace varno::host {

namespace {

// What follows the user's name in a temporary one: the mark, the process id, '-', letters.
constexpr std::string_view temporaryMark = ".varno-";
constexpr std::string_view nameLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t randomLength = 10;
constexpr int nameTries = 16;

[[noreturn]] void throwOpenError(int error, const std::string& path) {
  throw std::system_error(error, std::generic_category(), "open " + path);
}

// Nothing or a regular file, without following a symlink; otherwise false, with errno EEXIST
// when something else is there.
bool holdsAFileOrNothing(int folder, const char* name) noexcept {
  struct stat info {};
  if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT;
  }
  errno = EEXIST;
  return S_ISREG(info.st_mode);
}

void refuseAnythingButAFile(const std::string& path) {
  if (holdsAFileOrNothing(AT_FDCWD, path.c_str())) {
    return;
  }
  if (errno != EEXIST) {
    throwOpenError(errno, path);
  }
  throw std::invalid_argument("open " + path + ": not a regular file");
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string randomLetters() {
  std::array<unsigned char, randomLength> bytes{};
  const ssize_t got = retryOnInterrupt([&] { return ::getrandom(bytes.data(), bytes.size(), 0); });
  if (got != static_cast<ssize_t>(bytes.size())) {
    throwSystemError("getrandom");
  }
  std::string letters;
  for (const unsigned char byte : bytes) {
    letters += nameLetters[byte % nameLetters.size()];
  }
  return letters;
}

// The process that made a temporary name "PID-letters", if the rest of the name is one.
std::optional<pid_t> makerOf(std::string_view rest) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (error != std::errc() || pid <= 0 || end == rest.data() + rest.size() || *end != '-') {
    return std::nullopt;
  }
  return pid;
}

bool processIsGone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Temporary files of this name whose process is gone: left by a killed run.
void removeLeftovers(const std::string& folder, const std::string& prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return;  // a folder that cannot be listed shows no leftovers; making the file says why
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) {
      continue;
    }
    const auto maker = makerOf(name.substr(prefix.size()));
    if (maker && processIsGone(*maker) && holdsAFileOrNothing(::dirfd(dir), entry->d_name)) {
      // Another run may have removed it first: gone either way.
      static_cast<void>(::unlinkat(::dirfd(dir), entry->d_name, 0));
    }
  }
  static_cast<void>(::closedir(dir));  // only read from
}

}  // namespace

CreatedFile::CreatedFile(std::string path, mode_t mode, Way way)
    : path_(std::move(path)),
      stem_(path_ + std::string(temporaryMark) + std::to_string(::getpid()) + "-") {
  refuseAnythingButAFile(path_);
  const std::string folder = folderOf(path_);
  removeLeftovers(folder, path_.substr(path_.rfind('/') + 1) + std::string(temporaryMark));
  if (way == Way::unnamedWhereAllowed) {
    openUnnamed(folder, mode);
  }
  if (fd_ < 0) {
    openNamed(mode);
  }
}

CreatedFile::~CreatedFile() {
  if (fd_ >= 0) {
    static_cast<void>(::close(fd_));  // nothing is left to tell
  }
  if (!placed_ && !unnamed_) {
    static_cast<void>(::unlink(linkName_.c_str()));  // a later run would remove it too
  }
}

void CreatedFile::openUnnamed(const std::string& folder, mode_t mode) {
  fd_ = retryOnInterrupt(
      [&] { return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); });
  if (fd_ < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      return;  // a file system without unnamed files
    }
    throwOpenError(errno, path_);
  }
  fdLink_ = "/proc/self/fd/" + std::to_string(fd_);
  linkName_ = stem_ + randomLetters();
  if (::access(fdLink_.c_str(), F_OK) != 0) {
    // Without /proc it could not be given its name.
    static_cast<void>(::close(fd_));
    fd_ = -1;
    return;
  }
  unnamed_ = true;
}

void CreatedFile::openNamed(mode_t mode) {
  for (int attempt = 0; attempt < nameTries; ++attempt) {
    linkName_ = stem_ + randomLetters();
    fd_ = retryOnInterrupt([&] {
      return ::open(linkName_.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    });
    if (fd_ >= 0) {
      return;
    }
    if (errno != EEXIST) {
      throwOpenError(errno, path_);
    }
  }
  throwOpenError(EEXIST, path_);
}

void CreatedFile::removeEarlier() const {
  refuseAnythingButAFile(path_);
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    throw std::system_error(errno, std::generic_category(), "remove " + path_);
  }
}

void CreatedFile::place() {
  for (int attempt = 0; attempt < nameTries; ++attempt) {
    refuseAnythingButAFile(path_);
    if (placeFromSignal()) {
      return;
    }
    if (errno != EEXIST || !unnamed_) {
      throwOpenError(errno, path_);
    }
    linkName_ = stem_ + randomLetters();  // taken by somebody else: another name
  }
  throwOpenError(EEXIST, path_);
}

bool CreatedFile::linkUnnamed() noexcept {
  return ::linkat(AT_FDCWD, fdLink_.c_str(), AT_FDCWD, linkName_.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool CreatedFile::placeFromSignal() noexcept {
  if (placed_) {
    return true;
  }
  if (fd_ < 0 || (unnamed_ && !linkUnnamed())) {
    return false;
  }
  if (!holdsAFileOrNothing(AT_FDCWD, path_.c_str()) ||
      ::rename(linkName_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    if (unnamed_) {
      static_cast<void>(::unlink(linkName_.c_str()));  // the file stays unnamed
    }
    errno = error;
    return false;
  }
  placed_ = true;
  return true;
}

void CreatedFile::close() {
  if (fd_ < 0) {
    return;
  }
  const int result = ::close(fd_);
  fd_ = -1;
  if (result != 0 && errno != EINTR) {
    throw std::system_error(errno, std::generic_category(), "close " + path_);
  }
}

}  // namespace varno::host
