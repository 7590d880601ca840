#pragma once
// A modelled PC with the services started, and ways to look at its screen (rows and columns
// from 1, as the console counts them).

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/bios/data_area.h"
#include "tests/support/machine.h"
#include "tests/support/trapped_error.h"

namespace varno::testing {

class ConsoleMachine : public TestMachine {
 public:
  explicit ConsoleMachine(const MachineSetup& setup = {}) : TestMachine(setup) { start(); }

  TextScreen screen() const { return pc.video.screen(); }
  std::uint8_t character(int row, int column) const { return cell(row, column)[0]; }
  std::uint8_t attribute(int row, int column) const { return cell(row, column)[1]; }
  // The characters of a row, trailing blanks left off.
  std::string rowText(int row) const {
    std::string text;
    for (int column = 1; column <= screen().columns; ++column) {
      text.push_back(static_cast<char>(character(row, column)));
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  bool rowBlankIn(int row, std::uint8_t attributeByte) const {
    for (int column = 1; column <= screen().columns; ++column) {
      if (character(row, column) != ' ' || attribute(row, column) != attributeByte) {
        return false;
      }
    }
    return true;
  }
  // Puts text straight into the buffer, as a previous program would have left it.
  void fillScreen(char character, std::uint8_t attributeByte) {
    fill(pc, character, attributeByte);
  }
  static void fill(Pc& machine, char character, std::uint8_t attributeByte) {
    std::uint8_t* cells = machine.memory.at(machine.video.bufferBase());
    const TextScreen view = machine.video.screen();
    for (int i = 0; i < view.columns * view.rows; ++i) {
      cells[2 * i] = static_cast<std::uint8_t>(character);
      cells[2 * i + 1] = attributeByte;
    }
  }
  // Runs `action`; the run-time error it raises, if any, caught by a trap.
  std::optional<std::uint16_t> errorFrom(const std::function<void()>& action) {
    return trappedError(services, action);
  }
  std::pair<int, int> cursor() const {
    return {services.console.cursorRow, services.console.cursorColumn};
  }

 private:
  const std::uint8_t* cell(int row, int column) const {
    const TextScreen view = screen();
    return view.cells + 2 * ((row - 1) * view.columns + (column - 1));
  }
};

}  // namespace varno::testing
