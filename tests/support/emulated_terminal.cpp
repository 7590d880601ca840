/*
 * Wraps one libvterm terminal and its screen layer. Bytes given to feed change the screen inside
 * libvterm, and cell, row and cursor read it back, turning positions that count from 1 into
 * libvterm's, which count from 0, and back again. Two things come the other way through static
 * callbacks that get the object as their user pointer: cursor visibility, kept in cursorVisible_,
 * and replies to queries, passed to the function set with onReply.
 */
#include "tests/support/emulated_terminal.h"

#include <vterm.h>

#include <stdexcept>

namespace varno::test {

namespace {

// The default check comes first, because a default colour also carries an indexed or RGB value,
// which would otherwise be reported in place of -1.
int colourIndex(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -2;
}

}  // namespace

// The first byte tells the length and each later byte carries six bits. U+2550 falls in the
// three-byte range and becomes E2 95 90: 2 from the top bits, then 0x15 and 0x10, each with 0x80
// added.
std::string utf8(std::u32string_view codePoints) {
  std::string out;
  for (const char32_t c : codePoints) {
    const auto u = static_cast<std::uint32_t>(c);
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (u >> 18));
      out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

EmulatedTerminal::EmulatedTerminal(int rows, int columns)
    : rows_(rows), columns_(columns), terminal_(vterm_new(rows, columns)) {
  if (terminal_ == nullptr) {
    throw std::runtime_error("vterm_new failed");
  }
  vterm_set_utf8(terminal_, 1);
  vterm_output_set_callback(terminal_, &EmulatedTerminal::sendReply, this);
  screen_ = vterm_obtain_screen(terminal_);
  // libvterm keeps the pointer to this table, not a copy, so the table is static and outlives the
  // constructor.
  static const VTermScreenCallbacks callbacks{
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = [](VTermProp property, VTermValue* value,
                        void* self) { return setTerminalProperty(property, value, self); },
      .bell = nullptr,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // The reset follows the callbacks so that the properties it sets are reported to this object.
  vterm_screen_reset(screen_, 1);
}

EmulatedTerminal::~EmulatedTerminal() {
  vterm_free(terminal_);
}

int EmulatedTerminal::setTerminalProperty(int property, void* value, void* self) {
  if (property == VTERM_PROP_CURSORVISIBLE) {
    static_cast<EmulatedTerminal*>(self)->cursorVisible_ = static_cast<VTermValue*>(value)->boolean;
  }
  return 1;
}

void EmulatedTerminal::sendReply(const char* bytes, std::size_t length, void* self) {
  auto& terminal = *static_cast<EmulatedTerminal*>(self);
  // Without a function set by onReply, replies are dropped.
  if (terminal.reply_) {
    terminal.reply_(std::string_view(bytes, length));
  }
}

void EmulatedTerminal::feed(std::string_view bytes) {
  vterm_input_write(terminal_, bytes.data(), bytes.size());
}

CellView EmulatedTerminal::cell(int row, int column) const {
  VTermScreenCell cell{};
  if (row < 1 || row > rows_ || column < 1 || column > columns_ ||
      vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell) == 0) {
    throw std::out_of_range("no such terminal cell");
  }
  CellView view;
  std::u32string glyph;
  // A cell holds a base character and its combining marks, ended by a zero unless the array is
  // full.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    glyph += static_cast<char32_t>(cell.chars[i]);
  }
  view.text = glyph.empty() ? std::string(" ") : utf8(glyph);
  view.foreground = colourIndex(cell.fg, true);
  view.background = colourIndex(cell.bg, false);
  view.bold = cell.attrs.bold != 0;
  view.blink = cell.attrs.blink != 0;
  view.reverse = cell.attrs.reverse != 0;
  return view;
}

std::string EmulatedTerminal::row(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) {
    text += cell(row, column).text;
  }
  // On a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

CursorView EmulatedTerminal::cursor() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
  return CursorView{position.row + 1, position.col + 1, cursorVisible_};
}

}  // namespace varno::test
