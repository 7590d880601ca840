/*
 * Runs a small state machine for each option on each side and hands back the verb to send, if
 * there is one. request moves a settled option to a waiting state; received either settles it with
 * the peer's answer or treats the verb as the peer's own request. Nothing is sent from here, so
 * the caller must transmit each returned verb, in order, or the two ends will disagree.
 */
#include "host/serial/telnet/option_negotiation.h"

namespace varno::host::telnet {

Negotiation OptionNegotiation::verbFor(Side side, std::uint8_t option, bool enable) {
  if (side == Side::local) {
    return {enable ? Command::will : Command::wont, option};
  }
  return {enable ? Command::doOption : Command::dont, option};
}

OptionNegotiation::OptionState& OptionNegotiation::stateOf(Side side, std::uint8_t option) {
  // The tables have 256 entries, one for each value of the option byte, so the index cannot run
  // out of range.
  return side == Side::local ? local_[option] : remote_[option];
}

const OptionNegotiation::OptionState& OptionNegotiation::stateOf(Side side,
                                                                 std::uint8_t option) const {
  return side == Side::local ? local_[option] : remote_[option];
}

bool OptionNegotiation::allowed(Side side, std::uint8_t option) const {
  return side == Side::local ? policy_.local[option] : policy_.remote[option];
}

bool OptionNegotiation::enabled(Side side, std::uint8_t option) const {
  return stateOf(side, option).state == State::yes;
}

bool OptionNegotiation::pending(Side side, std::uint8_t option) const {
  const State state = stateOf(side, option).state;
  return state == State::wantNo || state == State::wantYes;
}

std::optional<Negotiation> OptionNegotiation::request(Side side, std::uint8_t option, bool enable) {
  OptionState& s = stateOf(side, option);
  const State settled = enable ? State::yes : State::no;
  const State wanted = enable ? State::wantYes : State::wantNo;
  const State against = enable ? State::wantNo : State::wantYes;
  if (s.state == settled || s.state == wanted) {
    s.opposite = false;  // already there or on the way; a queued change of mind is dropped
    return std::nullopt;
  }
  // Suppose we asked to enable and now want it disabled: the state stays wantYes with `opposite`
  // set, and nothing is sent. If the peer then agrees, received moves to wantNo and returns the
  // disabling verb.
  if (s.state == against) {
    s.opposite = true;  // asked for again once the current negotiation ends
    return std::nullopt;
  }
  // From here the peer's next verb for this option counts as an answer, not as a new request.
  s.state = wanted;
  return verbFor(side, option, enable);
}

std::optional<Negotiation> OptionNegotiation::received(const Negotiation& negotiation) {
  const Command verb = negotiation.verb;
  const std::uint8_t option = negotiation.option;
  // The peer's WILL and WONT concern its side; its DO and DONT concern ours.
  const Side side = verb == Command::will || verb == Command::wont ? Side::remote : Side::local;
  const bool positive = verb == Command::will || verb == Command::doOption;
  OptionState& s = stateOf(side, option);
  if (positive) {
    switch (s.state) {
      case State::no:
        // The policy is consulted here alone, for requests that the peer begins; our own requests
        // are not checked against it. A refusal leaves the state at no.
        if (allowed(side, option)) {
          s.state = State::yes;
          return verbFor(side, option, true);
        }
        return verbFor(side, option, false);
      case State::yes:
        // Already in effect: an answer could set off an endless exchange.
        return std::nullopt;
      case State::wantNo:
        // Our refusal was answered by an offer: take it as agreed if we changed our mind.
        s.state = s.opposite ? State::yes : State::no;
        s.opposite = false;
        return std::nullopt;
      case State::wantYes:
        // The peer agreed to something we no longer want, so the queued request starts its own
        // negotiation.
        if (s.opposite) {
          s.state = State::wantNo;
          s.opposite = false;
          return verbFor(side, option, false);
        }
        s.state = State::yes;
        return std::nullopt;
    }
    return std::nullopt;
  }
  switch (s.state) {
    case State::no:
      return std::nullopt;
    case State::yes:
      // Turning an option off is agreed to whatever the policy says, and acknowledged once.
      s.state = State::no;
      return verbFor(side, option, false);
    case State::wantNo:
      // The option is now off as first asked, but we have since wanted it on, so we ask again.
      if (s.opposite) {
        s.state = State::wantYes;
        s.opposite = false;
        return verbFor(side, option, true);
      }
      s.state = State::no;
      return std::nullopt;
    case State::wantYes:
      // The peer refused. A queued wish to disable is thereby met, so it is cleared with nothing
      // to send.
      s.state = State::no;
      s.opposite = false;
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace varno::host::telnet
