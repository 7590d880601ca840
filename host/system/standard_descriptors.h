#pragma once
// Standard input, output and error that are closed at the start (`varno >&-`) are opened on
// /dev/null, so that the first file or device the run opens does not take their number: a
// serial port or a WAV file as descriptor 1 would receive the screen, a serial port as
// descriptor 0 would be put in raw mode as the keyboard, and one as descriptor 2 would receive
// the messages at the end.

namespace varno::host {

// Throws when a closed one cannot be opened.
void openClosedStandardDescriptors();

}  // namespace varno::host
