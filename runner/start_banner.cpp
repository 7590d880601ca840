/*
 * Adds the two banner lines to what a case already expects, on the screen or ahead of its
 * redirected output, as `start_banner` chooses.
 */
#include "runner/start_banner.h"

#include <string>
#include <string_view>

namespace varno::runner {

namespace {

// Code page 437: E1h is the sharp s that ends the version.
constexpr std::string_view title =
    "VARNO - FAST and (optionally) QUIET! Modem off-hook utility. Version 0.95\xE1";
constexpr int titleRow = 2;
constexpr int green = 0x02;

// Entry i of c.screen must come from element i of the listed rows, so the check runs before the
// insertion shifts the indices. The "screen" member is required here, even if it lists nothing.
void onScreen(const ScenarioValue& expect, EndToEndCase& c) {
  const std::vector<ScenarioValue> listed = expect.requiredMember("screen").elements();
  for (std::size_t i = 0; i < c.screen.size(); ++i) {
    if (c.screen[i].row == titleRow || c.screen[i].row == titleRow + 1) {
      listed[i].fail(R"(a row of the start banner ("start_banner": "none" lists it))");
    }
  }
  c.screen.insert(c.screen.begin(),
                  {ExpectedLine{.row = titleRow, .text = std::string(title), .colour = green},
                   ExpectedLine{.row = titleRow + 1, .text = std::nullopt, .colour = green}});
}

}  // namespace

// Call this once, after `c` is filled: a second call would add the banner again. A missing member
// means "screen", so `where` is set whenever the last branch reports a bad word.
void expectStartBanner(const ScenarioValue& expect, EndToEndCase& c) {
  const std::optional<ScenarioValue> where = expect.member("start_banner");
  const std::string place = where ? where->text() : "screen";
  if (place == "screen") {
    onScreen(expect, c);
  } else if (place == "stdout") {
    c.stdoutBytes = std::string(title) + "\r\n" + lineTextMark + "\r\n" + c.stdoutBytes;
  } else if (place != "none") {
    where->fail(R"(expected "screen", "stdout" or "none")");
  }
}

}  // namespace varno::runner
