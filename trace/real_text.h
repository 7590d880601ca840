#pragma once
// The text of a real value in a dump: the fewest significant digits that read back as the same
// double, the nearest of them when there are several, in plain or exponent notation,
// whichever is shorter (plain on a tie), as std::to_chars writes a double without a format.
//
// It is worked out with exact whole-number arithmetic, neither with the C++ library's float
// formatting (hundreds of kilobytes of tables, and the maths library) nor with printf and
// strtod (which a run would map for these few values alone).

#include <string>

namespace varno::trace {

std::string realText(double value);

}  // namespace varno::trace
