#pragma once
// HDB UUCP lock files: LCK..name in the first writable lock folder, holding the owner's PID as
// ten characters and a newline. Our PID goes into a file of its own, created under an
// unguessable name, which is then linked to the lock's name, so the lock is never seen without
// its PID; it is removed only while it is ours. Devices are named by the path they resolve to
// (the caller resolves symlinks), so every name of one device has one lock.
//
// lockFileName    the lock's name for a device path
// lockFilePid     the PID a lock file's text names
// takeLockFile    takes a device's lock, clearing a stale one, or says who holds it
// removeLockFile  gives a lock back if it is still ours

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno::host {

// Where lock files go: the first folder that exists and is writable. Tests give their own.
struct LockOptions {
  std::vector<std::string> folders = {"/var/lock", "/run/lock"};
};

// The PID a lock file's text names: ten characters, blanks and the digits, and a newline; or
// four bytes, a binary int, in old lock files. Nothing when it names no possible process.
std::optional<pid_t> lockFilePid(std::string_view text);

// The name of the HDB UUCP lock file of a device: /dev/ttyS1 is LCK..ttyS1, /dev/pts/3 is
// LCK..pts_3.
std::string lockFileName(const std::string& devicePath);

// The lock file taken, "" where no lock folder is writable, or nothing (with the reason) when
// another live process holds the device.
std::optional<std::string> takeLockFile(const std::string& devicePath, const LockOptions& locks,
                                        std::string& problem);

// Removes the lock file unless another program took it over (or it is "").
void removeLockFile(const std::string& lockPath);

}  // namespace varno::host
