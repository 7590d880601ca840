/*
 * Follows a port's setting from the text of its variable to a working line. serialBindingFrom
 * splits the text into a form and an address, HostSerialPorts tries the bindings and collects the
 * problems, and applyTo enters the usable ports in a PcConfig. The machine has to be built from
 * that config afterwards, and SerialConnections then joins its ports to what the bindings named.
 */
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
  struct Case {
    const char* value;
    std::string_view form;  // empty: the port is absent
    std::string address;
  };
  // For the network forms the address loses its scheme, while a device keeps the whole text as its
  // path.
  for (const Case& c : {
           Case{nullptr, "", ""}, Case{"", "", ""}, Case{"none", "", ""}, Case{"sim", "sim", ""},
           Case{"/dev/ttyUSB0", "device", "/dev/ttyUSB0"},
           Case{"simple", "device", "simple"},  // a word is the whole setting
           Case{"rfc2217://127.0.0.1:3001", "rfc2217", "127.0.0.1:3001"},
           Case{"tcp://[::1]:3001", "tcp", "[::1]:3001"},
           Case{"tcp:/x", "device", "tcp:/x"},  // a scheme is all of it
       }) {
    const SerialBinding binding = serialBindingFrom(c.value);
    const char* shown = c.value ? c.value : "(unset)";
    // A missing form is compared as empty text, so an unset variable, an empty one and "none" all
    // have to give an absent port.
    EXPECT_EQ(binding.form ? binding.form->name : "", c.form) << shown;
    EXPECT_EQ(binding.address, c.address) << shown;
  }
}

TEST(HostSerialPorts, AnUnusableDeviceLeavesItsPortAbsentAndSaysWhy) {
  const testing::TemporaryFolder folder("varno-serial");
  HostSerialPorts ports({serialBindingFrom("sim"), serialBindingFrom(folder.file("gone").c_str())},
                        LockOptions{.folders = {folder.path().string()}});
  PcConfig config;
  ports.applyTo(config);
  // The ports stand apart: COM2's failure must not take COM1 with it. Index 0 is COM1.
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
  // The two settings differ as text and meet only at the device, so comparing the strings would
  // not find the clash.
  ASSERT_EQ(::symlink(pty.slavePath.c_str(), link.c_str()), 0);
  HostSerialPorts ports({serialBindingFrom(pty.slavePath.c_str()), serialBindingFrom(link.c_str())},
                        LockOptions{.folders = {folder.path().string()}});
  EXPECT_TRUE(ports.present(1));
  EXPECT_FALSE(ports.present(2));
  ASSERT_EQ(ports.problems().size(), 1u);
  // The message quotes the link as it was set, not the device it leads to, so that the user
  // recognises the setting.
  EXPECT_NE(ports.problems()[0].find("COM2 (VARNO_COM2=" + link +
                                     ") is not available: the same device as COM1"),
            std::string::npos)
      << ports.problems()[0];
}

TEST(SerialConnections, PlugTheBuiltInModemIntoItsPort) {
  HostSerialPorts ports({serialBindingFrom("sim"), SerialBinding{}});
  PcConfig config;
  ports.applyTo(config);
  testing::SerialMachine machine(config);
  RecordingWatcher watcher;
  SerialConnections connections(machine.pc, ports, watcher);
  ASSERT_TRUE(connections.modem(1));
  // COM2 has no binding, so its word in the BIOS data is 0.
  EXPECT_EQ(machine.biosWord(2), 0);

  openSerialChannel(machine.services, 1, "2400,N,8,1", 1, 256, ChannelMode::random);
  Channel& channel = *machine.services.channels.find(1);
  for (const char c : std::string_view("ATM0H1")) {
    channel.device->writeByte(machine.services, channel, static_cast<std::uint8_t>(c));
  }
  // The line end supplies the CR that completes the command.
  channel.device->writeLineEnd(machine.services, channel);
  // 200 ms of machine time is ample: 7 bytes out and 13 back take about 83 ms at 10 bits a byte
  // and 2400 bits a second, even one after the other.
  machine.runFor(200'000'000);
  EXPECT_EQ(readChannel(machine.services, bytesWaiting(machine.services, 1), 1),
            "ATM0H1\r\r\nOK\r\n");
  closeAllChannels(machine.services);
  EXPECT_TRUE(connections.modem(1)->offHook());  // DTR dropped; the modem stays off-hook
  EXPECT_EQ(connections.modem(1)->speakerMode(), 0);
}

}  // namespace
}  // namespace varno::host

namespace varno::host {
namespace {

// A scheme that is not ours is a mistyped network port, not a file to look for.
TEST(HostSerialPorts, ASchemeOfNoFormIsRefusedNamingTheForms) {
  // Forms are matched in lower case only, so the upper-case spellings of real forms are refused
  // just like an unknown scheme.
  for (const char* setting :
       {"telnet://127.0.0.1:3001", "RFC2217://127.0.0.1:3001", "TCP://[::1]:3001"}) {
    HostSerialPorts ports({serialBindingFrom(setting), SerialBinding{}});
    EXPECT_FALSE(ports.present(1)) << setting;
    ASSERT_EQ(ports.problems().size(), 1u) << setting;
    EXPECT_NE(ports.problems()[0].find("not a device path"), std::string::npos)
        << ports.problems()[0];
    EXPECT_NE(ports.problems()[0].find("rfc2217://HOST:PORT and tcp://HOST:PORT, in lower case"),
              std::string::npos)
        << ports.problems()[0];
  }
}

}  // namespace
}  // namespace varno::host
