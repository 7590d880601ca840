#pragma once
// The text of a real value in a dump: the fewest significant digits that read back as the same
// double, in plain or exponent notation, whichever is shorter (plain on a tie), as
// std::to_chars writes a double without a format. It is made from printf and strtod: the C++
// library's own float formatting brings hundreds of kilobytes of tables and the maths library
// into a program that formats one kind of number.
//
// printf and strtod follow the C locale, which the programs never change.

#include <string>

namespace varno::trace {

std::string realText(double value);

}  // namespace varno::trace
