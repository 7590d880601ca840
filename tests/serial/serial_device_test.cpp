/*
 * Checks serial channels on a simulated PC from open to close: the option text, what an open
 * claims, output processing, reads and their errors, and what a close puts back. The fixture joins
 * a recorder and a raw peer to COM1. A test opens a channel, writes or lets the peer send, and
 * then runs the machine's clock, because bytes move only as simulated time passes. Errors come
 * back as numbers, with 0 for none. Tests of what is restored must read the interrupt vector
 * before the open.
 */
#include "services/serial/serial_device.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "report/serial_recorder.h"
#include "sim/raw_peer.h"
#include "tests/serial/serial_machine.h"

namespace varno {
namespace {

using testing::SerialMachine;

constexpr std::uint8_t com1Vector = 0x0C;
constexpr std::uint8_t com1MaskBit = 0x10;
constexpr std::uint16_t com1Base = 0x3F8;
// One frame of 10 bits (start, 8 data, stop) at 2400 bits a second: 10 / 2400 s is 4,166,666 ns,
// rounded down.
constexpr Nanoseconds frame2400 = 4'166'666;

// With COM1 left out of the config, the recorder and the peer stay empty, so only tests that keep
// the port may use them.
struct SerialFixture {
  explicit SerialFixture(PcConfig config = {}, std::optional<std::uint8_t> picMask = {})
      : machine(config, picMask) {
    if (Uart8250* uart = pc.serialPort(1)) {
      lineRecord.emplace(*uart);
      peer.emplace(pc.scheduler, pc.clock(), *uart);
      uart->connect(&*peer);
    }
  }

  std::uint16_t open(std::string_view options, int channel = 1, int recordLength = 256,
                     ChannelMode mode = ChannelMode::random, int port = 1) {
    // The error is turned into its number here, so that a test can compare it; 0 means the open
    // succeeded.
    return machine.errorFrom(
        [&] { openSerialChannel(services, port, options, channel, recordLength, mode); });
  }
  void write(std::string_view bytes, int channel = 1) {
    // The channel must already be open, since the result of the lookup is used directly.
    Channel& record = *services.channels.find(channel);
    for (const char c : bytes) {
      record.device->writeByte(services, record, static_cast<std::uint8_t>(c));
    }
  }
  void writeLineEnd(int channel = 1) {
    Channel& record = *services.channels.find(channel);
    record.device->writeLineEnd(services, record);
  }
  // Until the peer's bytes have all arrived, or what was sent has left.
  void settle() { machine.runFor(500'000'000); }

  // Declared first: the references below point into it, and the recorder and the peer are built on
  // its UART. Members are destroyed in reverse order, so the machine also outlives them.
  SerialMachine machine;
  Pc& pc = machine.pc;
  Services& services = machine.services;
  std::optional<report::SerialRecorder> lineRecord;  // COM1's
  std::optional<sim::RawPeer> peer;
};

// Nothing of the port stays claimed.
void expectPortReleased(SerialFixture& f, std::uint16_t biosWord, FarPtr vector) {
  // The word passed in also tells whether the card is there: 0 means an absent port, whose
  // registers read 0xFF, and anything else a port whose modem control must be back at 0.
  EXPECT_EQ(f.machine.biosWord(1), biosWord);
  EXPECT_EQ(f.pc.cpu.vector(com1Vector), vector);
  EXPECT_EQ(f.machine.serialBlocksInUse(), 0u);
  // An absent card leaves the bus floating.
  EXPECT_EQ(f.pc.peek(com1Base + uart::modemControl), biosWord != 0 ? 0x00 : 0xFF);
  EXPECT_TRUE(f.pc.pic.mask() & com1MaskBit);
  EXPECT_FALSE(f.services.channels.find(1));
}

// Apart from the option text, the defaults describe an open that succeeds, so a case names just
// what it changes and the error it expects.
struct OpenCase {
  const char* name = "";
  std::string_view options;
  std::uint16_t expected = 0;
  bool com1Present = true;
  int channel = 1;
  int recordLength = 256;
  ChannelMode mode = ChannelMode::random;
  std::uint16_t commBufferSize = 512;
  // Without a value the machine's memory is left as it is.
  std::optional<std::uint32_t> freeParagraphs = std::nullopt;
};

class SerialOpenOrder : public ::testing::TestWithParam<OpenCase> {};

TEST_P(SerialOpenOrder, FirstFailureWinsAndNothingStaysClaimed) {
  const OpenCase& c = GetParam();
  PcConfig config;
  if (!c.com1Present) {
    config.serialPorts[0].reset();
  }
  SerialFixture f(config);
  f.services.serial.commBufferSize = c.commBufferSize;
  if (c.freeParagraphs) {
    f.pc.dos.memory.limitFree(*c.freeParagraphs);
  }
  const FarPtr vector = f.pc.cpu.vector(com1Vector);

  EXPECT_EQ(f.open(c.options, c.channel, c.recordLength, c.mode), c.expected);

  if (c.expected != 0) {
    expectPortReleased(f, c.com1Present ? com1Base : 0, vector);
  } else {
    // An open port's word in the BIOS data is 0 while the channel holds it; the close puts the
    // address back.
    EXPECT_EQ(f.machine.biosWord(1), 0);
    EXPECT_NE(f.pc.cpu.vector(com1Vector), vector);
    // 0x0B is DTR (1) + RTS (2) + OUT2 (8). On a PC, OUT2 lets the UART's interrupt through to the
    // controller, so receiving and sending by interrupt depend on it.
    EXPECT_EQ(f.pc.peek(com1Base + uart::modemControl), 0x0B);
    EXPECT_FALSE(f.pc.pic.mask() & com1MaskBit);
    ASSERT_TRUE(f.services.channels.find(1));
  }
}

// Each ring of 512 bytes takes 32 paragraphs and an arena header.
constexpr std::uint32_t roomForOneRing = 40;

// The cases with COM1 absent fix the order of the checks: malformed text (64) comes before the
// missing port (68), and the missing port before a speed that is not in the table (64). Channel
// numbers differ by range: 0 and 256 give 52, while -1 gives 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, SerialOpenOrder,
    ::testing::Values(
        OpenCase{.name = "UtilitysText", .options = "2400,N,8,1", .expected = 0},
        OpenCase{.name = "LowerCaseLetters", .options = "2400,n,8,1", .expected = 0},
        OpenCase{.name = "TrailingComma", .options = "2400,N,8,1,", .expected = 0},
        OpenCase{.name = "TwoThousandFourHundredAlone", .options = "2400", .expected = 0},
        OpenCase{
            .name = "MissingPort", .options = "2400,N,8,1", .expected = 68, .com1Present = false},
        OpenCase{.name = "MissingPortWinsOverABadSpeed",
                 .options = "2401,N,8,1",
                 .expected = 68,
                 .com1Present = false},
        OpenCase{.name = "MalformedTextComesBeforeThePort",
                 .options = "2400,N,8,1,XX",
                 .expected = 64,
                 .com1Present = false},
        OpenCase{.name = "SpeedNotInTheTable", .options = "2401,N,8,1", .expected = 64},
        OpenCase{.name = "EvenParityWithEightDataBits", .options = "2400,E,8,1", .expected = 64},
        OpenCase{
            .name = "NoCommBuffer", .options = "2400,N,8,1", .expected = 68, .commBufferSize = 0},
        OpenCase{.name = "CommBufferUnsetMeansTheDefault",
                 .options = "2400,N,8,1",
                 .expected = 0,
                 .commBufferSize = 65535},
        OpenCase{.name = "NoMemoryForTheReceiveRing",
                 .options = "2400,N,8,1",
                 .expected = 7,
                 .freeParagraphs = 10},
        OpenCase{.name = "NoMemoryForTheTransmitRing",
                 .options = "2400,N,8,1",
                 .expected = 7,
                 .freeParagraphs = roomForOneRing},
        OpenCase{.name = "ChannelZero", .options = "2400,N,8,1", .expected = 52, .channel = 0},
        OpenCase{
            .name = "ChannelAbove255", .options = "2400,N,8,1", .expected = 52, .channel = 256},
        OpenCase{.name = "ChannelMinusOne", .options = "2400,N,8,1", .expected = 5, .channel = -1},
        OpenCase{
            .name = "RecordLengthZero", .options = "2400,N,8,1", .expected = 5, .recordLength = 0},
        OpenCase{.name = "DefaultRecordLength",
                 .options = "2400,N,8,1",
                 .expected = 0,
                 .recordLength = -1},
        OpenCase{.name = "BinaryMode",
                 .options = "2400,N,8,1",
                 .expected = 54,
                 .mode = ChannelMode::binary},
        OpenCase{.name = "InputMode",
                 .options = "2400,N,8,1",
                 .expected = 0,
                 .mode = ChannelMode::input}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SerialOpen, AnOpenPortOrChannelIsAlreadyOpen) {
  SerialFixture f;
  ASSERT_EQ(f.open("2400,N,8,1", 1), 0);
  EXPECT_EQ(f.open("2400,N,8,1", 2), 55);                               // the port
  EXPECT_EQ(f.open("2400,N,8,1", 1, 256, ChannelMode::random, 2), 55);  // the channel
  // The refused opens must leave no trace: the 2 blocks are the first open's receive and transmit
  // rings, and COM2's word still holds its address.
  EXPECT_EQ(f.machine.serialBlocksInUse(), 2u);
  EXPECT_EQ(f.machine.biosWord(2), 0x2F8);
}

TEST(SerialOpen, BothPortsOpenSideBySide) {
  SerialFixture f;
  // The fixture wires up COM1 alone, so COM2 needs a peer of its own.
  sim::RawPeer second{f.pc.scheduler, f.pc.clock(), *f.pc.serialPort(2)};
  f.pc.serialPort(2)->connect(&second);
  ASSERT_EQ(f.open("2400,N,8,1", 1), 0);
  ASSERT_EQ(f.open("9600,N,8,1", 2, 256, ChannelMode::random, 2), 0);
  EXPECT_EQ(f.pc.serialPort(2)->lineSettings().bitRate(), 9600u);
  EXPECT_NE(f.pc.cpu.vector(0x0B), f.pc.cpu.vector(0x0C));
  closeAllChannels(f.services);
  EXPECT_EQ(f.machine.biosWord(1), com1Base);
  EXPECT_EQ(f.machine.biosWord(2), 0x2F8);
  EXPECT_EQ(f.machine.serialBlocksInUse(), 0u);
}

TEST(SerialOutput, PrintLineOfTheCommandPutsExactlySevenBytesOnTheLine) {
  SerialFixture f;
  ASSERT_EQ(f.open("2400,N,8,1"), 0);
  f.write("ATM0H1");
  f.writeLineEnd();
  f.settle();
  EXPECT_EQ(f.peer->receivedText(), "ATM0H1\r");
  ASSERT_EQ(f.lineRecord->sent().size(), 7u);
  // Interrupt-driven: back to back, one frame apart.
  const auto& sent = f.lineRecord->sent();
  // A gap longer than one frame would mean that the transmitter ran dry between two bytes.
  for (std::size_t i = 1; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].at - sent[i - 1].at, frame2400);
  }
}

struct OutputCase {
  const char* name = "";
  std::string_view options;
  std::string_view written;
  bool lineEnd = false;
  std::string_view onTheLine;
  // High enough that the short test texts don't reach it; a case lowers it to have line ends put
  // in.
  std::uint8_t width = 255;
};

class SerialOutputProcessing : public ::testing::TestWithParam<OutputCase> {};

TEST_P(SerialOutputProcessing, SendsWhatTheModeSays) {
  const OutputCase& c = GetParam();
  SerialFixture f;
  ASSERT_EQ(f.open(c.options), 0);
  serialDevice(f.services, 1).width = c.width;
  f.write(c.written);
  if (c.lineEnd) {
    f.writeLineEnd();
  }
  f.settle();
  EXPECT_EQ(f.peer->receivedText(), c.onTheLine);
}

// Tabs run to the next multiple of 8. After "AB" the column is 2, so the tab becomes 6 spaces; C
// then stands at column 8 and the next tab takes 7. A backspace takes the column from 2 to 1, so 7
// spaces follow, and byte 0x01 doesn't count. With a width of 3 the line end comes right after the
// third character, without waiting for a fourth. BIN overrides LF: the line end is a bare CR.
INSTANTIATE_TEST_SUITE_P(
    Cases, SerialOutputProcessing,
    ::testing::Values(OutputCase{.name = "LineFeedOptionFollowsEveryCr",
                                 .options = "2400,N,8,1,LF",
                                 .written = "A\rB",
                                 .lineEnd = true,
                                 .onTheLine = "A\r\nB\r\n"},
                      OutputCase{.name = "DefaultKeepsLfAfterCr",
                                 .options = "2400,N,8,1",
                                 .written = "A\r\nB",
                                 .lineEnd = false,
                                 .onTheLine = "A\r\nB"},
                      OutputCase{.name = "AscDropsLfRightAfterCr",
                                 .options = "2400,N,8,1,ASC",
                                 .written = "A\r\nB\n\n",
                                 .lineEnd = false,
                                 .onTheLine = "A\rB\n\n"},
                      OutputCase{"AscExpandsTabsToColumnsOfEight", "2400,N,8,1,ASC", "AB\tC\t",
                                 false, "AB      C       "},
                      OutputCase{"BackspaceMovesTheColumnBack", "2400,N,8,1,ASC", "AB\b\tX", false,
                                 "AB\b       X"},
                      OutputCase{"OtherControlBytesLeaveTheColumn", "2400,N,8,1,ASC", "A\x01\tX",
                                 false, "A\x01       X"},
                      OutputCase{.name = "DefaultSendsTabsUnchanged",
                                 .options = "2400,N,8,1",
                                 .written = "AB\tC",
                                 .lineEnd = false,
                                 .onTheLine = "AB\tC"},
                      OutputCase{"BinSendsEverythingUnchanged", "2400,N,8,1,BIN,LF", "A\r\n\t",
                                 true, "A\r\n\t\r"},
                      OutputCase{.name = "WidthEndsLines",
                                 .options = "2400,N,8,1,LF",
                                 .written = "ABCDEF",
                                 .lineEnd = false,
                                 .onTheLine = "ABCD\r\nEF",
                                 .width = 4},
                      OutputCase{.name = "CrRestartsTheColumn",
                                 .options = "2400,N,8,1",
                                 .written = "AB\rABC",
                                 .lineEnd = false,
                                 .onTheLine = "AB\rABC\r",
                                 .width = 3}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SerialRead, NothingArrivedMeansNothingWaitingAndAnEmptyRead) {
  SerialFixture f;
  ASSERT_EQ(f.open("2400,N,8,1"), 0);
  EXPECT_EQ(bytesWaiting(f.services, 1), 0);
  EXPECT_EQ(readChannel(f.services, 0, 1), "");
}

TEST(SerialRead, ArgumentErrors) {
  SerialFixture f;
  ASSERT_EQ(f.open("2400,N,8,1"), 0);
  // A negative count is a bad argument (5), while a channel that is not open is a bad number (52).
  EXPECT_EQ(f.machine.errorFrom([&] { readChannel(f.services, -1, 1); }), 5);
  EXPECT_EQ(f.machine.errorFrom([&] { readChannel(f.services, 1, 3); }), 52);
  EXPECT_EQ(f.machine.errorFrom([&] { bytesWaiting(f.services, 3); }), 52);
}

TEST(SerialRead, TakesBytesInArrivalOrderAndWaitsForTheRest) {
  SerialFixture f;
  ASSERT_EQ(f.open("2400,N,8,1"), 0);
  f.peer->send("\r\nOK\r\n");
  f.settle();
  EXPECT_EQ(bytesWaiting(f.services, 1), 6);
  EXPECT_EQ(readChannel(f.services, 6, 1), "\r\nOK\r\n");
  EXPECT_EQ(bytesWaiting(f.services, 1), 0);

  f.peer->send("late");
  const Nanoseconds start = f.pc.now();
  // Nothing has arrived yet, as no time was run after the send. The read itself must let the clock
  // go on until all 4 bytes are in, which takes at least 4 frames, about 16.7 ms.
  EXPECT_EQ(readChannel(f.services, 4, 1), "late");
  EXPECT_GE(f.pc.now() - start, 4 * frame2400);
}

TEST(SerialRead, CtrlZIsEndOfFileOnlyWithoutBinaryData) {
  // Only ASC takes 0x1A as the end of the file. Reading 2 bytes reaches it as the second one: that
  // is error 62 with ASC and plain data with the other two.
  for (const auto& [options, expected] :
       {std::pair{"2400,N,8,1,ASC", 62}, {"2400,N,8,1", 0}, {"2400,N,8,1,BIN", 0}}) {
    SerialFixture f;
    ASSERT_EQ(f.open(options, 1, 256, ChannelMode::input), 0);
    f.peer->send("A\x1A");
    f.settle();
    EXPECT_EQ(f.machine.errorFrom([&] { readChannel(f.services, 2, 1); }), expected) << options;
  }
}

TEST(SerialRead, MoreThanTheRingBetweenReadsIsAnOverflowAtTheNextRead) {
  SerialFixture f;
  ASSERT_EQ(f.open("2400,N,8,1"), 0);
  std::string flood;
  for (int i = 0; i < 600; ++i) {
    // The running alphabet makes a lost or shifted byte show up in the comparison at the end.
    flood.push_back(static_cast<char>('A' + i % 26));
  }
  f.peer->send(flood);
  // 600 frames and 10 ms more, about 2.51 s, so the whole flood has passed. The ring keeps 512
  // bytes and 88 are lost.
  f.machine.runFor(600 * frame2400 + 10'000'000);
  EXPECT_EQ(bytesWaiting(f.services, 1), 512);
  EXPECT_EQ(readChannel(f.services, 0, 1), "");  // a count of 0 does not look
  EXPECT_EQ(f.machine.errorFrom([&] { readChannel(f.services, 1, 1); }), 69);
  // Reported once; the first 512 bytes are still there, the surplus is gone.
  EXPECT_EQ(readChannel(f.services, 512, 1), flood.substr(0, 512));
}

TEST(SerialRead, ALineErrorIsReportedOnceAndTheRingsBytesAreReadAfterIt) {
  struct Case {
    const char* name;
    std::function<void(sim::RawPeer&)> fault;
  };
  const Case cases[] = {
      {"framing", [](sim::RawPeer& p) { p.transmitter().send('C', {.framing = true}); }},
      {"break", [](sim::RawPeer& p) { p.transmitter().sendBreak(); }},
      {"overrun",
       [](sim::RawPeer& p) {
         p.transmitter().clear();
         p.setLines({.clearToSend = true, .dataSetReady = true});
       }},
  };
  for (const Case& c : cases) {
    SerialFixture f;
    ASSERT_EQ(f.open("2400,N,8,1"), 0);
    f.peer->send("AB");
    f.settle();
    if (std::string_view(c.name) == "overrun") {
      // Two frames at one instant: the second lands before the handler could take the first.
      f.pc.scheduler.schedule(f.pc.now() + 1000, [&] {
        f.pc.serialPort(1)->receiveByte('C');
        f.pc.serialPort(1)->receiveByte('D');
      });
    } else {
      c.fault(*f.peer);
    }
    f.settle();
    // A read of 0 bytes must leave the error pending; the next line still expects it.
    const std::string before = readChannel(f.services, 0, 1);
    // The failing read takes no byte out of the ring, so the two good ones are still there to be
    // read.
    EXPECT_EQ(f.machine.errorFrom([&] { readChannel(f.services, 1, 1); }), 57) << c.name;
    EXPECT_EQ(readChannel(f.services, 2, 1), "AB") << c.name;
    // One byte in every case: the two frames of the overrun also leave just one behind.
    EXPECT_EQ(bytesWaiting(f.services, 1), 1) << c.name;
    const auto marked = static_cast<std::uint8_t>(readChannel(f.services, 1, 1)[0]);
    // 'C' is 0x43 and a break's byte is 0, so a set top bit can only be the mark for a line error.
    EXPECT_TRUE(marked & 0x80) << c.name;
    EXPECT_EQ(bytesWaiting(f.services, 1), 0) << c.name;
  }
}

TEST(SerialRead, ParityErrorsCountOnlyWithPeAndAParity) {
  // Both conditions are needed: without PE the bad parity is ignored and the byte is read, and
  // with N there is no parity to check even though PE is given.
  for (const auto& [options, expected] :
       {std::pair{"2400,E,7,1,PE", 57}, {"2400,E,7,1", 0}, {"2400,N,8,1,PE", 0}}) {
    SerialFixture f;
    ASSERT_EQ(f.open(options), 0);
    f.peer->transmitter().send('P', {.parity = true});
    f.settle();
    EXPECT_EQ(f.machine.errorFrom([&] { readChannel(f.services, 1, 1); }), expected) << options;
  }
}

struct EndCase {
  const char* name;
  std::uint8_t picMaskAtStart;
  bool maskedAfter;
};

class SerialClose : public ::testing::TestWithParam<EndCase> {};

TEST_P(SerialClose, PutsTheMachineBackAsTheProgramFoundIt) {
  SerialFixture f(PcConfig{}, GetParam().picMaskAtStart);
  const FarPtr vector = f.pc.cpu.vector(com1Vector);
  ASSERT_EQ(f.open("2400,N,8,1"), 0);
  f.write("ATM0H1");
  f.writeLineEnd();
  // No time is run before the close, so the close itself has to wait for the queue. The 7 frames
  // take about 29 ms.
  closeAllChannels(f.services);

  EXPECT_EQ(f.machine.biosWord(1), com1Base);
  EXPECT_EQ(f.pc.cpu.vector(com1Vector), vector);
  EXPECT_EQ(f.machine.serialBlocksInUse(), 0u);
  EXPECT_EQ(f.pc.peek(com1Base + uart::modemControl), 0);
  EXPECT_EQ(f.pc.peek(com1Base + uart::interruptEnable), 0);
  // The mask bit goes back to what it was before the open; it is not simply set.
  EXPECT_EQ((f.pc.pic.mask() & com1MaskBit) != 0, GetParam().maskedAfter);
  // The list must not be empty, because back() is called on it next.
  ASSERT_FALSE(f.lineRecord->controlChanges().empty());
  const auto last = f.lineRecord->controlChanges().back();
  EXPECT_FALSE(last.dataTerminalReady || last.requestToSend || last.out2);
  // Everything queued left before DTR dropped.
  ASSERT_EQ(f.lineRecord->sent().size(), 7u);
  EXPECT_GT(last.at, f.lineRecord->sent().back().at);
  EXPECT_EQ(f.peer->receivedText(), "ATM0H1\r");
}

// The two masks differ only in COM1's bit: 0xB8 has 0x10 set and 0xA8 does not.
INSTANTIATE_TEST_SUITE_P(Cases, SerialClose,
                         ::testing::Values(EndCase{"MaskedAtStart", 0xB8, true},
                                           EndCase{"UnmaskedAtStart", 0xA8, false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(SerialClose, TheLastQueuedByteLeavesBeforeDtrDropsAtEverySpeed) {
  // The time to wait depends on the speed: a frame takes about 0.5 ms at 19200, while a single bit
  // takes 13 ms at 75. One fixed delay would be too short or far too long.
  for (const char* options : {"19200,N,8,1", "2400,N,8,1", "1200,N,8,1", "300,N,8,2", "75"}) {
    SerialFixture f;
    ASSERT_EQ(f.open(options), 0) << options;
    f.write("ATM0H1");
    f.writeLineEnd();
    closeAllChannels(f.services);
    const auto last = f.lineRecord->controlChanges().back();
    ASSERT_FALSE(last.dataTerminalReady) << options;
    ASSERT_EQ(f.lineRecord->sent().size(), 7u) << options;
    EXPECT_LE(f.lineRecord->sent().back().at, last.at) << options;
  }
}

TEST(SerialClose, AscSendsEndOfFileUnlessOpenedForInput) {
  // With ASC the close itself sends 0x1A for an output channel and waits until it is out, so the
  // peer has it without more time being run. An input channel sends nothing.
  for (const auto& [mode, sent] :
       {std::pair{ChannelMode::output, std::string("\x1A")}, {ChannelMode::input, std::string()}}) {
    SerialFixture f;
    ASSERT_EQ(f.open("2400,N,8,1,ASC", 1, 256, mode), 0);
    closeAllChannels(f.services);
    EXPECT_EQ(f.peer->receivedText(), sent);
  }
}

TEST(SerialClose, ALineTimeOutOnlyEndsTheDraining) {
  SerialFixture f;
  testing::TickStandIn ticks(f.pc);
  ASSERT_EQ(f.open("2400,N,8,1"), 0);
  f.write("ATZ");  // A goes straight to the UART, T follows it, Z waits in the ring
  f.peer->setLines({.clearToSend = false, .dataSetReady = true});
  f.pc.platformCall();  // the modem-status interrupt holds the ring
  const Nanoseconds start = f.pc.now();
  // The time-out is not passed on as an error: the close gives up the rest of the queue and still
  // releases the port and both rings.
  EXPECT_EQ(f.machine.errorFrom([&] { closeAllChannels(f.services); }), 0);
  // CTS is watched for 1000 ms: 19 ticks of 55 ms.
  EXPECT_GE(f.pc.now() - start, 18 * TimerBios::tickPeriod);
  // 1000 / 55 rounds up to 19 ticks. The count can start partway through a tick, so the real wait
  // may fall short of 19 full periods; the limits of 18 and 20 allow for that.
  EXPECT_LT(f.pc.now() - start, 20 * TimerBios::tickPeriod);
  // A and T were already with the UART when CTS fell; Z was still in the ring and is dropped.
  EXPECT_EQ(f.peer->receivedText(), "AT");
  EXPECT_EQ(f.machine.biosWord(1), com1Base);
  EXPECT_EQ(f.machine.serialBlocksInUse(), 0u);
}

}  // namespace
}  // namespace varno
