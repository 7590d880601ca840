#pragma once
// What `varno --help` prints, and the one place its tables live: the switches, the keys, the
// environment settings and the exit statuses; the ports' setting is made from the port table
// and the backend registry (host/serial/backend_registry.h). The README's tables say the same
// (a test holds them together); texts may quote names in `backticks`, which the help leaves out.

#include <span>
#include <string>
#include <string_view>

namespace varno::host {

struct UsageEntry {
  std::string_view name;
  std::string_view meaning;
};

std::span<const UsageEntry> switchTable();
std::span<const UsageEntry> keyTable();
std::span<const UsageEntry> environmentTable();
std::span<const UsageEntry> exitStatusTable();

// A table as the help shows it: a blank line, "TITLE:", a row per entry, filled to 79 columns.
std::string usageTable(std::string_view title, std::span<const UsageEntry> table);
// The whole help text, ending in a line end.
std::string usageText();
// "varno VERSION", ending in a line end.
std::string versionText();

}  // namespace varno::host
