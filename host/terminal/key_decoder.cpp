/*
 * Turns the bytes a terminal sends into the scan codes a PC keyboard would send. Received bytes
 * gather in pending_, and matchFront() is tried on its front until it is empty or holds only the
 * start of a sequence. Each match says how many bytes to remove and what to deliver. An incomplete
 * front waits until escapeTimeout has passed since pendingSince_; then expire(), or the next
 * receive(), has giveUpPending() settle it. The owner therefore has to call expire() once
 * deadline() is reached, or a lone Esc stays undelivered until more input comes.
 */
#include "host/terminal/key_decoder.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hw/cp437.h"
#include "platform/hw/scan_codes.h"

namespace varno::host {

namespace {

using scan::KeyStroke;
using Sequence = std::vector<scan::ScanBytes>;

constexpr char escapeByte = '\x1B';
constexpr char deleteByte = '\x7F';
// Longer control sequences are not keys (and a runaway one must not grow without end).
constexpr std::size_t longestSequence = 16;

// The outcome of decoding at the front of the waiting bytes.
struct Match {
  // complete and dropped must carry a length of at least 1, or decodePending() would loop on the
  // same bytes; incomplete uses up nothing.
  enum class Status { complete, incomplete, dropped };
  Status status = Status::dropped;
  std::size_t length = 0;  // bytes used up (complete) or thrown away (dropped)
  Sequence sequence;       // what the keyboard sends for it; empty for a sequence with no key
};

Match complete(std::size_t length, Sequence sequence = {}) {
  return {Match::Status::complete, length, std::move(sequence)};
}
Match incomplete() {
  return {Match::Status::incomplete, 0, {}};
}
Match dropped(std::size_t length) {
  return {Match::Status::dropped, length, {}};
}

// With no stroke the bytes are still used up, so an unknown sequence is swallowed whole instead of
// its tail being typed as characters.
Match completeStroke(std::size_t length, const std::optional<KeyStroke>& stroke) {
  return complete(length, stroke ? scan::strokeSequence(*stroke) : Sequence{});
}

std::optional<KeyStroke> namedKey(std::string_view name) {
  const auto key = scan::keyNamed(name);
  return key ? std::optional<KeyStroke>(KeyStroke{.key = *key}) : std::nullopt;
}

std::optional<KeyStroke> withCtrl(char character) {
  auto stroke = scan::keyForCharacter(character);
  if (stroke) {
    stroke->ctrl = true;
  }
  return stroke;
}

std::optional<KeyStroke> namedKeyWithCtrl(std::string_view name) {
  auto stroke = namedKey(name);
  if (stroke) {
    stroke->ctrl = true;
  }
  return stroke;
}

// One byte that is a key on its own: a control character or a printable one.
std::optional<KeyStroke> singleByteKey(char byte) {
  // These cases come before the Ctrl+letter range below because several lie inside it: Tab is also
  // Ctrl+I, Enter Ctrl+M and '\x08' Ctrl+H.
  switch (byte) {
    case '\x00':
      return withCtrl('2');
    // A terminal sends nothing for Ctrl+PrtSc or Ctrl+Num Lock; Ctrl+P and Ctrl+S stand in,
    // as they toggle printer echo and pause output at the DOS prompt.
    case '\x10':
      return namedKeyWithCtrl("PrtSc");
    case '\x13':
      return namedKeyWithCtrl("NumLock");
    case '\x08':
    case deleteByte:
      return namedKey("Backspace");
    case '\t':
      return namedKey("Tab");
    case '\r':
      return namedKey("Enter");
    case '\x1C':
      return withCtrl('\\');
    case '\x1D':
      return withCtrl(']');
    case '\x1E':
      return withCtrl('6');
    case '\x1F':
      return withCtrl('-');
    default:
      break;
  }
  if (byte >= '\x01' && byte <= '\x1A') {
    // '\x03' gives 'a' + 3 - 1 = 'c', so Ctrl+C.
    return withCtrl(static_cast<char>('a' + byte - 1));
  }
  return scan::keyForCharacter(byte);  // none outside printable ASCII
}

// xterm's modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4 (Meta 8 counts as Alt).
std::optional<KeyStroke> withModifiers(std::optional<KeyStroke> stroke, int parameter) {
  // The parameter is 1 plus a bit set: 6 gives bits 5, Shift and Ctrl. Modifiers are only added,
  // so the Shift that finalLetterKey() sets for 'Z' survives.
  if (stroke && parameter > 1) {
    const int bits = parameter - 1;
    stroke->shift = stroke->shift || (bits & 1) != 0;
    stroke->alt = stroke->alt || (bits & (2 | 8)) != 0;
    stroke->ctrl = stroke->ctrl || (bits & 4) != 0;
  }
  return stroke;
}

std::optional<KeyStroke> finalLetterKey(char final) {
  switch (final) {
    case 'A':
      return namedKey("Up");
    case 'B':
      return namedKey("Down");
    case 'C':
      return namedKey("Right");
    case 'D':
      return namedKey("Left");
    case 'H':
      return namedKey("Home");
    case 'F':
      return namedKey("End");
    case 'P':
      return namedKey("F1");
    case 'Q':
      return namedKey("F2");
    case 'R':
      return namedKey("F3");
    case 'S':
      return namedKey("F4");
    case 'Z': {
      auto stroke = namedKey("Tab");
      stroke->shift = true;
      return stroke;
    }
    default:
      return std::nullopt;
  }
}

// CSI n ~ as VT220 and xterm send it.
std::optional<KeyStroke> tildeKey(int number) {
  struct TildeKey {
    int number;
    std::string_view name;
  };
  constexpr std::array<TildeKey, 20> keys{{
      {1, "Home"}, {2, "Ins"}, {3, "Del"}, {4, "End"},  {5, "PgUp"}, {6, "PgDn"}, {7, "Home"},
      {8, "End"},  {11, "F1"}, {12, "F2"}, {13, "F3"},  {14, "F4"},  {15, "F5"},  {17, "F6"},
      {18, "F7"},  {19, "F8"}, {20, "F9"}, {21, "F10"}, {23, "F11"}, {24, "F12"},
  }};
  for (const TildeKey& key : keys) {
    if (key.number == number) {
      return namedKey(key.name);
    }
  }
  return std::nullopt;
}

constexpr int largestParameter = 9999;

struct Parameters {
  // An omitted parameter keeps 1, which as the second one means no modifiers: "ESC [ A" is plain
  // Up.
  std::array<int, 2> values{1, 1};
  bool privateMarker = false;  // "<", "=", ">" or "?": mouse and other reports, not keys
};

Parameters parseParameters(std::string_view text) {
  Parameters parameters;
  std::size_t index = 0;
  bool seen = false;
  int value = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      // A number beyond any key's stays beyond it, without overflowing.
      if (value <= largestParameter) {
        value = value * 10 + (c - '0');
      }
      seen = true;
    } else if (c == ';') {
      // Parameters after the second are read past but not stored.
      if (index < parameters.values.size() && seen) {
        parameters.values[index] = value;
      }
      ++index;
      value = 0;
      seen = false;
    } else {
      // Any other parameter byte ends up here, ':' included, so a sequence with sub-parameters is
      // no key either.
      parameters.privateMarker = true;
    }
  }
  if (index < parameters.values.size() && seen) {
    parameters.values[index] = value;
  }
  return parameters;
}

bool isParameterByte(char c) {
  return c >= '\x30' && c <= '\x3F';
}
bool isIntermediateByte(char c) {
  return c >= '\x20' && c <= '\x2F';
}
bool isFinalByte(char c) {
  return c >= '\x40' && c <= '\x7E';
}

// ESC [ or ESC O, parameters, intermediates, a final byte.
Match matchControlSequence(std::string_view bytes) {
  const bool ss3 = bytes[1] == 'O';
  // Taken before the general scan, where the second '[' would count as a final byte and the letter
  // after it would be typed. "ESC [ [ B" gives 'B' - 'A' + '1' = '2', so F2.
  if (!ss3 && bytes.size() >= 3 && bytes[2] == '[') {  // the Linux console's F1 to F5
    if (bytes.size() < 4) {
      return incomplete();
    }
    const char final = bytes[3];
    if (final >= 'A' && final <= 'E') {
      return completeStroke(4, namedKey(std::string{'F', static_cast<char>(final - 'A' + '1')}));
    }
    return dropped(4);
  }
  std::size_t end = 2;
  while (end < bytes.size() && isParameterByte(bytes[end])) {
    ++end;
  }
  const std::size_t parametersEnd = end;
  while (end < bytes.size() && isIntermediateByte(bytes[end])) {
    ++end;
  }
  // Tested before the wait for more bytes, so a sequence that never ends is thrown away too. The
  // longest one accepted has 16 bytes, its final byte included.
  if (end >= longestSequence) {
    return dropped(end);
  }
  if (end == bytes.size()) {
    return incomplete();
  }
  const char final = bytes[end];
  if (!isFinalByte(final)) {
    return dropped(end);  // the odd byte is decoded afresh
  }
  const Parameters parameters = parseParameters(bytes.substr(2, parametersEnd - 2));
  // Private reports and sequences with intermediate bytes are well formed but no keys: all their
  // bytes go and nothing is sent.
  if (parameters.privateMarker || parametersEnd != end) {
    return complete(end + 1);
  }
  // "ESC [ 3 ; 5 ~" has the values 3 and 5: Del, then bits 4 for Ctrl. After ESC O a '~' has no
  // number to look up and gives no key.
  const auto stroke = final == '~' && !ss3 ? tildeKey(parameters.values[0]) : finalLetterKey(final);
  return completeStroke(end + 1, withModifiers(stroke, parameters.values[1]));
}

std::optional<std::uint8_t> cp437CodeOf(char32_t codePoint) {
  // The counter is an int because an 8-bit one would wrap after 255 and never end the loop. Code 0
  // is not tried.
  for (int code = 1; code < 256; ++code) {
    if (cp437CodePoint(static_cast<std::uint8_t>(code)) == codePoint) {
      return static_cast<std::uint8_t>(code);
    }
  }
  return std::nullopt;
}

// Length of the sequence a lead byte starts; 0 for continuation bytes and for 0xC0, 0xC1 and 0xF5
// up, which start no valid UTF-8.
std::size_t utf8Length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) {
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return 4;
  }
  return 0;
}

Match matchUtf8(std::string_view bytes) {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  const std::size_t length = utf8Length(lead);
  if (length == 0) {
    return dropped(1);
  }
  // Keeps the payload bits of the lead byte. For C3 A9 the mask is 0xFF >> 3 = 0x1F, leaving 3;
  // the loop then makes (3 << 6) | 0x29 = 0xE9.
  char32_t codePoint = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) {
      return incomplete();
    }
    const auto next = static_cast<std::uint8_t>(bytes[i]);
    if ((next & 0xC0) != 0x80) {
      // Only the bytes before the odd one go; that one may start a key of its own.
      return dropped(i);
    }
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  const auto code = cp437CodeOf(codePoint);
  // A character of code page 437 is entered as Alt with its code on the keypad, so it needs no key
  // of its own; one outside the page is dropped whole.
  return code ? complete(length, scan::altKeypadSequence(*code)) : dropped(length);
}

Match matchEscape(std::string_view bytes) {
  if (bytes.size() == 1) {
    return incomplete();
  }
  const char next = bytes[1];
  if (next == '[' || next == 'O') {
    return matchControlSequence(bytes);
  }
  // Terminals send Alt with a key as ESC and the key's byte: "ESC x" is Alt+X.
  if (auto stroke = singleByteKey(next)) {
    stroke->alt = true;
    return completeStroke(2, stroke);
  }
  // The next byte is no key after ESC, such as a second ESC or a UTF-8 lead. Only the first ESC is
  // used up, and the rest is matched afresh.
  return completeStroke(1, namedKey("Esc"));
}

void deliverSequence(const Sequence& sequence, const KeyDecoder::Deliver& deliver) {
  for (const scan::ScanBytes& moment : sequence) {
    for (const std::uint8_t byte : moment) {
      deliver(byte);
    }
  }
}

Match matchFront(std::string_view bytes) {
  if (bytes[0] == escapeByte) {
    return matchEscape(bytes);
  }
  if (static_cast<std::uint8_t>(bytes[0]) >= 0x80) {
    return matchUtf8(bytes);
  }
  if (const auto stroke = singleByteKey(bytes[0])) {
    return completeStroke(1, stroke);
  }
  return dropped(1);
}

}  // namespace

void KeyDecoder::receive(std::span<const std::uint8_t> bytes, Nanoseconds now) {
  // Old bytes are settled before new ones are added; otherwise an Esc pressed long ago would join
  // a later '[' into a control sequence.
  if (!pending_.empty() && now >= pendingSince_ + escapeTimeout) {
    giveUpPending();
  }
  // Bytes that join an unfinished sequence do not restart its wait: the time runs from when its
  // start arrived.
  if (pending_.empty()) {
    pendingSince_ = now;
  }
  pending_.append(bytes.begin(), bytes.end());
  decodePending(now);
}

std::optional<Nanoseconds> KeyDecoder::deadline() const {
  if (pending_.empty()) {
    return std::nullopt;
  }
  return pendingSince_ + escapeTimeout;
}

void KeyDecoder::expire(Nanoseconds now) {
  if (!pending_.empty() && now >= pendingSince_ + escapeTimeout) {
    giveUpPending();
  }
}

void KeyDecoder::decodePending(Nanoseconds now) {
  while (!pending_.empty()) {
    Match match = matchFront(pending_);
    if (match.status == Match::Status::incomplete) {
      return;
    }
    deliverSequence(match.sequence, deliver_);
    pending_.erase(0, match.length);
    // What is left came with these bytes: its wait starts now.
    pendingSince_ = now;
  }
}

void KeyDecoder::giveUpPending() {
  std::optional<KeyStroke> stroke;
  // ESC alone was the Esc key. ESC with one more byte can only be waiting as "ESC [" or "ESC O",
  // and with nothing following it was Alt with that character. Longer remains and cut-off UTF-8
  // are discarded without a key.
  if (pending_.front() == escapeByte && pending_.size() == 1) {
    stroke = namedKey("Esc");
  } else if (pending_.front() == escapeByte && pending_.size() == 2) {
    stroke = singleByteKey(pending_[1]);
    if (stroke) {
      stroke->alt = true;
    }
  }
  pending_.clear();
  if (stroke) {
    deliverSequence(scan::strokeSequence(*stroke), deliver_);
  }
}

}  // namespace varno::host
