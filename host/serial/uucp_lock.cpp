#include "host/serial/uucp_lock.h"

#include "host/system/system_call.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace varno::host {

namespace {

std::string describe(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// A file planted under the lock's name (a FIFO, a symlink) is read without waiting or following
// and says nothing sensible.
std::optional<pid_t> lockHolder(const std::string& lockPath) {
  const int fd = retryOnInterrupt(
      [&] { return ::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat status {};
  std::array<char, 32> text{};
  ssize_t length = -1;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    length = retryOnInterrupt([&] { return ::read(fd, text.data(), text.size()); });
  }
  const bool closed = ::close(fd) == 0;
  if (length <= 0 || !closed) {
    return std::nullopt;
  }
  return lockFilePid(std::string_view(text.data(), static_cast<std::size_t>(length)));
}

bool processAlive(pid_t pid) {
  // kill() with 0 or less would ask about process groups, or every process.
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// The PID right-aligned in ten places and a newline, as other programs write it. Not with
// printf, which would bring pages of the C library into a run for this alone.
std::string pidText() {
  std::array<char, 16> digits{};
  const auto result =
      std::to_chars(digits.data(), digits.data() + digits.size(), static_cast<int>(::getpid()));
  const auto length = static_cast<std::size_t>(result.ptr - digits.data());
  std::string text(length < 10 ? 10 - length : 0, ' ');
  text.append(digits.data(), length);
  return text + "\n";
}

constexpr std::string_view nameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t randomNameLength = 6;
constexpr int nameAttempts = 100;

// "LTMP." and six random letters or digits, as mkostemp names it (mkostemp itself brings
// pages of the C library that nothing else in a run uses); false (errno set) when the system
// has no randomness to give.
bool randomTemporaryName(const std::string& folder, std::string& path) {
  std::array<unsigned char, randomNameLength> bytes{};
  if (::getentropy(bytes.data(), bytes.size()) != 0) {
    return false;
  }
  path = folder + "/LTMP.";
  for (const unsigned char byte : bytes) {
    path += nameCharacters[byte % nameCharacters.size()];
  }
  return true;
}

// A new file of an unguessable name in a folder anyone may write to. O_EXCL fails on any name
// that exists, a symlink or a FIFO put there in advance too; such a name is passed over.
int createUnguessableFile(const std::string& folder, std::string& path) {
  for (int attempt = 0; attempt < nameAttempts; ++attempt) {
    if (!randomTemporaryName(folder, path)) {
      return -1;
    }
    const int fd = retryOnInterrupt([&] {
      return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;  // errno is EEXIST
}

// A new file of an unguessable name in the lock folder, which anyone may write to: nothing put
// there in advance (a FIFO, a symlink) is opened instead. Its name, or "" with the reason.
std::string writePidFile(const std::string& folder, std::string& problem) {
  std::string path;
  const int fd = createUnguessableFile(folder, path);
  if (fd < 0) {
    problem = describe("cannot create a lock file in " + folder, errno);
    return {};
  }
  const std::string text = pidText();
  // Other programs read the PID: readable by all, as lock files are.
  const bool written =
      ::fchmod(fd, 0644) == 0 &&
      writeAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  const int writeError = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    problem = describe("cannot write the lock file " + path, written ? errno : writeError);
    ::unlink(path.c_str());
    return {};
  }
  return path;
}

// Our PID goes into a file of its own, which is then linked to the lock's name: the lock never
// exists without the PID, so another program never sees it empty and takes it for stale. False
// with `problem` empty when the lock exists already.
bool writeLockFile(const std::string& folder, const std::string& lockPath, std::string& problem) {
  const std::string temporary = writePidFile(folder, problem);
  if (temporary.empty()) {
    return false;
  }
  const bool linked = ::link(temporary.c_str(), lockPath.c_str()) == 0;
  const int linkError = errno;
  if (::unlink(temporary.c_str()) != 0) {
    problem = describe("cannot remove the lock file " + temporary, errno);
    if (linked) {
      ::unlink(lockPath.c_str());
    }
    return false;
  }
  if (!linked && linkError != EEXIST) {
    problem = describe("cannot create the lock file " + lockPath, linkError);
  }
  return linked;
}

}  // namespace

std::optional<pid_t> lockFilePid(std::string_view text) {
  // Linux never hands out a PID above 2^22 (PID_MAX_LIMIT); anything else is garbage, not a
  // process to ask about.
  constexpr std::int64_t highestPid = std::int64_t{1} << 22;
  auto possible = [&](std::int64_t pid) {
    return pid > 0 && pid <= highestPid ? std::optional<pid_t>(static_cast<pid_t>(pid))
                                        : std::nullopt;
  };
  // Old lock files hold the PID as a binary int of four bytes, which is never all digits,
  // blanks and newlines (that would be a PID beyond 2^27): "123\n" is text.
  const bool textual = text.find_first_not_of("0123456789 \n") == std::string_view::npos;
  if (text.size() == sizeof(std::int32_t) && !textual) {
    std::int32_t pid = 0;
    std::memcpy(&pid, text.data(), sizeof pid);
    return possible(pid);
  }
  // Blanks, then the digits.
  const std::size_t start = std::min(text.find_first_not_of(' '), text.size());
  std::int64_t pid = 0;
  const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), pid);
  return error == std::errc{} ? possible(pid) : std::nullopt;
}

std::string lockFileName(const std::string& devicePath) {
  constexpr std::string_view devicesFolder = "/dev/";
  std::string name = devicePath.starts_with(devicesFolder)
                         ? devicePath.substr(devicesFolder.size())
                         : devicePath.substr(devicePath.find_last_of('/') + 1);
  for (char& c : name) {
    if (c == '/') {
      c = '_';
    }
  }
  return "LCK.." + name;
}

std::optional<std::string> takeLockFile(const std::string& devicePath, const LockOptions& locks,
                                        std::string& problem) {
  const std::string* folder = nullptr;
  for (const std::string& candidate : locks.folders) {
    if (::access(candidate.c_str(), W_OK) == 0) {
      folder = &candidate;
      break;
    }
  }
  if (!folder) {
    return std::string{};
  }
  const std::string lockPath = *folder + "/" + lockFileName(devicePath);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (writeLockFile(*folder, lockPath, problem)) {
      return lockPath;
    }
    if (!problem.empty()) {
      return std::nullopt;
    }
    const std::optional<pid_t> holder = lockHolder(lockPath);
    if (holder == ::getpid()) {
      problem = "already in use by this program (lock file " + lockPath + ")";
      return std::nullopt;
    }
    if (holder && processAlive(*holder)) {
      problem = "in use by process " + std::to_string(*holder) + " (lock file " + lockPath + ")";
      return std::nullopt;
    }
    // A stale lock: its process is gone, or the file says nothing sensible.
    if (::unlink(lockPath.c_str()) != 0 && errno != ENOENT) {
      problem = describe("cannot remove the stale lock file " + lockPath, errno);
      return std::nullopt;
    }
  }
  problem = "cannot take the lock file " + lockPath;
  return std::nullopt;
}

void removeLockFile(const std::string& lockPath) {
  // A program that judged our lock stale and took it over keeps its own.
  if (!lockPath.empty() && lockHolder(lockPath) == ::getpid()) {
    ::unlink(lockPath.c_str());  // nothing to be done if it is already gone
  }
}

}  // namespace varno::host
