/*
 * Picks one locale name from the environment, cuts out its codeset and compares that in normalised
 * form, so a name without a codeset counts as not UTF-8.
 */
#include "host/system/locale_charset.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

namespace varno::host {

namespace {

std::string_view effectiveLocale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      return value;
    }
  }
  return {};
}

// "UTF-8", "utf8" and "Utf-8" alike: letters and digits only, in lower case.
std::string normalisedCodeset(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) {
    return {};
  }
  // In "de_DE.UTF-8@euro" the dot is at 5 and '@' at 11, so 11 - 5 - 1 = 5 characters are taken.
  // Without '@' the count is huge and substr() stops at the end.
  const std::string_view codeset = locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
  std::string out;
  for (const char c : codeset) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

}  // namespace

bool localeUsesUtf8() {
  return normalisedCodeset(effectiveLocale()) == "utf8";
}

}  // namespace varno::host
