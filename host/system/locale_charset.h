#pragma once
// Whether the user's locale says text is UTF-8: the first of LC_ALL, LC_CTYPE and LANG that is
// set and not empty, read as POSIX does (language_TERRITORY.CODESET@modifier). Read from the
// environment rather than through setlocale(), so that a locale whose files are not
// installed still says what the terminal shows.

namespace varno::host {

bool localeUsesUtf8();

}  // namespace varno::host
