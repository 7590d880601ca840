/*
 * Feeds the decoder one byte at a time and checks that it tells plain data, a doubled 0xFF, a
 * break and a byte in error apart.
 */
#include "host/serial/marked_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varno::host {
namespace {

TEST(MarkedInputDecoder, TellsDataFromMarkedErrorsAndBreaks) {
  using Item = MarkedInputDecoder::Item;
  // The length of 9 keeps the embedded zeros: A, FF FF, FF 00 00, FF 00 Q.
  const std::string input("A\xFF\xFF\xFF\x00\x00\xFF\x00Q", 9);
  const std::vector<Item> expected{Item{.byte = 'A'}, Item{.byte = 0xFF}, Item{.lineBreak = true},
                                   Item{.byte = 'Q', .error = true}};
  MarkedInputDecoder decoder;
  std::vector<Item> items;
  for (const char c : input) {
    if (const auto item = decoder.next(static_cast<std::uint8_t>(c))) {
      items.push_back(*item);
    }
  }
  EXPECT_EQ(items, expected);
}

}  // namespace
}  // namespace varno::host
