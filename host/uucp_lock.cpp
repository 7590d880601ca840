#include "host/uucp_lock.h"

#include "host/system_call.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace varno::host {

namespace {

std::string describe(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

std::optional<pid_t> lockHolder(const std::string& lockPath) {
  const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  std::array<char, 32> text{};
  const ssize_t length = retryOnInterrupt([&] { return ::read(fd, text.data(), text.size() - 1); });
  const bool closed = ::close(fd) == 0;
  if (length <= 0 || !closed) {
    return std::nullopt;
  }
  // Old lock files hold the PID as a binary int of four bytes.
  if (length == sizeof(std::int32_t) && (text[0] < ' ' || text[3] < ' ')) {
    std::int32_t pid = 0;
    std::memcpy(&pid, text.data(), sizeof pid);
    return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
  }
  char* end = nullptr;
  const long pid = std::strtol(text.data(), &end, 10);
  return pid > 0 && end != text.data() ? std::optional<pid_t>(static_cast<pid_t>(pid))
                                       : std::nullopt;
}

bool processAlive(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::string pidText() {
  std::array<char, 16> text{};
  const int length =
      std::snprintf(text.data(), text.size(), "%10d\n", static_cast<int>(::getpid()));
  return std::string(text.data(), static_cast<std::size_t>(length));
}

bool writePidFile(const std::string& path, std::string& problem) {
  const int fd = retryOnInterrupt([&] {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  });
  if (fd < 0) {
    problem = describe("cannot create the lock file " + path, errno);
    return false;
  }
  const std::string text = pidText();
  const bool written =
      writeAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  const int writeError = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    problem = describe("cannot write the lock file " + path, written ? errno : writeError);
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

// Our PID goes into a file of its own, which is then linked to the lock's name: the lock never
// exists without the PID, so another program never sees it empty and takes it for stale. False
// with `problem` empty when the lock exists already.
bool writeLockFile(const std::string& folder, const std::string& lockPath, std::string& problem) {
  const std::string temporary = folder + "/LTMP." + std::to_string(::getpid());
  if (!writePidFile(temporary, problem)) {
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
