#pragma once
// Telnet option negotiation without loops (RFC 1143, the "Q method"). Each option has two
// states: ours (what we WILL do, asked for by the peer's DO) and the peer's (what it WILL do,
// asked for by our DO). Each is NO, YES, WANTNO or WANTYES, with one queued opposite request,
// so a request is never answered twice, an answer is never taken for a request, and a change of
// mind during a negotiation waits for its end.
//
// request   asks for an option on one side to be enabled or disabled; may give a verb to send
// received  takes the peer's WILL, WONT, DO or DONT; may give the answer to send
// enabled   whether the option is in effect on that side
// pending   whether a request of ours on that side still waits for its answer

#include <array>
#include <cstdint>
#include <optional>

#include "host/serial/telnet/telnet_protocol.h"

namespace varno::host::telnet {

enum class Side : std::uint8_t { local, remote };

class OptionNegotiation {
 public:
  // Options the peer may enable on each side; any other request is refused.
  struct Policy {
    std::array<bool, 256> local{};
    std::array<bool, 256> remote{};
  };

  explicit OptionNegotiation(const Policy& policy) : policy_(policy) {}

  std::optional<Negotiation> request(Side side, std::uint8_t option, bool enable);
  std::optional<Negotiation> received(const Negotiation& negotiation);
  bool enabled(Side side, std::uint8_t option) const;
  bool pending(Side side, std::uint8_t option) const;

 private:
  enum class State : std::uint8_t { no, yes, wantNo, wantYes };
  struct OptionState {
    State state = State::no;
    bool opposite = false;  // a request for the other way waits for the current one's end
  };
  // The verb that asks for `enable` on `side`, and so answers a request there.
  static Negotiation verbFor(Side side, std::uint8_t option, bool enable);
  OptionState& stateOf(Side side, std::uint8_t option);
  const OptionState& stateOf(Side side, std::uint8_t option) const;
  bool allowed(Side side, std::uint8_t option) const;

  Policy policy_;
  std::array<OptionState, 256> local_{};
  std::array<OptionState, 256> remote_{};
};

}  // namespace varno::host::telnet
