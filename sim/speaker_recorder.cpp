/*
 * Stores the speaker states it is handed as a list of real changes, and works out everything else
 * from that list on request. Calls to speakerChanged must come in time order, because each is
 * compared with the newest entry alone. The tones and the report are computed afresh each time, so
 * they may be asked for in the middle of a run with the current time as the end.
 */
#include "sim/speaker_recorder.h"

#include <cmath>

#include "platform/pc.h"

namespace varno::sim {

namespace {

// The timer counts a programmed 0 as the full 16-bit range, which gives about 18.2 Hz.
constexpr std::uint32_t fullCount = 65536;

// Keeps three decimals so that reports compare cleanly: divisor 1331 gives 896.455.
double roundedHz(double hz) {
  return std::round(hz * 1000.0) / 1000.0;
}

}  // namespace

void SpeakerRecorder::speakerChanged(Nanoseconds at, std::uint32_t divisor, bool timerGate,
                                     bool speakerData) {
  const SpeakerChange change{.at = at,
                             .divisor = divisor == 0 ? fullCount : divisor,
                             .timerGate = timerGate,
                             .speakerData = speakerData};
  // The time is left out of the comparison, so a repeated state keeps the moment it first
  // appeared. The first call is stored even when it is silent.
  if (!changes_.empty()) {
    const SpeakerChange& last = changes_.back();
    if (last.divisor == change.divisor && last.timerGate == change.timerGate &&
        last.speakerData == change.speakerData) {
      return;
    }
  }
  changes_.push_back(change);
}

std::vector<SpeakerTone> SpeakerRecorder::tones(Nanoseconds end) const {
  std::vector<SpeakerTone> result;
  bool open = false;
  // Relies on `open` being true only while the last element of `result` is the unfinished tone.
  auto close = [&](Nanoseconds at) {
    if (open) {
      result.back().length = at - result.back().start;
      open = false;
    }
  };
  for (const SpeakerChange& change : changes_) {
    // A new divisor during sound ends one tone and lets the next test start another at the same
    // moment. Divisor 1000 at 0 ns, 2000 at 500 and silence at 800 give lengths 500 and 300.
    if (open && (!change.sounding() || change.divisor != result.back().divisor)) {
      close(change.at);
    }
    if (change.sounding() && !open) {
      result.push_back(SpeakerTone{.start = change.at, .length = 0, .divisor = change.divisor});
      open = true;
    }
  }
  // The length is a plain subtraction, so `end` must not lie before the last change.
  close(end);
  return result;
}

void attachSpeakerRecorder(Pc& pc, SpeakerRecorder& recorder) {
  pc.pit.setSpeaker(&recorder);
}

nlohmann::ordered_json speakerReport(const SpeakerRecorder& recorder, Nanoseconds end) {
  nlohmann::ordered_json changes = nlohmann::ordered_json::array();
  for (const SpeakerChange& change : recorder.changes()) {
    changes.push_back({{"at_ns", change.at},
                       {"divisor", change.divisor},
                       {"frequency_hz", roundedHz(change.frequencyHz())},
                       {"gate", change.timerGate},
                       {"data", change.speakerData},
                       {"sounding", change.sounding()}});
  }
  nlohmann::ordered_json tones = nlohmann::ordered_json::array();
  for (const SpeakerTone& tone : recorder.tones(end)) {
    tones.push_back({{"start_ns", tone.start},
                     {"length_ns", tone.length},
                     {"divisor", tone.divisor},
                     {"frequency_hz", roundedHz(tone.frequencyHz())}});
  }
  return nlohmann::ordered_json{
      {"changes", changes}, {"tones", tones}, {"sounding_at_end", recorder.sounding()}};
}

}  // namespace varno::sim
