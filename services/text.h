#pragma once
// Texts of the program: counted byte strings in code page 437, any byte value allowed.

#include <string>

namespace varno {

using Text = std::string;

}  // namespace varno
