// The README's tables of switches, keys, settings and exit statuses say what `varno --help`
// says, and its table of varno-modem's options what `varno-modem --help` says: every entry of
// the help's tables is a row of the README, word for word.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host/run/modem_usage.h"
#include "host/run/usage.h"

namespace varno::test {
namespace {

std::string readme() {
  std::ifstream in(std::string(VARNO_SOURCE_DIR) + "/README.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "VARNO_COM1, VARNO_COM2" as the README writes it: "`VARNO_COM1`, `VARNO_COM2`".
std::string quotedNames(std::string_view names) {
  std::string out = "`";
  for (const char c : names) {
    out += c == ',' ? std::string("`,") : std::string(1, c);
    if (c == ' ' && out.ends_with(", ")) {
      out += '`';
    }
  }
  return out + "`";
}

TEST(ReadmeTables, SayWhatTheHelpSays) {
  const std::string text = readme();
  ASSERT_FALSE(text.empty());
  for (const auto& table : {host::switchTable(), host::keyTable(), host::environmentTable(),
                            host::exitStatusTable(), host::modem_usage::programHelp().options}) {
    for (const host::UsageEntry& entry : table) {
      const std::string row =
          "| " + quotedNames(entry.name) + " | " + std::string(entry.meaning) + " |\n";
      EXPECT_NE(text.find(row), std::string::npos) << "README.md lacks the row\n" << row;
    }
  }
}

}  // namespace
}  // namespace varno::test
