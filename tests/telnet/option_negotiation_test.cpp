/*
 * Plays scripted exchanges against one end of a telnet option negotiation and checks each reply
 * and the state in which both sides end. A step is either a request of our own or a verb from the
 * peer, and it names what must go out in return. State carries over from step to step, so the
 * order within a case matters, while each case starts with a new negotiation that allows binary on
 * both sides. The last test allows no option at all.
 */
#include "host/serial/telnet/option_negotiation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varno::host::telnet {
namespace {

constexpr std::uint8_t binary = static_cast<std::uint8_t>(Option::binary);
constexpr std::uint8_t echo = static_cast<std::uint8_t>(Option::echo);

// One step: we ask (side, enable) or the peer sends a verb; then what goes out, if anything.
struct Step {
  enum class Kind { ask, peer } kind;
  // Only an ask reads the side and enable, and only a peer step reads the verb; the option serves
  // both.
  Side side = Side::remote;
  bool enable = true;
  Command verb = Command::will;
  std::uint8_t option = binary;
  // Empty means that nothing may go out, which is checked as strictly as a reply.
  std::optional<Negotiation> sent;
};

// A request about the remote side goes out as DO or DONT, one about the local side as WILL or
// WONT. Passing {} for `sent` expects silence; otherwise the reply is expected to carry the option
// asked about.
Step ask(Side side, bool enable, std::optional<Command> sent, std::uint8_t option = binary) {
  return {Step::Kind::ask, side,   enable,
          Command::will,   option, sent ? std::optional(Negotiation{*sent, option}) : std::nullopt};
}
Step peer(Command verb, std::optional<Command> sent, std::uint8_t option = binary) {
  return {Step::Kind::peer,
          Side::remote,
          true,
          verb,
          option,
          sent ? std::optional(Negotiation{*sent, option}) : std::nullopt};
}

struct Case {
  std::string name;
  std::vector<Step> steps;
  bool localEnabled;
  bool remoteEnabled;
};

class Negotiations : public ::testing::TestWithParam<Case> {};

TEST_P(Negotiations, AnswerOnceAndEndInTheAgreedState) {
  // Without both permissions the peer's offers and requests would be refused, and the cases that
  // expect agreement would fail.
  OptionNegotiation::Policy policy;
  policy.local[binary] = true;
  policy.remote[binary] = true;
  OptionNegotiation options(policy);
  int index = 0;
  for (const Step& step : GetParam().steps) {
    const auto sent = step.kind == Step::Kind::ask
                          ? options.request(step.side, step.option, step.enable)
                          : options.received({step.verb, step.option});
    // A mismatch does not stop the script, so later steps still run; the index counts from 0.
    EXPECT_EQ(sent, step.sent) << "step " << index;
    ++index;
  }
  EXPECT_EQ(options.enabled(Side::local, binary), GetParam().localEnabled);
  EXPECT_EQ(options.enabled(Side::remote, binary), GetParam().remoteEnabled);
  // Every script must run until no request awaits an answer, or the enabled states above would not
  // be final.
  EXPECT_FALSE(options.pending(Side::local, binary));
  EXPECT_FALSE(options.pending(Side::remote, binary));
}

using C = Command;
// In ChangeOfMindQueuedThenSent the first ask sends DO, and the second is held back because DO is
// unanswered. The peer's WILL then draws DONT, and its WONT ends the exchange with the option off.
// In RefusalAnsweredByOffer a WILL arrives while DONT is out: it counts as the answer, so it gets
// no DO, although the same verb gets one when nothing is pending.
const Case cases[] = {
    {"PeerOfferIsAcceptedOnce", {peer(C::will, C::doOption), peer(C::will, {})}, false, true},
    {"PeerRequestIsAcceptedOnce", {peer(C::doOption, C::will), peer(C::doOption, {})}, true, false},
    {"OurRequestAgreedIsNotAnswered",
     {ask(Side::remote, true, C::doOption), peer(C::will, {})},
     false,
     true},
    {"OurOfferAgreed", {ask(Side::local, true, C::will), peer(C::doOption, {})}, true, false},
    {"OurRequestRefused", {ask(Side::remote, true, C::doOption), peer(C::wont, {})}, false, false},
    {"AskingTwiceSendsOnce",
     {ask(Side::remote, true, C::doOption), ask(Side::remote, true, {}), peer(C::will, {})},
     false,
     true},
    {"EnabledOptionWithdrawnByPeerIsAcknowledged",
     {peer(C::will, C::doOption), peer(C::wont, C::dont), peer(C::wont, {})},
     false,
     false},
    {"OurWithdrawalConfirmed",
     {peer(C::doOption, C::will), ask(Side::local, false, C::wont), peer(C::dont, {})},
     false,
     false},
    // A change of mind while a request is out waits for its answer, then is sent.
    {"ChangeOfMindQueuedThenSent",
     {ask(Side::remote, true, C::doOption), ask(Side::remote, false, {}), peer(C::will, C::dont),
      peer(C::wont, {})},
     false,
     false},
    {"ChangeOfMindCancelledBeforeTheAnswer",
     {ask(Side::remote, true, C::doOption), ask(Side::remote, false, {}),
      ask(Side::remote, true, {}), peer(C::will, {})},
     false,
     true},
    {"QueuedReEnableSentAfterTheRefusal",
     {peer(C::will, C::doOption), ask(Side::remote, false, C::dont), ask(Side::remote, true, {}),
      peer(C::wont, C::doOption), peer(C::will, {})},
     false,
     true},
    // Answers that break the rules end in a settled state rather than a loop.
    {"RefusalAnsweredByOffer",
     {peer(C::will, C::doOption), ask(Side::remote, false, C::dont), peer(C::will, {})},
     false,
     false},
};

INSTANTIATE_TEST_SUITE_P(Table, Negotiations, ::testing::ValuesIn(cases),
                         [](const auto& test) { return test.param.name; });

TEST(OptionNegotiation, OptionsOutsideThePolicyAreRefusedAndStayOff) {
  // An empty policy permits nothing on either side.
  OptionNegotiation options({});
  EXPECT_EQ(options.received({Command::will, echo}), (Negotiation{Command::dont, echo}));
  EXPECT_EQ(options.received({Command::doOption, echo}), (Negotiation{Command::wont, echo}));
  EXPECT_FALSE(options.enabled(Side::remote, echo));
  EXPECT_FALSE(options.enabled(Side::local, echo));
  // Refusals of what was never on need no answer, or the two ends would loop.
  EXPECT_EQ(options.received({Command::wont, echo}), std::nullopt);
  EXPECT_EQ(options.received({Command::dont, echo}), std::nullopt);
}

}  // namespace
}  // namespace varno::host::telnet
