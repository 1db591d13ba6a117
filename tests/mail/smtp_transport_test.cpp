// The server's addresses: literal IPv4 and IPv6, the order they are tried
// in, and a connect that goes on past an address that does not answer.
#include "mail/smtp_transport.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>

#include "mail/smtp.h"
#include "tests/mail/scripted_smtp_server.h"

namespace plenwick::smtp_detail {
namespace {

using namespace std::chrono_literals;
using testing_smtp::unused_port;

TEST(ServerAddresses, LiteralsOfBothFamilies) {
  const struct {
    const char* host;
    int family;
    const char* numeric;
  } cases[] = {
      {"127.0.0.1", AF_INET, "127.0.0.1"},       {"::1", AF_INET6, "::1"},
      {"[::1]", AF_INET6, "::1"},                {"[2001:DB8::0:1]", AF_INET6, "2001:db8::1"},
      {"::ffff:192.0.2.1", AF_INET6, "::ffff:192.0.2.1"},
      {"mail.example.org", 0, ""},               {"[::1", 0, ""},
      {"1.2.3", 0, ""},                          {"[127.0.0.1]x", 0, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    const auto address = literal_address(c.host, 587);
    if (c.family == 0) {
      EXPECT_FALSE(address) << c.host;
      continue;
    }
    ASSERT_TRUE(address) << c.host;
    EXPECT_EQ(address->family, c.family) << c.host;
    EXPECT_EQ(address->numeric, c.numeric) << c.host;
    EXPECT_EQ(address->text, std::string(c.numeric) + " port 587");
  }
  EXPECT_EQ(resolve_server("[::1]", 25).size(), 1u);
  try {
    resolve_server("no-such-host.invalid", 25);
    ADD_FAILURE() << "an unknown name resolved";
  } catch (const ECSmtp& failure) {
    EXPECT_EQ(failure.error_code(), 105);
  }
}

std::vector<ServerAddress> addresses_of(const std::string& families) {
  std::vector<ServerAddress> list;
  for (size_t i = 0; i < families.size(); ++i) {
    ServerAddress a;
    a.family = families[i] == '6' ? AF_INET6 : AF_INET;
    a.text = std::string(1, families[i]) + std::to_string(i);
    list.push_back(a);
  }
  return list;
}

std::string texts_of(const std::vector<ServerAddress>& list) {
  std::string out;
  for (const ServerAddress& a : list) out += (out.empty() ? "" : " ") + a.text;
  return out;
}

TEST(ServerAddresses, FamiliesTakeTurnsAfterTheFirst) {
  const struct {
    const char* families;
    const char* order;
  } cases[] = {
      {"", ""},
      {"4", "40"},
      {"64", "60 41"},
      {"66644", "60 43 61 44 62"},
      {"4646", "40 61 42 63"},
      {"4444", "40 41 42 43"},
      {"6446", "60 41 63 42"},
  };
  for (const auto& c : cases) EXPECT_EQ(texts_of(connection_order(addresses_of(c.families))), c.order) << c.families;
}

ServerAddress loopback(int family, std::uint16_t port) {
  return *literal_address(family == AF_INET6 ? "::1" : "127.0.0.1", port);
}

// A name whose first address is dead: the connect goes on to the live one.
TEST(ServerAddresses, ADeadFirstAddressGivesWayToALiveOne) {
  testing_smtp::ScriptedSmtpServer live({});
  const std::uint16_t dead_port = unused_port();
  for (const ServerAddress& dead : {loopback(AF_INET6, live.port()), loopback(AF_INET, dead_port)}) {
    Socket socket = Socket::connect_to({dead, loopback(AF_INET, live.port())}, 2s, nullptr);
    EXPECT_EQ(socket.peer_address(), "127.0.0.1") << dead.text;
  }

  // One that never answers takes only its share of the time.
  testing_smtp::StalledListener stalled;
  const auto before = std::chrono::steady_clock::now();
  Socket socket = Socket::connect_to({loopback(AF_INET, stalled.port()), loopback(AF_INET, live.port())}, 1s, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_EQ(socket.peer_address(), "127.0.0.1");
  socket.close();
  live.finish();
}

TEST(ServerAddresses, WhenNoneAnswersTheLastCauseIsTold) {
  const std::uint16_t port = unused_port();
  try {
    Socket::connect_to({loopback(AF_INET6, port), loopback(AF_INET, port)}, 2s, nullptr);
    ADD_FAILURE() << "connected to nobody";
  } catch (const ECSmtp& failure) {
    EXPECT_TRUE(failure.error_code() == 104 || failure.error_code() == 109) << failure.error_code();
    EXPECT_EQ(failure.detail(), "127.0.0.1 port " + std::to_string(port) +
                                    ": Connection refused (the last of 2 addresses tried)");
  }
  std::atomic<bool> stop{true};
  try {
    testing_smtp::StalledListener stalled;
    Socket::connect_to({loopback(AF_INET, stalled.port()), loopback(AF_INET, port)}, 2s, &stop);
    ADD_FAILURE() << "a stopped connect went on";
  } catch (const ECSmtp& failure) {
    EXPECT_EQ(failure.error_code(), 402);
  }
}

}  // namespace
}  // namespace plenwick::smtp_detail
