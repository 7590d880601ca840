#pragma once
// A terminal emulator (libvterm) for tests: bytes in, the screen out as text rows, per-cell
// colours and attributes, and the cursor. Rows and columns count from 1, as on the PC screen.

#include <functional>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace varno::test {

struct CellView {
  std::string text;     // the glyph in UTF-8; a blank for an empty cell
  int foreground = -1;  // palette index 0-15, -1 for the terminal's default, -2 for RGB
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

struct CursorView {
  int row = 1;
  int column = 1;
  bool visible = true;
  bool operator==(const CursorView&) const = default;
};

class EmulatedTerminal {
 public:
  EmulatedTerminal(int rows, int columns);
  ~EmulatedTerminal();
  EmulatedTerminal(const EmulatedTerminal&) = delete;
  EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

  void feed(std::string_view bytes);
  // What the terminal answers to queries in the bytes fed (device status and the like).
  void onReply(std::function<void(std::string_view)> reply) { reply_ = std::move(reply); }

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // The row's glyphs in UTF-8, trailing blanks left off.
  std::string row(int row) const;
  CellView cell(int row, int column) const;
  CursorView cursor() const;

 private:
  static int setTerminalProperty(int property, void* value, void* self);
  static void sendReply(const char* bytes, std::size_t length, void* self);

  int rows_;
  int columns_;
  VTerm* terminal_;
  VTermScreen* screen_;
  bool cursorVisible_ = true;
  std::function<void(std::string_view)> reply_;
};

// Code points in UTF-8.
std::string utf8(std::u32string_view codePoints);

}  // namespace varno::test
