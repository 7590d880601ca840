// The PARMRK decoder on any bytes from a tty: what it makes of them, marked again as the
// kernel marks, decodes to the same; and the items a line can bring (data bytes, FF among them,
// bytes with an error, breaks), marked as the kernel marks them, come back unchanged.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/serial/marked_input.h"

namespace {

using varno::fuzz::check;
using Item = varno::host::MarkedInputDecoder::Item;

constexpr std::uint8_t mark = 0xFF;

std::vector<std::uint8_t> marked(const std::vector<Item>& items) {
  std::vector<std::uint8_t> bytes;
  for (const Item& item : items) {
    if (item.lineBreak) {
      bytes.insert(bytes.end(), {mark, 0, 0});
    } else if (item.error) {
      bytes.insert(bytes.end(), {mark, 0, item.byte});
    } else if (item.byte == mark) {
      bytes.insert(bytes.end(), {mark, mark});
    } else {
      bytes.push_back(item.byte);
    }
  }
  return bytes;
}

std::vector<Item> decoded(const std::vector<std::uint8_t>& bytes) {
  varno::host::MarkedInputDecoder decoder;
  std::vector<Item> items;
  for (const std::uint8_t byte : bytes) {
    if (const auto item = decoder.next(byte)) {
      items.push_back(*item);
    }
  }
  return items;
}

// Two bytes an item: its kind (data, error, break) and its byte.
std::vector<Item> itemsFrom(varno::fuzz::FuzzInput& input) {
  std::vector<Item> items;
  while (!input.empty()) {
    const std::uint8_t kind = input.byte() % 3;
    const std::uint8_t byte = input.byte();
    // A 00 with an error is marked as a break is (FF 00 00): the line cannot tell them apart.
    items.push_back(kind == 2 || (kind == 1 && byte == 0) ? Item{.lineBreak = true}
                    : kind == 1                           ? Item{.byte = byte, .error = true}
                                                          : Item{.byte = byte});
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> raw(data, data + size);
  const std::vector<Item> fromRaw = decoded(raw);
  check(fromRaw.size() <= raw.size(), "no more items than bytes");
  check(decoded(marked(fromRaw)) == fromRaw, "what it decodes, marked again, decodes the same");
  varno::fuzz::FuzzInput input(data, size);
  const std::vector<Item> items = itemsFrom(input);
  check(decoded(marked(items)) == items, "what the kernel marks comes back unchanged");
  return 0;
}
