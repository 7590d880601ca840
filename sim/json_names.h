/*
 * Gives the JSON member names as compile-time string views, split into the names a scenario may
 * use and the names a report carries. Code that includes it can refer to a constant, so a spelling
 * is held in one place. The values are the file format itself: changing one changes which
 * scenarios are accepted or what readers of a report must look for, while renaming a constant
 * affects only C++ code.
 */
#pragma once
// The member names of scenarios and reports, all in one place. Extensions of the runner add
// theirs here too.

#include <string_view>

namespace varno::sim {

namespace scenarioMember {
inline constexpr std::string_view tail = "tail";
inline constexpr std::string_view keys = "keys";
// The unit is part of the JSON name, here and in limit_ms and elapsed_ms, but not of the
// constant's name.
inline constexpr std::string_view keyAt = "at_ms";
inline constexpr std::string_view keyName = "key";
// A constant called plain stdin would collide with the macro of that name in <cstdio>.
inline constexpr std::string_view stdinBytes = "stdin";
inline constexpr std::string_view stdoutRedirected = "stdout_redirected";
inline constexpr std::string_view dosVersion = "dos_version";
inline constexpr std::string_view clock = "clock";
inline constexpr std::string_view video = "video";
inline constexpr std::string_view videoAdapter = "adapter";
inline constexpr std::string_view videoMode = "mode";
inline constexpr std::string_view videoRows = "rows";
inline constexpr std::string_view limit = "limit_ms";
// Read by extensions.
inline constexpr std::string_view com1 = "com1";
inline constexpr std::string_view com2 = "com2";
inline constexpr std::string_view files = "files";
inline constexpr std::string_view speaker = "speaker";
inline constexpr std::string_view printer = "printer";
inline constexpr std::string_view logDeviceFails = "log_device_fails";
}  // namespace scenarioMember

namespace reportMember {
inline constexpr std::string_view exitStatus = "exit_status";
inline constexpr std::string_view elapsed = "elapsed_ms";
inline constexpr std::string_view stopped = "stopped";
inline constexpr std::string_view screen = "screen";
// Same text as scenarioMember::videoRows, but a separate member; changing one leaves the other
// alone.
inline constexpr std::string_view screenRows = "rows";
inline constexpr std::string_view screenAttributes = "attrs";
inline constexpr std::string_view cursor = "cursor";
inline constexpr std::string_view cursorRow = "row";
inline constexpr std::string_view cursorColumn = "column";
inline constexpr std::string_view cursorVisible = "visible";
inline constexpr std::string_view stdoutBytes = "stdout";
inline constexpr std::string_view end = "end";
inline constexpr std::string_view vectorsRestored = "vectors_restored";
inline constexpr std::string_view vectorsChanged = "vectors_changed";
inline constexpr std::string_view breakChecking = "break_checking";
inline constexpr std::string_view videoMode = "video_mode";
}  // namespace reportMember

}  // namespace varno::sim
