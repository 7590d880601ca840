#pragma once
// The ASCII case fold DOS applies to names: a to z become A to Z, every other byte (code page
// 437 letters too) stays as it is.

#include <string>
#include <string_view>

namespace varno {

constexpr char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string asciiUpper(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    c = asciiUpper(c);
  }
  return result;
}

}  // namespace varno
