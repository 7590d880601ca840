/*
 * Maps run-time error numbers to their message texts, through one constant table and a search over
 * it.
 */
#include "services/runtime/run_error.h"

#include <array>
#include <utility>

namespace varno {

namespace {

using Row = std::pair<std::uint16_t, std::string_view>;

// The array takes its length from the rows, so a row can be added without a count to change. A
// text may stand twice: 7 and startupOutOfMemory both read "Out of memory".
constexpr std::array messages{
    Row{2, "Syntax error"},
    Row{3, "RETURN without GOSUB"},
    Row{4, "Out of DATA"},
    Row{5, "Illegal function call"},
    Row{6, "Overflow"},
    Row{7, "Out of memory"},
    Row{9, "Subscript out of range"},
    Row{10, "Duplicate definition"},
    Row{11, "Division by zero"},
    Row{13, "Type mismatch"},
    Row{14, "Out of string space"},
    Row{16, "String formula too complex"},
    Row{19, "No RESUME"},
    Row{20, "RESUME without error"},
    Row{24, "Device timeout"},
    Row{25, "Device fault"},
    Row{27, "Out of paper"},
    Row{39, "CASE ELSE expected"},
    Row{40, "Variable required"},
    Row{50, "FIELD overflow"},
    Row{51, "Internal error"},
    Row{52, "Bad file name or number"},
    Row{53, "File not found"},
    Row{54, "Bad file mode"},
    Row{55, "File already open"},
    Row{56, "FIELD statement active"},
    Row{57, "Device I/O error"},
    Row{58, "File already exists"},
    Row{59, "Bad record length"},
    Row{61, "Disk full"},
    Row{62, "Input past end of file"},
    Row{63, "Bad record number"},
    Row{64, "Bad file name"},
    Row{67, "Too many files"},
    Row{68, "Device unavailable"},
    Row{69, "Communication-buffer overflow"},
    Row{70, "Permission denied"},
    Row{71, "Disk not ready"},
    Row{72, "Disk-media error"},
    Row{73, "Advanced feature unavailable"},
    Row{74, "Rename across disks"},
    Row{75, "Path/File access error"},
    Row{76, "Path not found"},
    Row{runError::stringSpaceCorrupt, "String space corrupt"},
    Row{runError::outOfStackSpace, "Out of stack space"},
    Row{runError::requiresDos210, "Requires DOS 2.10 or later"},
    Row{runError::initializationError, "Error during run-time initialization"},
    Row{runError::startupOutOfMemory, "Out of memory"},
    Row{runError::memoryArenaError, "DOS memory-arena error"},
    Row{runError::farHeapCorrupt, "Far heap corrupt"},
};

}  // namespace

// The returned view points at a string literal, so it stays valid for the whole run and the caller
// has nothing to free.
std::string_view errorMessage(std::uint16_t number) {
  // Rows are tried from the top and the first match wins, so a second row with the same number
  // would never show. For example, 70 gives "Permission denied", while 8 has no row and runs
  // through to the fallback.
  for (const auto& [rowNumber, message] : messages) {
    if (rowNumber == number) {
      return message;
    }
  }
  return "Unprintable error";
}

}  // namespace varno
