#pragma once
// File names as the file service takes them: the drive, the current directory for a relative
// name, components folded to upper case and cut to 8.3, "." and ".." taken out. Every byte is
// tested before DOS sees the name, so a bad name never creates a file.

#include <cstddef>

#include "services/text.h"

namespace varno {

struct Services;

inline constexpr std::size_t fullPathCapacity = 129;

// The full path of `name` ("C:\LOG\MODEM.LOG"). Raises 68 when the current directory of the
// drive cannot be had (no such drive), 64 for a malformed name.
Text normaliseFileName(Services& services, const Text& name);

}  // namespace varno
