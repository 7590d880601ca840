#pragma once
// The standard handles endpoint: what standard input and output are, and their bytes.
// The simulation gives scenario strings; the host gives file descriptors 0 and 1.

#include <cstdint>
#include <optional>
#include <span>

namespace varno {

class StandardHandles {
 public:
  // What DOS's device information would say about a handle.
  enum class Kind { console, file, otherDevice };

  virtual ~StandardHandles() = default;
  virtual Kind inputKind() const = 0;
  virtual Kind outputKind() const = 0;
  // One byte of redirected standard input, waiting as the source makes it wait; none at its end.
  virtual std::optional<std::uint8_t> readInput() = 0;
  // Whether readInput would return at once, with a byte or the end. A file always would; a
  // pipe or FIFO that its writer keeps open but empty would not.
  virtual bool inputReady() { return true; }
  // Bytes for redirected standard output.
  virtual void writeOutput(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace varno
