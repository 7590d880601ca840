#pragma once
// The keyboard hook on INT 09h: it watches every byte from the keyboard for the console control
// keys (Ctrl+Num Lock pauses, Ctrl+PrtSc toggles printer echo), consumes what it acts on and
// passes everything else to the handler it found there.

namespace varno {

struct Services;

void installKeyboardHook(Services& services);
void removeKeyboardHook(Services& services);

}  // namespace varno
