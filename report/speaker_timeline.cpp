/*
 * Folds the changes into tones in one pass, with at most one tone open; that tone is the last in
 * the result, and its length is filled in when it closes.
 */
#include "report/speaker_timeline.h"

namespace varno::report {

std::vector<SpeakerTone> tonesOf(const std::vector<SpeakerChange>& changes, Nanoseconds end) {
  std::vector<SpeakerTone> result;
  bool open = false;
  auto close = [&](Nanoseconds at) {
    if (open) {
      result.back().length = at - result.back().start;
      open = false;
    }
  };
  for (const SpeakerChange& change : changes) {
    // A change that keeps sounding with the same divisor meets neither condition, so the tone runs
    // on; a new divisor closes it and opens the next at the same instant.
    if (open && (!change.sounding() || change.divisor != result.back().divisor)) {
      close(change.at);
    }
    if (change.sounding() && !open) {
      result.push_back(SpeakerTone{.start = change.at, .length = 0, .divisor = change.divisor});
      open = true;
    }
  }
  close(end);
  return result;
}

}  // namespace varno::report
