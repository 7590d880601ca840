#include "host/serial/serial_config.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "services/serial/serial_device.h"
#include "tests/serial/serial_machine.h"
#include "tests/support/pty_pair.h"
#include "tests/support/recording_watcher.h"
#include "tests/support/temporary_folder.h"

namespace varno::host {
namespace {

TEST(SerialBinding, ComesFromTheVariablesValue) {
  using Kind = SerialBinding::Kind;
  EXPECT_EQ(serialBindingFrom(nullptr), SerialBinding{});
  EXPECT_EQ(serialBindingFrom(""), SerialBinding{});
  EXPECT_EQ(serialBindingFrom("none"), SerialBinding{});
  EXPECT_EQ(serialBindingFrom("sim"), SerialBinding{.kind = Kind::builtInModem});
  EXPECT_EQ(serialBindingFrom("/dev/ttyUSB0"),
            (SerialBinding{.kind = Kind::device, .path = "/dev/ttyUSB0"}));
  EXPECT_EQ(serialBindingFrom("rfc2217://127.0.0.1:3001"),
            (SerialBinding{.kind = Kind::rfc2217, .path = "127.0.0.1:3001"}));
  EXPECT_EQ(serialBindingFrom("tcp://[::1]:3001"),
            (SerialBinding{.kind = Kind::tcp, .path = "[::1]:3001"}));
}

TEST(HostSerialPorts, AnUnusableDeviceLeavesItsPortAbsentAndSaysWhy) {
  const testing::TemporaryFolder folder("varno-serial");
  HostSerialPorts ports(
      {SerialBinding{.kind = SerialBinding::Kind::builtInModem},
       SerialBinding{.kind = SerialBinding::Kind::device, .path = folder.file("gone")}},
      LockOptions{.folders = {folder.path().string()}});
  PcConfig config;
  ports.applyTo(config);
  EXPECT_TRUE(config.serialPorts[0].has_value());
  EXPECT_FALSE(config.serialPorts[1].has_value());
  ASSERT_EQ(ports.problems().size(), 1u);
  EXPECT_NE(ports.problems()[0].find("COM2 (VARNO_COM2=" + folder.file("gone") + ")"),
            std::string::npos)
      << ports.problems()[0];
}

TEST(HostSerialPorts, OneDeviceUnderTwoNamesIsCom1sAlone) {
  PtyPair pty;
  const testing::TemporaryFolder folder("varno-serial");
  const std::string link = folder.file("modem");
  ASSERT_EQ(::symlink(pty.slavePath.c_str(), link.c_str()), 0);
  HostSerialPorts ports({SerialBinding{.kind = SerialBinding::Kind::device, .path = pty.slavePath},
                         SerialBinding{.kind = SerialBinding::Kind::device, .path = link}},
                        LockOptions{.folders = {folder.path().string()}});
  EXPECT_TRUE(ports.present(1));
  EXPECT_FALSE(ports.present(2));
  ASSERT_EQ(ports.problems().size(), 1u);
  EXPECT_NE(ports.problems()[0].find("COM2 (VARNO_COM2=" + link +
                                     ") is not available: the same device as COM1"),
            std::string::npos)
      << ports.problems()[0];
}

TEST(SerialConnections, PlugTheBuiltInModemIntoItsPort) {
  HostSerialPorts ports(
      {SerialBinding{.kind = SerialBinding::Kind::builtInModem}, SerialBinding{}});
  PcConfig config;
  ports.applyTo(config);
  testing::SerialMachine machine(config);
  RecordingWatcher watcher;
  SerialConnections connections(machine.pc, ports, watcher);
  ASSERT_TRUE(connections.modem(1));
  EXPECT_EQ(machine.biosWord(2), 0);

  openSerialChannel(machine.services, 1, "2400,N,8,1", 1, 256, ChannelMode::random);
  Channel& channel = *machine.services.channels.find(1);
  for (const char c : std::string_view("ATM0H1")) {
    channel.device->writeByte(machine.services, channel, static_cast<std::uint8_t>(c));
  }
  channel.device->writeLineEnd(machine.services, channel);
  machine.runFor(200'000'000);
  EXPECT_EQ(readChannel(machine.services, bytesWaiting(machine.services, 1), 1),
            "ATM0H1\r\r\nOK\r\n");
  closeAllChannels(machine.services);
  EXPECT_TRUE(connections.modem(1)->offHook());  // DTR dropped; the modem stays off-hook
  EXPECT_EQ(connections.modem(1)->speakerMode(), 0);
}

}  // namespace
}  // namespace varno::host
