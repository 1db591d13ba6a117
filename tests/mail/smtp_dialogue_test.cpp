// The command and reply exchange of CSmtp against a scripted server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "mail/base64.h"
#include "mail/smtp_memory_channel.h"
#include "mail/smtp_reply.h"
#include "smtp_test_support.h"

namespace plenwick {
namespace {

using namespace testing_smtp;
using Lines = std::vector<std::string>;

TEST(SmtpReply, CompletionAndCode) {
  struct Case { const char* what; std::string text; int code; };
  const Case cases[] = {
      {"single line", "250 ok\r\n", 250},
      {"bare three digits", "250\r\n", 250},
      {"multi-line", "250-a\r\n250-AUTH LOGIN\r\n250 SIZE\r\n", 250},
      {"code of the final line", "250-a\r\n421 bye\r\n", 421},
      {"continuation only", "250-a\r\n250-b\r\n", -1},
      {"final line without CR LF yet", "250-a\r\n250 ok", -1},
      {"short line is a continuation", "25\r\n250 ok\r\n", 250},
      {"four digits are no final line", "2500\r\n", -1},
      {"letters are no final line", "abc def\r\n", -1},
      {"bare LF does not end a line", "250 ok\n", -1},
  };
  for (const Case& c : cases) {
    const auto code = smtp_detail::complete_reply_code(c.text);
    EXPECT_EQ(code.value_or(-1), c.code) << c.what;
  }
}

TEST(SmtpReply, KeywordSearch) {
  struct Case { const char* text; const char* keyword; bool found; };
  const Case cases[] = {
      {"250-x\r\n250-AUTH LOGIN PLAIN\r\n", "AUTH", true},
      {"250-x\r\n250-AUTH=LOGIN\r\n", "AUTH", true},
      {"250-x\r\n250-AUTH LOGIN PLAIN\r\n", "PLAIN", true},
      {"250-x\r\n250 starttls\r\n", "STARTTLS", true},
      {"250-x\r\n250-AUTHENTICATE\r\n", "AUTH", false},
      {"AUTH LOGIN\r\n", "AUTH", false},
      {"250-x\r\n250-XAUTH LOGIN\r\n", "AUTH", false},
      {"250 AUTH", "AUTH", false},
      {"250 AUTH\r", "AUTH", false},
      {"", "AUTH", false},
      {"AUT", "AUTH", false},
      {"250-AUTH CRAM-MD5 DIGEST-MD5\r\n", "CRAM-MD5", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(smtp_detail::has_keyword(c.text, c.keyword), c.found) << c.text << " / " << c.keyword;
}

TEST(SmtpErrors, MessagesByCode) {
  struct Case { int code; const char* text; };
  const Case cases[] = {
      {203, "Undefined at least one reciepent"},
      {309, "Server returned error after sending RCPT TO"},
      {406, "Bad login or password"},
      {417, "AUTH LOGIN is not supported by the server"},
      {109, "Undefined error id"},
      {403, "Undefined error id"},
  };
  for (const Case& c : cases) EXPECT_EQ(ECSmtp(c.code).error_text(), c.text) << c.code;
}

TEST(SmtpDialogue, SplitMultiLineEhloThenOneMessage) {
  ScriptedSmtpServer server(Script{send("220 hi\r\n"), expect("EHLO "), send("250-test.exam"), pause(50),
                                   send("ple\r\n250-PIPELINING\r\n"), pause(50), send("250 8BITMIME\r\n")} +
                            message_exchange() + quit_exchange());
  {
    TestClient client(server.port());
    client.add_recipient("support@example.org");
    client.add_body_line("hello");
    EXPECT_EQ(client.send_mail_code(), 0);
    EXPECT_TRUE(client.is_connected());
    EXPECT_NE(client.trace_text().find("smtp: < 250-PIPELINING\n"), std::string::npos);
  }
  server.finish();
  EXPECT_TRUE(server.failures().empty()) << server.failures().front();
  const Lines expected{"<connect>", "EHLO " + CSmtp().local_host_name(), "MAIL FROM:<help@example.org>",
                       "RCPT TO:<support@example.org>", "DATA", "QUIT"};
  EXPECT_EQ(server.lines(), expected);
}

TEST(SmtpDialogue, BareThreeDigitRepliesAreComplete) {
  ScriptedSmtpServer server(Script{send("220\r\n"), expect("EHLO"), send("250\r\n"), expect("MAIL"),
                                   send("250\r\n"), expect("RCPT"), send("250\r\n"), expect("DATA"),
                                   send("354\r\n"), data(), send("250\r\n")} +
                            quit_exchange());
  {
    TestClient client(server.port());
    client.add_recipient("a@example.org");
    EXPECT_EQ(client.send_mail_code(), 0);
  }
  server.finish();
  EXPECT_TRUE(server.failures().empty());
}

TEST(SmtpDialogue, SecondMessageReusesTheOpenConnection) {
  ScriptedSmtpServer server(greeting_and_ehlo() + message_exchange() + message_exchange() + quit_exchange());
  {
    TestClient client(server.port());
    client.add_recipient("a@example.org");
    client.add_body_line("first");
    EXPECT_EQ(client.send_mail_code(), 0);
    client.clear_recipients();
    client.clear_body();
    client.add_recipient("b@example.org");
    client.add_body_line("second");
    EXPECT_EQ(client.send_mail_code(), 0);
  }
  server.finish();
  EXPECT_TRUE(server.failures().empty());
  EXPECT_EQ(server.connections(), 1);
  ASSERT_EQ(server.messages().size(), 2u);
  EXPECT_NE(server.messages()[1].find("To: <b@example.org>\r\n"), std::string::npos);
  EXPECT_EQ(server.messages()[1].find("first"), std::string::npos);
  EXPECT_EQ(server.lines()[6], "RCPT TO:<b@example.org>");
}

TEST(SmtpDialogue, RejectedRecipientQuitsAndTheNextSendConnectsAnew) {
  ScriptedSmtpServer server(greeting_and_ehlo() +
                            Script{expect("MAIL"), send("250 ok\r\n"), expect("RCPT"), send("550 no such user\r\n")} +
                            quit_exchange() + Script{accept()} + greeting_and_ehlo() + message_exchange() +
                            quit_exchange());
  {
    TestClient client(server.port());
    client.add_recipient("nobody@example.org");
    EXPECT_EQ(client.send_mail_code(), 309);
    EXPECT_FALSE(client.is_connected());
    EXPECT_EQ(client.send_mail_code(), 0);
  }
  server.finish();
  EXPECT_TRUE(server.failures().empty()) << server.failures().front();
  EXPECT_EQ(server.connections(), 2);
}

TEST(SmtpDialogue, FailuresWithoutQuit) {
  struct Case { const char* what; Script script; int code; };
  const Case cases[] = {
      {"greeting not 220", {send("554 go away\r\n")}, 402},
      {"EHLO refused", {send("220 hi\r\n"), expect("EHLO"), send("502 no\r\n")}, 301},
      {"530 to a login step",
       greeting_and_ehlo("250-x\r\n250 AUTH LOGIN\r\n") +
           Script{expect("AUTH LOGIN"), send("530 5.7.0 Must issue a STARTTLS command first\r\n")},
       303},
  };
  for (const Case& c : cases) {
    ScriptedSmtpServer server(c.script);
    {
      TestClient client(server.port(), SecurityMode::plain, true);
      client.set_login("user");
      client.set_password("secret");
      client.add_recipient("a@example.org");
      EXPECT_EQ(client.send_mail_code(), c.code) << c.what;
      EXPECT_FALSE(client.is_connected());
    }
    server.finish();
    EXPECT_FALSE(server.saw_line_starting("QUIT")) << c.what;
  }
}

TEST(SmtpDialogue, EmptySenderFailsAfterLoginWithQuit) {
  ScriptedSmtpServer server(greeting_and_ehlo("250-x\r\n250 AUTH PLAIN\r\n") +
                            Script{expect("AUTH PLAIN "), send("235 ok\r\n")} + quit_exchange());
  {
    TestClient client(server.port(), SecurityMode::plain, true);
    client.set_login("user");
    client.set_password("secret");
    client.set_sender_address("");
    client.add_recipient("a@example.org");
    EXPECT_EQ(client.send_mail_code(), 201);
  }
  server.finish();
  EXPECT_TRUE(server.failures().empty());
  EXPECT_TRUE(server.saw_line_starting("QUIT"));
  EXPECT_FALSE(server.saw_line_starting("MAIL"));
}

TEST(SmtpDialogue, NoToRecipientFailsAfterMailFrom) {
  ScriptedSmtpServer server(greeting_and_ehlo() + Script{expect("MAIL FROM"), send("250 ok\r\n")} +
                            quit_exchange());
  {
    TestClient client(server.port());
    client.add_cc_recipient("cc@example.org");
    client.add_bcc_recipient("bcc@example.org");
    EXPECT_EQ(client.send_mail_code(), 203);
  }
  server.finish();
  EXPECT_TRUE(server.failures().empty());
  EXPECT_FALSE(server.saw_line_starting("RCPT"));
}

TEST(SmtpDialogue, SilentOrVanishingServers) {
  struct Case { const char* what; Script script; int code; };
  const Case cases[] = {
      {"never greets", {pause(1000)}, 402},
      {"closes mid-reply", {send("220 hi\r\n"), expect("EHLO"), send("250-test\r\n"), close_connection()}, 400},
      {"no reply to DATA",
       greeting_and_ehlo() + Script{expect("MAIL"), send("250 ok\r\n"), expect("RCPT"), send("250 ok\r\n"),
                                    expect("DATA"), pause(1000)},
       402},
  };
  for (const Case& c : cases) {
    ScriptedSmtpServer server(c.script);
    {
      TestClient client(server.port());
      client.limit_timeouts(std::chrono::milliseconds(300));
      client.add_recipient("a@example.org");
      EXPECT_EQ(client.send_mail_code(), c.code) << c.what;
    }
    server.finish();
  }
}

TEST(SmtpDialogue, ConnectThatNeverCompletesGives403) {
  StalledListener listener;
  TestClient client(listener.port());
  client.limit_timeouts(std::chrono::milliseconds(300));
  client.add_recipient("a@example.org");
  const int code = client.send_mail_code();
  EXPECT_EQ(code, 403);
  EXPECT_EQ(ECSmtp(code).error_text(), "Undefined error id");
}

TEST(SmtpDialogue, UnknownHostAndRefusedConnection) {
  TestClient unknown(25);
  unknown.set_server(25, "no-such-host.invalid", false);
  EXPECT_EQ(unknown.send_mail_code(), 105);

  TestClient refused(unused_port());
  const int code = refused.send_mail_code();
  EXPECT_TRUE(code == 104 || code == 109) << code;
}

TEST(SmtpDialogue, FailuresCarryTheirCause) {
  TestClient unknown(25);
  unknown.set_server(25, "no-such-host.invalid", false);
  EXPECT_EQ(unknown.send_mail_code(), 105);
  EXPECT_TRUE(unknown.last_detail.starts_with("no-such-host.invalid: ")) << unknown.last_detail;
  EXPECT_GT(unknown.last_detail.size(), std::string("no-such-host.invalid: ").size());

  const std::uint16_t port = unused_port();
  TestClient refused(port);
  refused.add_recipient("a@example.org");
  refused.send_mail_code();
  EXPECT_EQ(refused.last_detail, "127.0.0.1 port " + std::to_string(port) + ": Connection refused");
  EXPECT_NE(refused.trace_text().find("Connection refused)"), std::string::npos) << refused.trace_text();

  ScriptedSmtpServer server(greeting_and_ehlo() +
                            Script{expect("MAIL"), send("250 ok\r\n"), expect("RCPT"), send("550 5.1.1 no such user\r\n")} +
                            quit_exchange());
  {
    TestClient client(server.port());
    client.add_recipient("nobody@example.org");
    EXPECT_EQ(client.send_mail_code(), 309);
    EXPECT_EQ(client.last_detail, "the server answered: 550 5.1.1 no such user");
  }
  server.finish();
}

// The server ends a connection kept from the first message (its idle
// timeout); the second message goes out over a new connection, silently.
TEST(SmtpDialogue, StaleKeptConnectionIsReplacedOnce) {
  struct Case { const char* what; Script goodbye; };
  const Case cases[] = {
      {"closed", {close_connection()}},
      {"421 and closed", {send("421 4.4.2 idle for too long\r\n"), close_connection()}},
      {"421 to MAIL FROM", {expect("MAIL FROM"), send("421 4.3.2 shutting down\r\n"), close_connection()}},
  };
  for (const Case& c : cases) {
    ScriptedSmtpServer server(greeting_and_ehlo() + message_exchange() + c.goodbye + Script{accept()} +
                              greeting_and_ehlo() + message_exchange() + quit_exchange());
    {
      TestClient client(server.port());
      client.add_recipient("a@example.org");
      client.add_body_line("first");
      EXPECT_EQ(client.send_mail_code(), 0) << c.what;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the server says goodbye meanwhile
      client.clear_body();
      client.add_body_line("second");
      EXPECT_EQ(client.send_mail_code(), 0) << c.what << ": " << client.last_detail;
      EXPECT_EQ(client.trace_text().find("error"), std::string::npos) << client.trace_text();
    }
    server.finish();
    EXPECT_TRUE(server.failures().empty()) << c.what << ": " << server.failures().front();
    EXPECT_EQ(server.connections(), 2) << c.what;
    ASSERT_EQ(server.messages().size(), 2u) << c.what;
    EXPECT_NE(server.messages()[1].find("second"), std::string::npos);
  }
}

TEST(SmtpDialogue, OnlyOneNewAttemptAfterAStaleConnection) {
  ScriptedSmtpServer server(greeting_and_ehlo() + message_exchange() +
                            Script{close_connection(), accept(), send("554 5.3.2 not now\r\n")});
  {
    TestClient client(server.port());
    client.add_recipient("a@example.org");
    EXPECT_EQ(client.send_mail_code(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(client.send_mail_code(), 402);
    EXPECT_EQ(client.last_detail, "the server answered: 554 5.3.2 not now");
  }
  server.finish();
  EXPECT_EQ(server.connections(), 2);
}

// A send on a fresh connection that fails the same way is not repeated.
TEST(SmtpDialogue, A421OnAFreshConnectionIsReported) {
  ScriptedSmtpServer server(greeting_and_ehlo() + Script{expect("MAIL FROM"), send("421 4.3.2 busy\r\n")} +
                            quit_exchange());
  {
    TestClient client(server.port());
    client.add_recipient("a@example.org");
    EXPECT_EQ(client.send_mail_code(), 300);
  }
  server.finish();
  EXPECT_EQ(server.connections(), 1);
}

TEST(SmtpDialogue, AbandonEndsAWaitAtOnce) {
  ScriptedSmtpServer server(Script{pause(1500)});
  TestClient client(server.port());
  client.limit_timeouts(std::chrono::milliseconds(10000));
  client.add_recipient("a@example.org");
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    client.abandon();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.send_mail_code(), 402);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(client.last_detail, "the send was abandoned");
  stopper.join();
  server.finish();
}

TEST(SmtpDialogue, OverlongReplyFailsWith408) {
  std::string huge = "250-x\r\n";
  while (huge.size() < 12000) huge += "250-" + std::string(70, 'k') + "\r\n";
  ScriptedSmtpServer server(Script{send("220 hi\r\n"), expect("EHLO"), send(huge + "250 end\r\n")} +
                            quit_exchange());
  {
    TestClient client(server.port());
    client.add_recipient("a@example.org");
    EXPECT_EQ(client.send_mail_code(), 408);
  }
  server.finish();
}

TEST(SmtpDialogue, RecipientAddressesAreChecked) {
  CSmtp client;
  EXPECT_THROW(client.add_recipient(static_cast<const char*>(nullptr)), ECSmtp);
  for (const char* bad : {"", "a@example.org\r\nRCPT TO:<b@example.org>", "a@example.org\n",
                          "b@y.test> NOTIFY=NEVER", "b@y.test>", "<b@y.test", "b @y.test", "b@y.test\t",
                          "b@y\x7f.test"}) {
    for (auto add : {&CSmtp::add_cc_recipient, &CSmtp::add_bcc_recipient}) {
      EXPECT_THROW((client.*add)(bad, ""), ECSmtp) << bad;
    }
    try {
      client.add_recipient(std::string(bad));
      ADD_FAILURE() << "accepted " << bad;
    } catch (const ECSmtp& failure) {
      EXPECT_EQ(failure.error_code(), 209);
    }
  }
  EXPECT_TRUE(client.recipient_list().empty());
}

TEST(SmtpDialogue, SenderAddressWithBracketsOrSpacesIsRefusedBeforeMailFrom) {
  for (const char* bad : {"a@x.test> SIZE=1", "a@x.test> BODY=8BITMIME", "a @x.test", "a@x.test\r\nRSET"}) {
    ScriptedSmtpServer server(greeting_and_ehlo() + quit_exchange());
    {
      TestClient client(server.port());
      client.set_sender_address(bad);
      client.add_recipient("b@y.test");
      EXPECT_EQ(client.send_mail_code(), 201) << bad;
    }
    server.finish();
    EXPECT_FALSE(server.saw_line_starting("MAIL")) << bad;
  }
}

// --- The dialogue over in-memory channels: no sockets, no threads ----------

// A server that accepts everything: greeting, EHLO with `ehlo`, STARTTLS,
// a LOGIN exchange, the message, QUIT.
std::shared_ptr<MemoryConversation> willing_server(std::string ehlo = "250-memory\r\n250 AUTH LOGIN\r\n") {
  auto conversation = std::make_shared<MemoryConversation>();
  conversation->say("220 memory ESMTP\r\n");
  auto login_lines = std::make_shared<int>(0);
  conversation->answer = [ehlo, login_lines](const std::string& line) -> std::string {
    if (line.starts_with("EHLO ")) return ehlo;
    if (line == "STARTTLS") return "220 go ahead\r\n";
    if (line == "AUTH LOGIN") return "334 VXNlcm5hbWU6\r\n";
    if (*login_lines < 2 && !line.empty() && line.find(' ') == std::string::npos && line.find(':') == std::string::npos &&
        line != "DATA" && line != "QUIT" && line != ".")
      return ++*login_lines == 1 ? "334 UGFzc3dvcmQ6\r\n" : "235 welcome\r\n";
    if (line.starts_with("MAIL FROM:") || line.starts_with("RCPT TO:")) return "250 ok\r\n";
    if (line == "DATA") return "354 go ahead\r\n";
    if (line == ".") return "250 queued\r\n";
    if (line == "QUIT") return "221 bye\r\n";
    return "500 what?\r\n";
  };
  return conversation;
}

// A client whose connections are the given conversations, in turn.
struct MemoryClient : TestClient {
  std::vector<std::shared_ptr<MemoryConversation>> servers;
  std::size_t opened = 0;

  explicit MemoryClient(std::vector<std::shared_ptr<MemoryConversation>> conversations,
                        SecurityMode mode = SecurityMode::plain, bool authenticate = false)
      : TestClient(25, mode, authenticate), servers(std::move(conversations)) {
    set_connector([this](std::uint16_t, const std::string&, bool implicit_tls) -> std::unique_ptr<SmtpChannel> {
      if (opened == servers.size()) throw ECSmtp(104, "no more conversations");
      auto channel = std::make_unique<MemoryChannel>(servers[opened++]);
      if (implicit_tls) return channel->start_tls("127.0.0.1", std::chrono::milliseconds(0));
      return channel;
    });
    add_recipient("support@example.org");
  }
};

TEST(SmtpMemoryDialogue, StarttlsLoginAndMessageInOrder) {
  auto server = willing_server("250-memory\r\n250-STARTTLS\r\n250 AUTH LOGIN PLAIN\r\n");
  {
    MemoryClient client({server}, SecurityMode::starttls, true);
    client.set_login("tim");
    client.set_password("secret");
    client.add_body_line("hello");
    EXPECT_EQ(client.send_mail_code(), 0) << client.last_detail;
  }
  const std::string ehlo = "EHLO " + CSmtp().local_host_name();
  const Lines expected{ehlo, "STARTTLS", ehlo, "AUTH LOGIN", to_base64("tim"), to_base64("secret"),
                       "MAIL FROM:<help@example.org>", "RCPT TO:<support@example.org>", "DATA", "QUIT"};
  EXPECT_EQ(server->lines, expected);
  EXPECT_TRUE(server->tls);
  ASSERT_EQ(server->messages.size(), 1u);
  EXPECT_TRUE(server->messages[0].ends_with("\r\n\r\nhello\r\n"));
}

TEST(SmtpMemoryDialogue, KeptConnectionEndedBy421IsReplacedOnce) {
  auto first = willing_server("250 memory\r\n");
  auto second = willing_server("250 memory\r\n");
  MemoryClient client({first, second});
  EXPECT_EQ(client.send_mail_code(), 0);
  // The server's idle timeout strikes.
  first->say("421 4.4.2 memory Error: timeout exceeded\r\n");
  first->closed = true;
  EXPECT_EQ(client.send_mail_code(), 0) << client.last_detail;
  EXPECT_EQ(client.opened, 2u);
  EXPECT_EQ(first->messages.size(), 1u);
  EXPECT_EQ(second->messages.size(), 1u);
  EXPECT_EQ(std::count(first->lines.begin(), first->lines.end(), "QUIT"), 0) << "nothing more to a server that left";
}

TEST(SmtpMemoryDialogue, A421AnswerToMailFromOnAKeptConnectionIsReplacedOnce) {
  auto first = willing_server("250 memory\r\n");
  auto second = willing_server("250 memory\r\n");
  auto third = willing_server("250 memory\r\n");
  MemoryClient client({first, second, third});
  EXPECT_EQ(client.send_mail_code(), 0);
  first->answer = [](const std::string&) { return std::string("421 4.3.2 shutting down\r\n"); };
  EXPECT_EQ(client.send_mail_code(), 0) << client.last_detail;
  EXPECT_EQ(client.opened, 2u);
  // On the new connection a 421 is an answer like any other: reported.
  second->answer = [](const std::string& line) {
    return std::string(line == "QUIT" ? "221 bye\r\n" : "421 4.3.2 shutting down\r\n");
  };
  EXPECT_EQ(client.send_mail_code(), 0) << client.last_detail;  // still stale: replaced by the third
  EXPECT_EQ(client.opened, 3u);
}

}  // namespace
}  // namespace plenwick
