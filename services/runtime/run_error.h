/*
 * Names the error numbers that the services pass to raiseError and keep in services.errors.number,
 * and the limits that sort them. The small numbers, 5 to 76, are ordinary run-time errors; those
 * from 0x9000 up are the fatal-only ones. The code that ends a run compares a number with the
 * limits to choose what it prints and how much it undoes, so a new number must go into the range
 * whose treatment it needs.
 */
#pragma once
// Run-time error numbers and their standard messages.

#include <cstdint>
#include <string_view>

namespace varno {

namespace runError {
inline constexpr std::uint16_t illegalFunctionCall = 5;
inline constexpr std::uint16_t overflow = 6;
inline constexpr std::uint16_t outOfMemory = 7;
inline constexpr std::uint16_t divisionByZero = 11;
inline constexpr std::uint16_t outOfStringSpace = 14;
inline constexpr std::uint16_t deviceTimeout = 24;
inline constexpr std::uint16_t deviceFault = 25;
inline constexpr std::uint16_t outOfPaper = 27;
inline constexpr std::uint16_t badFileNameOrNumber = 52;
inline constexpr std::uint16_t fileNotFound = 53;
inline constexpr std::uint16_t badFileMode = 54;
inline constexpr std::uint16_t fileAlreadyOpen = 55;
inline constexpr std::uint16_t deviceIoError = 57;
inline constexpr std::uint16_t diskFull = 61;
inline constexpr std::uint16_t inputPastEndOfFile = 62;
inline constexpr std::uint16_t badFileName = 64;
inline constexpr std::uint16_t tooManyFiles = 67;
inline constexpr std::uint16_t deviceUnavailable = 68;
inline constexpr std::uint16_t communicationBufferOverflow = 69;
inline constexpr std::uint16_t permissionDenied = 70;
inline constexpr std::uint16_t diskNotReady = 71;
inline constexpr std::uint16_t diskMediaError = 72;
inline constexpr std::uint16_t pathFileAccessError = 75;
inline constexpr std::uint16_t pathNotFound = 76;

// Fatal-only numbers: never trapped.
inline constexpr std::uint16_t stringSpaceCorrupt = 0x9000;
inline constexpr std::uint16_t outOfStackSpace = 0x9007;
inline constexpr std::uint16_t requiresDos210 = 0x9800;
inline constexpr std::uint16_t initializationError = 0x9801;
inline constexpr std::uint16_t startupOutOfMemory = 0x9802;
inline constexpr std::uint16_t memoryArenaError = 0x9803;
inline constexpr std::uint16_t farHeapCorrupt = 0x9804;

inline constexpr std::uint16_t highestTrappable = 255;
// From here up terminateRun skips its whole clean-up, and reportFatalError leaves out module and
// address.
inline constexpr std::uint16_t firstStartupError = 0x9800;
inline constexpr std::uint16_t lastStartupError = 0x98FF;
// Below this the report adds the line text, so 0x9007 gets it while 0x9400 to 0x97FF get only
// module and address.
inline constexpr std::uint16_t firstWithoutLine = 0x9400;
}  // namespace runError

// The standard message of a run-time error; "Unprintable error" for a number without one.
std::string_view errorMessage(std::uint16_t number);

}  // namespace varno
