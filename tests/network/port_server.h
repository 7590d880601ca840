#pragma once
// A serial port server on 127.0.0.1 for tests, in a thread of its own: telnet with the COM port
// control option as ser2net speaks it, or raw bytes, or a telnet server that refuses the
// option. It answers a command line ending in CR with `reply`, records every COM port message
// and every data byte the client sent, and reports `modemState` when asked to.

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/serial/telnet/com_port_option.h"

namespace varno::test {

struct PortServerOptions {
  enum class Speaks { comPort, rawBytes, telnetWithoutComPort } speaks = Speaks::comPort;
  bool answersControl = true;  // a server on a device without modem lines does not
  std::uint8_t modemState =
      host::telnet::modemState::clearToSend | host::telnet::modemState::dataSetReady;
  std::string reply = "\r\nOK\r\n";
  bool closesAtTheCommand = false;  // the connection is lost instead of the reply
  bool closesWhenDtrRises = false;  // lost as the program opens the port
};

class PortServer {
 public:
  explicit PortServer(PortServerOptions options);
  ~PortServer();
  PortServer(const PortServer&) = delete;
  PortServer& operator=(const PortServer&) = delete;

  const std::string& address() const { return address_; }
  // Waits (with a guard time) until the client has gone.
  bool waitUntilClosed();
  bool waitForData(std::string_view text);
  std::vector<host::telnet::ComPortMessage> messages() const;
  std::string data() const;
  // The SET-CONTROL values the client sent, in order.
  std::vector<std::uint32_t> controls() const;

 private:
  void serve();
  void serveClient(int client);

  PortServerOptions options_;
  int listener_ = -1;
  std::string address_;
  std::atomic<bool> stop_ = false;
  std::atomic<bool> closed_ = false;
  mutable std::mutex mutex_;
  std::vector<host::telnet::ComPortMessage> messages_;
  std::string data_;
  std::thread thread_;
};

}  // namespace varno::test
