#include "host/serial/tcp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace varno::host {
namespace {

struct EndpointCase {
  std::string text;
  std::optional<TcpEndpoint> endpoint;
};

class Endpoints : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(Endpoints, AreReadFromHostAndPort) {
  EXPECT_EQ(parseEndpoint(GetParam().text, "127.0.0.1"), GetParam().endpoint);
}

const EndpointCase endpoints[] = {
    {"127.0.0.1:3001", TcpEndpoint{"127.0.0.1", "3001"}},
    {"modems.example:23", TcpEndpoint{"modems.example", "23"}},
    {"[::1]:3001", TcpEndpoint{"::1", "3001"}},
    {"0", TcpEndpoint{"127.0.0.1", "0"}},  // a bare port is on the loopback address
    {"127.0.0.1", std::nullopt},           // the last colon's part is the port
    {"host:", std::nullopt},
    {":3001", std::nullopt},
    {"host:65536", std::nullopt},
    {"host:30a1", std::nullopt},
    {"[::1]3001", std::nullopt},
    {"a/b:3001", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, Endpoints, ::testing::ValuesIn(endpoints));

// The numeric IPv4 address read without libc takes exactly what inet_pton takes.
TEST(Ipv4Literal, ReadsWhatInetPtonReads) {
  for (const char* text :
       {"127.0.0.1", "127.0.0.0", "127.255.255.255", "127.1.2.3", "127.0.0.256", "127.0.1",
        "127.0.0.1.5", "0127.0.0.1", "127.0.0.00", "127..0.1", "127.0.0.1 ", " 127.0.0.1",
        "127.0.0.-1", "+127.0.0.1", "::1", "", "127.0.0.1a", "99999999999.0.0.1", "localhost"}) {
    SCOPED_TRACE(text);
    in_addr expected{};
    const bool valid = ::inet_pton(AF_INET, text, &expected) == 1;
    const auto read = ipv4Literal(text);
    ASSERT_EQ(read.has_value(), valid);
    if (valid) {
      EXPECT_EQ(std::memcmp(read->data(), &expected.s_addr, read->size()), 0);
    }
  }
}

TEST(TcpEndpoint, TextPutsAnIpv6AddressInBrackets) {
  EXPECT_EQ((TcpEndpoint{"::1", "23"}.text()), "[::1]:23");
  EXPECT_EQ((TcpEndpoint{"127.0.0.1", "23"}.text()), "127.0.0.1:23");
}

// Numeric addresses are read without the resolver, names go through it: each form of the
// loopback address is listened on and reached.
TEST(TcpSockets, ListenAndConnectOnEachFormOfTheLoopbackAddress) {
  for (const char* host : {"127.0.0.1", "::1", "localhost"}) {
    SCOPED_TRACE(host);
    const TcpSocket listener = listenOn({host, "0"});
    if (listener.fd < 0 && std::string(host) == "::1") {
      continue;  // a host without IPv6
    }
    ASSERT_GE(listener.fd, 0) << listener.problem;
    const std::optional<TcpEndpoint> bound = parseEndpoint(localEndpoint(listener.fd), "");
    ASSERT_TRUE(bound.has_value());
    const TcpSocket client = connectTo({host, bound->port}, 2000);
    EXPECT_GE(client.fd, 0) << client.problem;
    const int server = ::accept(listener.fd, nullptr, nullptr);
    EXPECT_GE(server, 0);
    for (const int fd : {client.fd, server, listener.fd}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
}

}  // namespace
}  // namespace varno::host
