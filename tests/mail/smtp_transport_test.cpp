// The server's addresses: literal IPv4 and IPv6, the order they are tried
// in, a connect that goes on past an address that does not answer (staggered
// attempts, the first to connect wins), and a name lookup that is bounded by
// the connect timeout and ends when the send is abandoned.
#include "mail/smtp_transport.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>

#include "mail/smtp.h"
#include "tests/mail/hung_lookup.h"
#include "tests/mail/scripted_smtp_server.h"
#include "tests/mail/smtp_test_support.h"

namespace plenwick::smtp_detail {
namespace {

using namespace std::chrono_literals;
using testing_smtp::unused_port;

// Checks how a server name becomes a connected socket: parsing literals, ordering the addresses,
// trying them in staggered attempts, and giving up in time. The ServerAddresses tests call the
// address functions and Socket::connect_to directly, while most ConnectionFailover tests send a
// whole message through a client with an injected lookup. Dead addresses are played in two ways:
// an unused port refuses at once, a StalledListener stays silent. Elapsed times are compared with
// bounds, since the right address reached too late also counts as a failure.
TEST(ServerAddresses, LiteralsOfBothFamilies) {
  // Family 0 marks text that must not pass as a literal: a name, an unclosed bracket, an address
  // of three parts, text after the bracket, and nothing at all. The numeric form is normalized, so
  // "[2001:DB8::0:1]" gives "2001:db8::1" without brackets.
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
    // Stops here on a missing address, because the lines below dereference it.
    ASSERT_TRUE(address) << c.host;
    EXPECT_EQ(address->family, c.family) << c.host;
    EXPECT_EQ(address->numeric, c.numeric) << c.host;
    EXPECT_EQ(address->text, std::string(c.numeric) + " port 587");
  }
  EXPECT_EQ(resolve_server("[::1]", 25).size(), 1u);
  // The top-level domain .invalid is reserved and has no hosts, so this lookup has to fail, with
  // code 105.
  try {
    resolve_server("no-such-host.invalid", 25);
    ADD_FAILURE() << "an unknown name resolved";
  } catch (const ECSmtp& failure) {
    EXPECT_EQ(failure.error_code(), 105);
  }
}

// Builds a list from a string of family digits. The text of an address is its digit followed by
// its index, so "64" gives "60" (IPv6) and "41" (IPv4), and a reordered list still shows where its
// entries came from.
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

// The family of the first address leads, then the families alternate, and within a family the
// given order stays. "6446" gives 60, then the first IPv4 41, the next IPv6 63 and the last IPv4
// 42. When one family runs out, the rest of the other follows, as 62 does for "66644".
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

// The dereference relies on both texts being valid literals.
ServerAddress loopback(int family, std::uint16_t port) {
  return *literal_address(family == AF_INET6 ? "::1" : "127.0.0.1", port);
}

// A name whose first address is dead: the connect goes on to the live one.
TEST(ServerAddresses, ADeadFirstAddressGivesWayToALiveOne) {
  testing_smtp::ScriptedSmtpServer live({});
  const std::uint16_t dead_port = unused_port();
  // The first candidate is the IPv6 loopback on the live server's own port, the second an IPv4
  // port nobody listens on. The peer address tells that the IPv4 server was reached in both
  // rounds.
  for (const ServerAddress& dead : {loopback(AF_INET6, live.port()), loopback(AF_INET, dead_port)}) {
    Socket socket = Socket::connect_to({dead, loopback(AF_INET, live.port())}, 2s, nullptr);
    EXPECT_EQ(socket.peer_address(), "127.0.0.1") << dead.text;
  }

  // One that never answers takes only its share of the time.
  testing_smtp::StalledListener stalled;
  const auto before = std::chrono::steady_clock::now();
  // The limit of 1 s covers the whole connect, so the silent first address must not use it up
  // before the second is tried.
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
  // The flag is already set when the connect begins, so the call has to end with 402 instead of
  // reaching either address.
  std::atomic<bool> stop{true};
  try {
    testing_smtp::StalledListener stalled;
    Socket::connect_to({loopback(AF_INET, stalled.port()), loopback(AF_INET, port)}, 2s, &stop);
    ADD_FAILURE() << "a stopped connect went on";
  } catch (const ECSmtp& failure) {
    EXPECT_EQ(failure.error_code(), 402);
  }
}

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds: 100.9 ms counts as 100.
std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Sends one message to "mail.plenwick.test", whose addresses `lookup` gives.
struct FailoverClient : testing_smtp::TestClient {
  FailoverClient(std::uint16_t port, std::vector<std::string> addresses) : TestClient(port) {
    set_server(port, "mail.plenwick.test", false);
    set_host_lookup([addresses](const std::string&) { return addresses; });
    set_connect_timeout(10s);
    add_recipient("a@example.org");
  }
};

// The road of the send through the server's addresses: a silent first
// address holds the second back only for the attempt delay; one that
// refuses not at all.
TEST(ConnectionFailover, ASilentOrRefusingAddressGivesWayToTheNext) {
  using testing_smtp::greeting_and_ehlo;
  using testing_smtp::message_exchange;
  using testing_smtp::quit_exchange;
  enum class First { silent, refusing };
  struct Case {
    const char* what;
    First first;
    std::vector<std::string> addresses;
    std::chrono::milliseconds attempt_delay;  // 0: the standard 250 ms
  };
  const Case cases[] = {
      {"IPv6 silent, IPv4 answers", First::silent, {"::1", "127.0.0.1"}, 0ms},
      {"IPv6 silent, IPv4 answers, a delay of 100 ms", First::silent, {"::1", "127.0.0.1"}, 100ms},
      {"IPv6 refuses, IPv4 answers", First::refusing, {"::1", "127.0.0.1"}, 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_smtp::ScriptedSmtpServer server(greeting_and_ehlo() + message_exchange() + quit_exchange());
    std::optional<testing_smtp::StalledListener> silent;
    // The listener takes the server's port on ::1, because the client uses one port for all its
    // addresses. In the refusing case nothing is set up there, and the connect to ::1 fails at
    // once.
    if (c.first == First::silent) silent.emplace(AF_INET6, server.port());
    std::chrono::milliseconds elapsed{};
    {
      FailoverClient client(server.port(), c.addresses);
      // The setter is skipped for 0, which leaves the standard delay in force.
      if (c.attempt_delay.count() != 0) client.set_connection_attempt_delay(c.attempt_delay);
      const auto start = Clock::now();
      EXPECT_EQ(client.send_mail_code(), 0) << client.last_detail;
      elapsed = since(start);
    }
    server.finish();
    // The silent attempt must not show up at the scripted server as a second connection.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_TRUE(server.failures().empty());
    // The whole send, its dialogue included, is done within a second; a
    // silent first address costs at least the attempt delay.
    EXPECT_LT(elapsed, 1s);
    if (c.first == First::silent) {
      // The lower bound proves that the first address was really given its turn: 100 ms where the
      // case sets a delay, otherwise the standard one.
      EXPECT_GE(elapsed, c.attempt_delay.count() ? c.attempt_delay : smtp_connection_attempt_delay);
    }
    std::printf("[ measured ] %s: the send reached the second address and ended after %lld ms\n", c.what,
                static_cast<long long>(elapsed.count()));
  }
}

// Separates two kinds of failure: 403 when there are addresses but none answers in time, 105 when
// the lookup yields nothing usable. The entry "mail.example" shows that a lookup has to return
// literals; a name in its result is not looked up again.
TEST(ConnectionFailover, FailuresOfTheConnectStep) {
  struct Case {
    const char* what;
    std::vector<std::string> addresses;
    int code;
    std::string detail;
  };
  testing_smtp::StalledListener silent_v4(AF_INET);
  // Made second, because it borrows the port that the IPv4 listener received.
  testing_smtp::StalledListener silent_v6(AF_INET6, silent_v4.port());
  const Case cases[] = {
      {"no address answers", {"::1", "127.0.0.1"}, 403, "no answer from any of the 2 addresses within 300 ms"},
      {"the lookup gives no address", {}, 105, "mail.plenwick.test: no IPv4 or IPv6 address"},
      {"the lookup gives something else", {"mail.example"}, 105,
       "mail.plenwick.test: the lookup gave \"mail.example\", which is no address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailoverClient client(silent_v4.port(), c.addresses);
    client.set_connect_timeout(300ms);
    EXPECT_EQ(client.send_mail_code(), c.code);
    EXPECT_EQ(client.last_detail, c.detail);
  }
}

using testing_smtp::HungLookup;

TEST(ConnectionFailover, AHungNameLookupEndsWithTheSendOrItsTimeout) {
  HungLookup hung;
  // Abandoned: the send runs on a worker whose result nobody waits for
  // any more; abandon() ends it within 100 ms.
  {
    FailoverClient client(25, {});
    client.set_host_lookup(hung.lookup());
    // A future from std::async waits for its task when destroyed. It is declared after the client,
    // so even an early return from a failed ASSERT ends the worker before the client goes away.
    auto send = std::async(std::launch::async, [&] { return client.send_mail_code(); });
    // Without this wait abandon() could come before the lookup has begun, and the test would not
    // reach the case it is about.
    ASSERT_TRUE(hung.wait_until_entered());
    const auto abandoned_at = Clock::now();
    client.abandon();
    ASSERT_EQ(send.wait_for(1s), std::future_status::ready) << "the send still waits for the lookup";
    const auto elapsed = since(abandoned_at);
    // get() comes before last_detail is read, since the worker writes that string.
    EXPECT_EQ(send.get(), 402);
    EXPECT_EQ(client.last_detail, "the send was abandoned during the name lookup");
    EXPECT_LT(elapsed, 1s);
    std::printf("[ measured ] the send abandoned during a hung name lookup returned after %lld ms\n",
                static_cast<long long>(elapsed.count()));
  }
  // Bounded by the connect timeout.
  {
    FailoverClient client(25, {});
    client.set_host_lookup(hung.lookup());
    client.set_connect_timeout(300ms);
    const auto start = Clock::now();
    // A lookup that runs out of time counts as a failed lookup, 105, although the connect timeout
    // bounds it.
    EXPECT_EQ(client.send_mail_code(), 105);
    const auto elapsed = since(start);
    EXPECT_EQ(client.last_detail, "mail.plenwick.test: no answer from the name lookup within 300 ms");
    EXPECT_LT(elapsed, 1s);
    std::printf("[ measured ] a hung name lookup with a timeout of 300 ms ended the send after %lld ms\n",
                static_cast<long long>(elapsed.count()));
  }
}

// At the socket: the first to connect wins even when it was started last,
// and the attempts still running are closed.
// Connections waiting to be accepted by (SYN_SENT towards) local `port`,
// from /proc/net/tcp.
int waiting_connections(std::uint16_t port) {
  std::FILE* tcp = std::fopen("/proc/self/net/tcp", "r");
  if (!tcp) return -1;
  // The table gives ports as four hex digits, with the state right after the remote address; 02 is
  // SYN_SENT. Port 587 gives ":024B 02 ", nine characters and the terminator. The file lists IPv4
  // sockets only.
  char remote[16];
  std::snprintf(remote, sizeof remote, ":%04X 02 ", port);  // remote port, then the state
  char line[512];
  int count = 0;
  while (std::fgets(line, sizeof line, tcp))
    if (std::string(line).find(remote) != std::string::npos) ++count;
  std::fclose(tcp);
  return count;
}

TEST(ConnectionFailover, TheFirstToConnectWinsAndTheOthersAreClosed) {
  testing_smtp::ScriptedSmtpServer live({});
  testing_smtp::StalledListener silent;
  // The listener may have waiting connections of its own, so the test compares with this count
  // instead of with 0. A result of -1 means that the table could not be opened.
  const int waiting_before = waiting_connections(silent.port());
  ASSERT_GE(waiting_before, 0);
  const auto start = Clock::now();
  // With a delay of 50 ms the attempts start at about 0, 50 and 100 ms. The first two hang at the
  // silent port and the third connects, so the winner is the one started last.
  Socket socket = Socket::connect_to({loopback(AF_INET, silent.port()), loopback(AF_INET, silent.port()),
                                      loopback(AF_INET, live.port())},
                                     10s, nullptr, 50ms);
  const auto elapsed = since(start);
  EXPECT_EQ(socket.peer_address(), "127.0.0.1");
  EXPECT_GE(elapsed, 100ms) << "the third attempt starts after two delays";
  EXPECT_LT(elapsed, 1s);
  // Counted while the winning socket is still open, so the losers must have been closed by
  // connect_to itself.
  EXPECT_EQ(waiting_connections(silent.port()), waiting_before) << "attempts left waiting for the silent address";
  socket.close();
  live.finish();
}

}  // namespace
}  // namespace plenwick::smtp_detail
