/*
 * Keeps the adapter's registers and works out the rest on request. Port writes just store CRTC and
 * colour select values; screen() combines them with the mode details in the BIOS data area to
 * describe the visible page, and statusAt() turns a time into a raster position. The constructor
 * maps either the mono or the colour ports, so the port handlers treat both sets alike without
 * checking the adapter.
 */
#include "platform/hw/video.h"

#include <algorithm>

#include "platform/bios/data_area.h"

namespace varno {

namespace {

// Raster timing of one adapter in its text modes.
struct RasterTiming {
  Nanoseconds lineNs;
  Nanoseconds visibleNs;  // first part of a line, before horizontal blanking
  std::uint32_t linesPerFrame;
  std::uint32_t visibleLines;
  std::uint32_t syncStartLine;
  std::uint32_t syncLines;
};

// CGA: 15.7 kHz lines, 80 of 114 character times shown, 200 of 262 lines; the 6845's
// vertical sync lasts 16 lines.
constexpr RasterTiming cgaTiming{63'694, 44'697, 262, 200, 224, 16};
// MDA: 18.43 kHz lines, 80 of 97 character times, 350 of 370 lines.
constexpr RasterTiming mdaTiming{54'253, 44'745, 370, 350, 354, 16};
// EGA in its 350-line modes: 21.85 kHz.
constexpr RasterTiming egaTiming{45'766, 40'232, 366, 350, 350, 2};
// VGA in its 400-line text modes: 31.47 kHz, 640 of 800 pixel times, 400 of 449 lines.
constexpr RasterTiming vgaTiming{31'778, 25'422, 449, 400, 412, 2};

const RasterTiming& timingOf(VideoAdapter adapter) {
  switch (adapter) {
    case VideoAdapter::mda:
      return mdaTiming;
    case VideoAdapter::cga:
      return cgaTiming;
    case VideoAdapter::ega:
      return egaTiming;
    case VideoAdapter::vga:
      break;
  }
  return vgaTiming;
}

// The largest text page the modelled modes have: 80 columns, 50 rows.
constexpr int widestColumns = 80;
constexpr int mostRows = 50;
constexpr int defaultRows = 25;

}  // namespace

Video::Video(IoBus& bus, const Memory& memory, const ClockEndpoint& clock, VideoAdapter adapter)
    : memory_(memory), clock_(clock), adapter_(adapter) {
  if (isMonochrome()) {
    bus.map(monoCrtcIndex, monoCrtcData, *this);
    bus.map(monoStatus, monoStatus, *this);
    return;
  }
  bus.map(colourCrtcIndex, colourCrtcData, *this);
  // On EGA and VGA this port stays unmapped here, so bus writes to it leave border() at 0.
  if (adapter_ == VideoAdapter::cga) {
    bus.map(colourSelect, colourSelect, *this);
  }
  bus.map(colourStatus, colourStatus, *this);
}

std::uint32_t Video::bufferBase() const {
  return isMonochrome() ? bda::monoTextBuffer : bda::colourTextBuffer;
}

std::uint32_t Video::bufferSize() const {
  return isMonochrome() ? 0x1000 : 0x8000;
}

// `high` must be at most 30, as the low half is taken from the next register without wrapping.
// Registers 0x01 and 0x40 give 0x0140, cell 320.
std::uint16_t Video::crtcWord(std::uint8_t high) const {
  return static_cast<std::uint16_t>((crtc_[high] << 8) | crtc_[high + 1]);
}

TextScreen Video::screen() const {
  const Memory& memory = memory_;
  TextScreen view;
  // The lower bound of 1 also keeps the cursor's division by the column count from dividing by
  // zero.
  view.columns = std::clamp<int>(memory.readWord(bda::videoColumns), 1, widestColumns);
  const bool rowsInDataArea = adapter_ == VideoAdapter::ega || adapter_ == VideoAdapter::vga;
  const int rowsMinusOne = memory.readByte(bda::videoRowsMinusOne);
  // A stored 49 gives 50 rows; 0 falls back to 25.
  view.rows =
      rowsInDataArea && rowsMinusOne > 0 ? std::min(rowsMinusOne + 1, mostRows) : defaultRows;
  // The CRTC addresses the buffer in cells (words).
  const std::uint32_t cellsInBuffer = bufferSize() / 2;
  const std::uint32_t startCell = crtcWord(crtc::startAddressHigh) % cellsInBuffer;
  view.cells = memory.at(bufferBase() + startCell * 2);

  const std::uint32_t cursorCell = crtcWord(crtc::cursorAddressHigh) % cellsInBuffer;
  // Distance from the page start, wrapping at the buffer end: with 2048 cells, start 2000 and
  // cursor 10 give 58.
  const std::uint32_t offset = (cursorCell + cellsInBuffer - startCell) % cellsInBuffer;
  const std::uint8_t start = crtc_[crtc::cursorStart];
  const std::uint8_t end = crtc_[crtc::cursorEnd];
  const bool onPage = offset < static_cast<std::uint32_t>(view.columns * view.rows);
  // Off the page, row and column stay 0, so moving a cursor there leaves views equal.
  if (onPage) {
    view.cursorRow = static_cast<int>(offset) / view.columns;
    view.cursorColumn = static_cast<int>(offset) % view.columns;
  }
  // A start scan line below the end line on screen, such as 14 to 7, also hides the cursor.
  view.cursorVisible = onPage && !(start & crtc::cursorOff) && (start & 0x1F) <= (end & 0x1F);
  view.displayWrites = memory.displayWrites();
  return view;
}

std::uint8_t Video::statusAt(Nanoseconds at) const {
  const RasterTiming& timing = timingOf(adapter_);
  const Nanoseconds intoLine = at % timing.lineNs;
  const auto line = static_cast<std::uint32_t>((at / timing.lineNs) % timing.linesPerFrame);
  std::uint8_t status = 0;
  if (intoLine >= timing.visibleNs || line >= timing.visibleLines) {
    status |= videoStatus::displayDisabled;
  }
  if (line >= timing.syncStartLine && line < timing.syncStartLine + timing.syncLines) {
    status |= videoStatus::verticalRetrace;
  }
  return status;
}

std::uint8_t Video::readPort(std::uint16_t port) {
  return peekPort(port);
}

void Video::writePort(std::uint16_t port, std::uint8_t value) {
  if (port == colourCrtcIndex || port == monoCrtcIndex) {
    // Wrapping to the 32 registers keeps later data accesses within the array.
    crtcIndex_ = static_cast<std::uint8_t>(value % crtc_.size());
  } else if (port == colourCrtcData || port == monoCrtcData) {
    crtc_[crtcIndex_] = value;
  } else if (port == colourSelect) {
    colourSelect_ = value & 0x3F;
  }
}

std::uint8_t Video::peekPort(std::uint16_t port) const {
  if (port == colourCrtcIndex || port == monoCrtcIndex) {
    return crtcIndex_;
  }
  if (port == colourCrtcData || port == monoCrtcData) {
    return crtc_[crtcIndex_];
  }
  if (port == colourStatus || port == monoStatus) {
    return statusAt(clock_.now());
  }
  // Colour select lands here too: its value cannot be read back.
  return 0xFF;
}

}  // namespace varno
