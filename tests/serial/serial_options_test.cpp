/*
 * Runs parseSerialOptions over two tables of option texts: texts it must turn into a SerialOptions
 * value and texts it must refuse by returning an empty optional. An accepted row carries a
 * function that edits a default-built SerialOptions, and whole structs are compared, so a field
 * changed without cause fails just like a field that was missed. The rows also pin down rules that
 * join fields: stop bits depend on speed and data bits, RS affects the CS time-out, and DS and CD
 * affect the open time-out.
 */
#include "services/serial/serial_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace varno {
namespace {

// Starts from the defaults and sets the four line fields by hand, so the rows built on it still
// depend on the default time-outs, ring sizes and "given" flags.
SerialOptions utilityOptions() {
  SerialOptions options;
  options.speed = 2400;
  options.parity = 'N';
  options.dataBits = 8;
  options.stopBits = StopBits::one;
  return options;
}

struct Accepted {
  const char* text;
  std::function<void(SerialOptions&)> expect;  // changes from the defaults
};

class ParseSerialOptionsAccepts : public ::testing::TestWithParam<Accepted> {};

// The ASSERT has to come before the comparison, because dereferencing an empty optional is
// undefined. The text is printed on failure since the generated test names carry just an index.
TEST_P(ParseSerialOptionsAccepts, GivesTheFieldsTheTextSays) {
  SerialOptions expected;
  GetParam().expect(expected);
  const auto parsed = parseSerialOptions(GetParam().text);
  ASSERT_TRUE(parsed.has_value()) << GetParam().text;
  EXPECT_EQ(*parsed, expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseSerialOptionsAccepts,
    ::testing::Values(
        // The utility's own text: 2400 8N1, CS 1000, DS 1000, CD 0, OP 10 x 1000, default rings.
        Accepted{"2400,N,8,1", [](SerialOptions& o) { o = utilityOptions(); }},
        Accepted{"2400,N,8,1,", [](SerialOptions& o) { o = utilityOptions(); }},
        Accepted{"", [](SerialOptions&) {}},
        Accepted{"2400", [](SerialOptions& o) { o.speed = 2400; }},
        Accepted{"110",
                 [](SerialOptions& o) {
                   o.speed = 110;
                   // Without a stop field the speed decides: 110 gets two stop bits, while the 111
                   // row below keeps the default.
                   o.stopBits = StopBits::two;
                 }},
        Accepted{"110,N,5",
                 [](SerialOptions& o) {
                   o.speed = 110;
                   o.parity = 'N';
                   o.dataBits = 5;
                   // Five data bits turn the implied stop length into one and a half, and this
                   // wins over the two stop bits that 110 would otherwise bring.
                   o.stopBits = StopBits::oneAndHalf;
                 }},
        Accepted{"111", [](SerialOptions& o) { o.speed = 111; }},
        Accepted{"300,O,7,1.5",
                 [](SerialOptions& o) {
                   // Speed and data bits are not set here because 300 and 7 are already the
                   // defaults.
                   o.parity = 'O';
                   o.stopBits = StopBits::oneAndHalf;
                 }},
        Accepted{"1200,s,6,2",
                 [](SerialOptions& o) {
                   o.speed = 1200;
                   o.parity = 'S';
                   o.dataBits = 6;
                   o.stopBits = StopBits::two;
                 }},
        // Blanks and tabs go everywhere, inside numbers too; letters fold to upper case.
        Accepted{" 24 00 ,\tn , 8, 1 ", [](SerialOptions& o) { o = utilityOptions(); }},
        // Empty fields take their defaults.
        Accepted{",,,", [](SerialOptions&) {}},
        // An unsupported speed is the open's business, not the parser's.
        Accepted{"65535", [](SerialOptions& o) { o.speed = 65535; }},
        Accepted{"2400,N,8,1,RS",
                 [](SerialOptions& o) {
                   o = utilityOptions();
                   o.rtsOff = true;
                   // RS alone drops the CS wait to 0 but leaves csGiven false, which tells this
                   // implied zero from a written one.
                   o.csTimeout = 0;
                 }},
        Accepted{"2400,N,8,1,CS500,RS",
                 [](SerialOptions& o) {
                   o = utilityOptions();
                   o.rtsOff = true;
                   o.csTimeout = 500;
                   o.csGiven = true;
                 }},
        Accepted{"2400,N,8,1,RS,CS500",
                 [](SerialOptions& o) {
                   o = utilityOptions();
                   o.rtsOff = true;
                   // Same result as the row before with the options swapped: a written CS value
                   // holds whether RS comes earlier or later.
                   o.csTimeout = 500;
                   o.csGiven = true;
                 }},
        Accepted{",,,,CS",
                 [](SerialOptions& o) {
                   // A bare CS means 0, not the default time-out, and it still counts as written.
                   o.csTimeout = 0;
                   o.csGiven = true;
                 }},
        // DS and CD steer the open time-out unless OP was written.
        Accepted{",,,,DS",
                 [](SerialOptions& o) {
                   o.dsTimeout = 0;
                   // The open time-out is ten times the larger of DS and CD; with DS at 0 and CD
                   // at its default 0 that gives 0.
                   o.openTimeout = 0;
                 }},
        Accepted{",,,,DS2000,CD3000",
                 [](SerialOptions& o) {
                   o.dsTimeout = 2000;
                   o.cdTimeout = 3000;
                   // The larger value counts, not the sum: 10 x 3000, where adding 2000 and 3000
                   // would give 50000.
                   o.openTimeout = 30000;
                 }},
        Accepted{",,,,CD7000",
                 [](SerialOptions& o) {
                   o.cdTimeout = 7000;
                   // Ten times 7000 is 70000, which does not fit in 16 bits, so the result stops
                   // at 65535 instead of wrapping to 4464.
                   o.openTimeout = 65535;
                 }},
        Accepted{",,,,OP",
                 [](SerialOptions& o) {
                   // A bare OP means 10000 rather than 0, unlike bare CS and DS.
                   o.openTimeout = 10000;
                   o.openGiven = true;
                 }},
        Accepted{",,,,CD7000,OP20",
                 [](SerialOptions& o) {
                   o.cdTimeout = 7000;
                   // A written OP replaces the value derived from CD, even one as small as 20.
                   o.openTimeout = 20;
                   o.openGiven = true;
                 }},
        Accepted{",,,,RB2048,TB64",
                 [](SerialOptions& o) {
                   o.receiveSize = 2048;
                   o.transmitSize = 64;
                 }},
        Accepted{",,,,RB,TB0", [](SerialOptions&) {}},
        Accepted{",,,,lf,pe",
                 [](SerialOptions& o) {
                   o.addLineFeed = true;
                   o.parityCheck = true;
                 }},
        Accepted{",,,,ASC",
                 [](SerialOptions& o) {
                   o.binaryData = false;
                   // modeGiven records that a mode was written, so BIN in the next row differs
                   // from the defaults in this flag alone.
                   o.modeGiven = true;
                 }},
        Accepted{",,,,BIN", [](SerialOptions& o) { o.modeGiven = true; }},
        // An empty field ends the option list: what follows is not read.
        Accepted{",,,,LF,,garbage", [](SerialOptions& o) { o.addLineFeed = true; }}));

class ParseSerialOptionsRejects : public ::testing::TestWithParam<const char*> {};

TEST_P(ParseSerialOptionsRejects, AsABadFileName) {
  EXPECT_FALSE(parseSerialOptions(GetParam()).has_value()) << GetParam();
}

// The numeric rows sit at the edges: 65536 is one past the 16-bit limit, and 4 and 9 lie just
// outside the 5 to 8 data bits. Stop bits are matched as text, so "1.0" and "01" fail although
// their value is 1. A mode may be written once, whether the second is the same or the other one.
// Trailing characters after a number or a keyword also refuse the whole text.
INSTANTIATE_TEST_SUITE_P(Texts, ParseSerialOptionsRejects,
                         ::testing::Values("65536", "2400x", "-300", "2400,X", "2400,NN",
                                           "2400,N,4", "2400,N,9", "2400,N,8,3", "2400,N,8,1.0",
                                           "2400,N,8,01", ",,,,ASC,ASC", ",,,,BIN,ASC",
                                           ",,,,CS65536", ",,,,DS1x", ",,,,RSX", ",,,,XX",
                                           ",,,,OP99999", ",,,,CDA"));

}  // namespace
}  // namespace varno
