/*
 * Builds the report's JSON from a finished run and writes it as indented text ending in a newline.
 * reportJson sets the common members through one helper per section, then lets each extension add
 * its own to the same object; writeReport hands the result to appendJson. Members appear in the
 * order they are set, so reordering the assignments changes the output.
 */
#include "runner/report.h"

#include <string_view>

#include "platform/hw/cp437.h"
#include "runner/json_names.h"
#include "runner/json_writer.h"

namespace varno::runner {

namespace {

namespace member = reportMember;

constexpr int reportIndent = 2;

// Two upper-case hexadecimal digits per byte.
std::string hexDigits(std::string_view bytes) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // The unsigned byte keeps the shift from giving a negative index: 0x9C gives "9C".
    const auto byte = static_cast<std::uint8_t>(c);
    hex += digits[byte >> 4];
    hex += digits[byte & 0x0F];
  }
  return hex;
}

Json cursorJson(const CursorReport& cursor) {
  Json json = Json::object();
  json[member::cursorRow] = cursor.row;
  json[member::cursorColumn] = cursor.column;
  json[member::cursorVisible] = cursor.visible;
  return json;
}

Json screenJson(const ScreenReport& screen) {
  Json rows = Json::array();
  for (const std::string& characters : screen.characters) {
    // Screen text is converted to the characters CP437 shows, while stdout below keeps its byte
    // values as code points.
    rows.push_back(cp437ToUtf8(characters));
  }
  Json attributes = Json::array();
  for (const std::string& row : screen.attributes) {
    attributes.push_back(hexDigits(row));
  }
  Json json = Json::object();
  json[member::screenRows] = std::move(rows);
  json[member::screenAttributes] = std::move(attributes);
  json[member::cursor] = cursorJson(screen.cursor);
  return json;
}

Json endJson(const EndReport& end) {
  Json json = Json::object();
  json[member::vectorsRestored] = end.vectorsRestored();
  json[member::vectorsChanged] = end.vectorsChanged;
  json[member::breakChecking] = end.breakChecking;
  json[member::videoMode] = end.videoMode;
  return json;
}

}  // namespace

Json reportJson(const Report& report, RunnerExtensions extensions) {
  Json json = Json::object();
  // A run without an exit status still has the member, as null.
  json[member::exitStatus] = report.exitStatus ? Json(*report.exitStatus) : Json(nullptr);
  json[member::elapsed] = report.elapsed / 1_ms;
  json[member::stopped] = report.stopped;
  json[member::screen] = screenJson(report.screen);
  json[member::stdoutBytes] = bytesToCodePoints(report.stdoutBytes);
  json[member::end] = endJson(report.end);
  // Runs last, so an extension that reuses a name from above replaces that value in place.
  for (const RunnerExtension* extension : extensions) {
    extension->write(report, json);
  }
  return json;
}

std::string writeReport(const Report& report, RunnerExtensions extensions) {
  std::string text;
  appendJson(text, reportJson(report, extensions), reportIndent);
  text += '\n';
  return text;
}

}  // namespace varno::runner
