// The command and reply exchange of CSmtp against a scripted server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

#include "mail/base64.h"
#include "mail/smtp_memory_channel.h"
#include "mail/smtp_reply.h"
#include "smtp_test_support.h"

namespace plenwick {
namespace {

using namespace testing_smtp;
using Lines = std::vector<std::string>;

// Each row pairs raw reply text with the code the parser must report, and -1 stands for "no
// complete reply yet". Only a final line counts: three digits followed by a space or by nothing,
// ended by CR LF. In "250-a\r\n421 bye\r\n" the first line is a continuation, so the result is 421
// and not 250.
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
    // The parser returns an empty optional for an incomplete reply; value_or(-1) folds that into
    // an int, so one column can hold both outcomes.
    const auto code = smtp_detail::complete_reply_code(c.text);
    EXPECT_EQ(code.value_or(-1), c.code) << c.what;
  }
}

// The keyword must stand as a whole word behind the code and its separator. "AUTH=LOGIN" matches
// AUTH, while "AUTHENTICATE" and "XAUTH" do not. The word may be a later one on the line, as PLAIN
// is, and letter case is ignored. A keyword at the very end of the text, or followed by a lone CR,
// is not found, because its line is not finished.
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

// The first word of each complete capability line becomes an extension in capital letters, and the
// words behind AUTH become mechanisms. The greeting line is not treated specially, so the server's
// name appears among the extensions too, as X does for "250-x". Several AUTH lines merge into one
// set. A line without its CR LF, without a code, or with nothing directly behind the separator
// adds nothing.
TEST(SmtpReply, CapabilitiesOfAnEhloReply) {
  using Names = std::set<std::string>;
  struct Case { const char* what; std::string reply; Names extensions, mechanisms; };
  const Case cases[] = {
      {"Postfix after STARTTLS",
       "250-mail.plenwick.test\r\n250-PIPELINING\r\n250-SIZE 10240000\r\n250-VRFY\r\n250-ETRN\r\n"
       "250-AUTH PLAIN LOGIN CRAM-MD5 DIGEST-MD5 SCRAM-SHA-256\r\n250-ENHANCEDSTATUSCODES\r\n250-8BITMIME\r\n"
       "250-DSN\r\n250 CHUNKING\r\n",
       {"MAIL.PLENWICK.TEST", "PIPELINING", "SIZE", "VRFY", "ETRN", "AUTH", "ENHANCEDSTATUSCODES", "8BITMIME", "DSN",
        "CHUNKING"},
       {"PLAIN", "LOGIN", "CRAM-MD5", "DIGEST-MD5", "SCRAM-SHA-256"}},
      {"old AUTH= form, small letters", "250-x\r\n250-auth=login plain\r\n250 starttls\r\n",
       {"X", "AUTH", "STARTTLS"}, {"LOGIN", "PLAIN"}},
      {"AUTH lines add up", "250-x\r\n250-AUTH PLAIN\r\n250-AUTH=LOGIN XOAUTH2\r\n250 AUTH OAUTHBEARER\r\n",
       {"X", "AUTH"}, {"PLAIN", "LOGIN", "XOAUTH2", "OAUTHBEARER"}},
      {"words after the keyword offer nothing", "250-x Hello STARTTLS\r\n250 SIZE 1000 AUTH PLAIN\r\n",
       {"X", "SIZE"}, {}},
      {"lines that are no capability lines", "250-x\r\n25\r\nAUTH LOGIN\r\n250-\r\n250- PLAIN\r\n250 8BITMIME",
       {"X"}, {}},
      {"a single line", "250 memory\r\n", {"MEMORY"}, {}},
  };
  for (const Case& c : cases) {
    const auto capabilities = smtp_detail::Capabilities::from_ehlo_reply(c.reply);
    EXPECT_EQ(capabilities.extensions(), c.extensions) << c.what;
    EXPECT_EQ(capabilities.mechanisms(), c.mechanisms) << c.what;
    // Every name found is one that the keyword search finds too.
    for (const Names* names : {&capabilities.extensions(), &capabilities.mechanisms()})
      for (const std::string& name : *names) EXPECT_TRUE(smtp_detail::has_keyword(c.reply, name)) << c.what << name;
  }
  // The queries take names in small letters although the sets hold capitals, so they must ignore
  // case. The two negative checks use names that this reply lacks: SCRAM-SHA-1 must not match on
  // the strength of SCRAM-SHA-256.
  const auto postfix = smtp_detail::Capabilities::from_ehlo_reply(cases[0].reply);
  EXPECT_TRUE(postfix.offers("8bitmime"));
  EXPECT_TRUE(postfix.offers_mechanism("scram-sha-256"));
  EXPECT_FALSE(postfix.offers("STARTTLS"));
  EXPECT_FALSE(postfix.offers_mechanism("SCRAM-SHA-1"));
}

// Each step's row sits at the step's index; the standard steps keep their
// timeouts and codes, the later logins come after them.
TEST(SmtpSteps, TableIsIndexedByStep) {
  using S = SmtpStepId;
  // Timeouts are in seconds, expected is the reply code that lets the dialogue go on, and error is
  // the code reported when the step fails. The data_block row has zeros for receive timeout, reply
  // and error because the server answers only after data_end, not after each block.
  struct Row { S step; long send_seconds, receive_seconds; int expected, error; };
  const Row rows[] = {
      {S::greeting, 0, 300, 220, 402},          {S::ehlo, 300, 300, 250, 301},
      {S::auth_plain, 300, 300, 235, 302},      {S::auth_login, 300, 300, 334, 303},
      {S::auth_cram_md5, 300, 300, 334, 304},   {S::auth_digest_md5, 300, 300, 334, 305},
      {S::digest_response, 300, 300, 334, 306}, {S::login_user, 300, 300, 334, 407},
      {S::login_password, 300, 300, 235, 406},  {S::mail_from, 300, 300, 250, 300},
      {S::rcpt_to, 300, 300, 250, 309},         {S::data, 300, 120, 354, 307},
      {S::data_block, 180, 0, 0, 0},            {S::data_end, 180, 600, 250, 310},
      {S::quit, 300, 300, 221, 308},            {S::starttls, 300, 300, 220, 413},
      {S::auth_scram_sha_256, 300, 300, 334, 311}, {S::scram_final, 300, 300, 334, 406},
      {S::auth_oauthbearer, 300, 300, 235, 312},   {S::auth_xoauth2, 300, 300, 235, 313},
      {S::auth_cancel, 300, 300, 501, 406},
  };
  // This has to be an ASSERT: the loop indexes rows by smtp_step_count, so with fewer rows it
  // would read past the end of the array.
  ASSERT_EQ(std::size(rows), smtp_step_count);
  for (std::size_t i = 0; i < smtp_step_count; ++i) {
    const SmtpStep& step = smtp_steps[i];
    EXPECT_EQ(step.step, rows[i].step) << i;
    // The check against rows alone would pass if both tables shared one wrong order. This one ties
    // the enum value to the position, which a lookup by step relies on.
    EXPECT_EQ(static_cast<std::size_t>(step.step), i);
    EXPECT_EQ(step.send_timeout, std::chrono::seconds(rows[i].send_seconds)) << i;
    EXPECT_EQ(step.receive_timeout, std::chrono::seconds(rows[i].receive_seconds)) << i;
    EXPECT_EQ(step.expected_reply, rows[i].expected) << i;
    EXPECT_EQ(step.error_code, rows[i].error) << i;
  }
}

// The codes 109 and 403 have no text of their own and share the fallback, so a caller has to tell
// them apart by number.
TEST(SmtpErrors, MessagesByCode) {
  struct Case { int code; const char* text; };
  const Case cases[] = {
      {203, "Undefined at least one reciepent"},
      {309, "Server returned error after sending RCPT TO"},
      {406, "Bad login or password"},
      {417, "AUTH LOGIN is not supported by the server"},
      {311, "Server returned error after sending AUTH SCRAM-SHA-256"},
      {312, "Server returned error after sending AUTH OAUTHBEARER"},
      {313, "Server returned error after sending AUTH XOAUTH2"},
      {418, "Server returned a bad SCRAM-SHA-256 challenge"},
      {109, "Undefined error id"},
      {403, "Undefined error id"},
  };
  for (const Case& c : cases) EXPECT_EQ(ECSmtp(c.code).error_text(), c.text) << c.code;
}

// The EHLO reply arrives in three pieces, one of them cut inside the host name, with pauses
// between them. The client must collect bytes until the final line "250 8BITMIME" is whole, and
// must not take one read for one reply.
TEST(SmtpDialogue, SplitMultiLineEhloThenOneMessage) {
  ScriptedSmtpServer server(Script{send("220 hi\r\n"), expect("EHLO "), send("250-test.exam"), pause(50),
                                   send("ple\r\n250-PIPELINING\r\n"), pause(50), send("250 8BITMIME\r\n")} +
                            message_exchange() + quit_exchange());
  {
    // The client lives in an inner scope because its destructor sends the QUIT that the script
    // still waits for. It has to be gone before server.finish(), and the connection is still open
    // at the end of the send.
    TestClient client(server.port());
    client.add_recipient("support@example.org");
    client.add_body_line("hello");
    EXPECT_EQ(client.send_mail_code(), 0);
    EXPECT_TRUE(client.is_connected());
    // The trace shows a reply line by line without its CR, even though this line reached the
    // client in a piece shared with other text.
    EXPECT_NE(client.trace_text().find("smtp: < 250-PIPELINING\n"), std::string::npos);
  }
  server.finish();
  // The streamed front() is evaluated only when the check fails, that is, when the list has at
  // least one entry, so it is never called on an empty list.
  EXPECT_TRUE(server.failures().empty()) << server.failures().front();
  // The server records "<connect>" for each accepted connection and then the command lines. The
  // message text is not among them; it is kept apart in messages().
  const Lines expected{"<connect>", "EHLO " + CSmtp().local_host_name(), "MAIL FROM:<help@example.org>",
                       "RCPT TO:<support@example.org>", "DATA", "QUIT"};
  EXPECT_EQ(server.lines(), expected);
}

// A reply of three digits and CR LF, with no space or text, must be enough at each step. A client
// that waited for more would hang until its timeout.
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

// The recipients and the body stay in the client after a send, so the test clears both before the
// second message. Without clear_body the text "first" would go out again.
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
  // Index 6 follows from the record: <connect>, EHLO, MAIL, RCPT, DATA for the first message are 0
  // to 4, then the second MAIL is 5 and its RCPT is 6. No second EHLO comes between them.
  EXPECT_EQ(server.lines()[6], "RCPT TO:<b@example.org>");
}

// After the 550 the client says QUIT and closes, so no half-finished transaction is left on the
// connection. The recipient list survives the failure: the second send adds none and still
// succeeds, over a second connection.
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

// A failure during greeting, EHLO or login drops the connection without QUIT, while one after
// login ends with QUIT, as the next tests show. The codes come from the step that failed: the 530
// arrives where auth_login expects 334, which gives 303.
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
    // Checked after finish(), when the client is gone too, so a QUIT sent by its destructor would
    // also be caught.
    EXPECT_FALSE(server.saw_line_starting("QUIT")) << c.what;
  }
}

// The sender is examined only once the login is done. The error 201 therefore comes on a working
// session, which is closed politely, and MAIL is never sent.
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

// Cc and Bcc recipients do not make up for a missing To recipient. The lack is noticed after MAIL
// FROM was accepted and before the first RCPT, so the server sees a transaction begin and then
// QUIT.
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

// Silence and closing are told apart: a server that sends nothing in time gives 402, one that
// closes in the middle of a reply gives 400. The line "250-test" is a continuation, so the EHLO
// reply is still incomplete when the connection ends.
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
      // The step table allows 300 seconds for a greeting. The cap of 300 ms makes the client give
      // up well before the server's pause of 1000 ms ends, so the timeout and not the closing is
      // what gets tested.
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
  // The top-level domain "invalid" is reserved and never resolves, so the lookup fails without
  // depending on the network. No recipient is set, because the connection is made before
  // recipients are looked at.
  unknown.set_server(25, "no-such-host.invalid", false);
  EXPECT_EQ(unknown.send_mail_code(), 105);

  TestClient refused(unused_port());
  const int code = refused.send_mail_code();
  // Either code is accepted for a refused connection; the cause itself is checked through
  // last_detail in the next test.
  EXPECT_TRUE(code == 104 || code == 109) << code;
}

TEST(SmtpDialogue, FailuresCarryTheirCause) {
  TestClient unknown(25);
  unknown.set_server(25, "no-such-host.invalid", false);
  EXPECT_EQ(unknown.send_mail_code(), 105);
  EXPECT_TRUE(unknown.last_detail.starts_with("no-such-host.invalid: ")) << unknown.last_detail;
  // The resolver's own wording differs between systems, so the test asks only that some text
  // follows the host name.
  EXPECT_GT(unknown.last_detail.size(), std::string("no-such-host.invalid: ").size());

  const std::uint16_t port = unused_port();
  TestClient refused(port);
  refused.add_recipient("a@example.org");
  // The return code is left aside here, as the previous test covers it. What matters is that
  // address, port and system message reach both last_detail and the trace.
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
    // The detail quotes the server's reply without its CR LF, so it can be shown as it is.
    EXPECT_EQ(client.last_detail, "the server answered: 550 5.1.1 no such user");
  }
  server.finish();
}

// The server ends a connection kept from the first message (its idle
// timeout); the second message goes out over a new connection, silently.
TEST(SmtpDialogue, StaleKeptConnectionIsReplacedOnce) {
  // The three goodbyes reach the client at different moments: as a closed connection, as an
  // unasked 421 waiting to be read, and as the answer to MAIL FROM. In each case the message has
  // not been handed over yet, so sending it again cannot deliver it twice.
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
      // The replacement must leave no sign of failure: the send returns 0 and the trace holds no
      // "error".
      EXPECT_EQ(client.trace_text().find("error"), std::string::npos) << client.trace_text();
    }
    server.finish();
    EXPECT_TRUE(server.failures().empty()) << c.what << ": " << server.failures().front();
    EXPECT_EQ(server.connections(), 2) << c.what;
    ASSERT_EQ(server.messages().size(), 2u) << c.what;
    EXPECT_NE(server.messages()[1].find("second"), std::string::npos);
  }
}

// The second connection is greeted with 554, and that failure goes to the caller as 402. There is
// no third attempt, which the connection count of 2 confirms; otherwise a server that is down
// could keep a send going round.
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
    // 300 is the mail_from step's own error. The connection was opened for this very send, so the
    // 421 cannot come from an idle timeout, and a new attempt would gain nothing.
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
  // send_mail_code blocks the main thread, so abandon() has to come from another one. The thread
  // holds a reference to client and must be joined before client goes out of scope.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    client.abandon();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.send_mail_code(), 402);
  // The limit of 1000 ms lies below both other ways for the wait to end: the server's pause of
  // 1500 ms and the client's timeout of 10000 ms. Only abandon(), at about 200 ms, can explain a
  // pass.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  // The code 402 is the same as for a timeout; only the detail tells the two apart.
  EXPECT_EQ(client.last_detail, "the send was abandoned");
  stopper.join();
  server.finish();
}

TEST(SmtpDialogue, OverlongReplyFailsWith408) {
  // Each added line has 76 bytes, so the loop stops at 7 + 158 * 76 = 12015. All of them are
  // continuation lines, so the reply cannot count as complete before its size is noticed. The
  // client still ends this session with QUIT.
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
      // Default arguments are not available through a pointer to member, so the second argument is
      // written out.
      EXPECT_THROW((client.*add)(bad, ""), ECSmtp) << bad;
    }
    try {
      client.add_recipient(std::string(bad));
      ADD_FAILURE() << "accepted " << bad;
    } catch (const ECSmtp& failure) {
      EXPECT_EQ(failure.error_code(), 209);
    }
  }
  // A refused address must leave no trace in the list, or a caller that catches the error would
  // still send to it.
  EXPECT_TRUE(client.recipient_list().empty());
}

// Unlike a recipient, a bad sender is accepted by the setter and refused during the send, after
// EHLO, with the same 201 as an empty one. The session is then closed with QUIT, and MAIL never
// reaches the server.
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
  // The count is held by shared_ptr because a non-mutable lambda cannot change a captured int. It
  // also means that copies of answer, such as the one a later test wraps, go on counting together.
  auto login_lines = std::make_shared<int>(0);
  conversation->answer = [ehlo, login_lines](const std::string& line) -> std::string {
    if (line.starts_with("EHLO ")) return ehlo;
    if (line == "STARTTLS") return "220 go ahead\r\n";
    if (line == "AUTH LOGIN") return "334 VXNlcm5hbWU6\r\n";
    // The two login lines are known only by their shape: base64 has neither space nor colon. DATA,
    // QUIT and "." look the same and are excluded by name. For "tim" the line "dGlt" gets the
    // second 334, and the password line gets 235. The count is never reset, so one conversation
    // serves one login.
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
  // Both the index of the next conversation and the number of connections made so far, which the
  // tests read to count reconnects.
  std::size_t opened = 0;

  explicit MemoryClient(std::vector<std::shared_ptr<MemoryConversation>> conversations,
                        SecurityMode mode = SecurityMode::plain, bool authenticate = false)
      : TestClient(25, mode, authenticate), servers(std::move(conversations)) {
    // The connector captures this, so a MemoryClient must stay where it was built; a copy or a
    // move would leave the lambda pointing at the old object.
    set_connector([this](std::uint16_t, const std::string&, bool implicit_tls) -> std::unique_ptr<SmtpChannel> {
      // A connection beyond the given conversations fails with 104, so an unexpected extra attempt
      // shows up as a wrong result and not as a read past the vector.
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
  // EHLO appears twice because the session starts afresh inside TLS. With both LOGIN and PLAIN on
  // offer, the client takes LOGIN.
  const Lines expected{ehlo, "STARTTLS", ehlo, "AUTH LOGIN", to_base64("tim"), to_base64("secret"),
                       "MAIL FROM:<help@example.org>", "RCPT TO:<support@example.org>", "DATA", "QUIT"};
  EXPECT_EQ(server->lines, expected);
  EXPECT_TRUE(server->tls);
  ASSERT_EQ(server->messages.size(), 1u);
  EXPECT_TRUE(server->messages[0].ends_with("\r\n\r\nhello\r\n"));
}

// What the server offered before STARTTLS counts for nothing afterwards:
// the login and the body encoding follow the EHLO reply inside TLS.
TEST(SmtpMemoryDialogue, CapabilitiesAreThoseOfTheEhloInsideTls) {
  auto server = willing_server();
  auto ehlo_replies = std::make_shared<int>(0);
  const auto willing = server->answer;
  // Only EHLO is answered here; other lines go to the copy taken above, since the original
  // function is overwritten. The first reply offers 8BITMIME and PLAIN, the second only LOGIN, so
  // anything carried over from the first would show in the commands sent.
  server->answer = [willing, ehlo_replies](const std::string& line) {
    if (!line.starts_with("EHLO ")) return willing(line);
    return std::string(++*ehlo_replies == 1 ? "250-memory\r\n250-STARTTLS\r\n250-8BITMIME\r\n250 AUTH PLAIN\r\n"
                                            : "250-memory\r\n250 AUTH LOGIN\r\n");
  };
  {
    MemoryClient client({server}, SecurityMode::starttls, true);
    client.set_login("tim");
    client.set_password("secret");
    // The two bytes of the accented letter are outside ASCII, which forces a choice of encoding.
    // Without 8BITMIME the body must go out as quoted-printable.
    client.add_body_line("caf\xc3\xa9");
    EXPECT_EQ(client.send_mail_code(), 0) << client.last_detail;
  }
  EXPECT_EQ(std::count(server->lines.begin(), server->lines.end(), "AUTH LOGIN"), 1);
  EXPECT_EQ(std::count(server->lines.begin(), server->lines.end(), "MAIL FROM:<help@example.org>"), 1)
      << "no BODY=8BITMIME: the server inside TLS does not offer it";
  ASSERT_EQ(server->messages.size(), 1u);
  EXPECT_NE(server->messages[0].find("Content-Transfer-Encoding: quoted-printable"), std::string::npos)
      << server->messages[0];
}

// A conversation that has nothing more to say is a closed connection (400),
// not a server that keeps silent (402): nothing in memory is waited for.
TEST(SmtpMemoryDialogue, AnExhaustedConversationIsAClosedConnection) {
  struct Case { const char* what; std::string greeting; std::function<std::string(const std::string&)> answer; };
  const Case cases[] = {
      {"no greeting", "", nullptr},
      {"greeting cut short", "220-memory\r\n", nullptr},
      {"no answer to EHLO", "220 memory\r\n", [](const std::string&) { return std::string(); }},
  };
  for (const Case& c : cases) {
    auto server = std::make_shared<MemoryConversation>();
    // With no greeting nothing is said at all. The greeting "220-memory" is a continuation line
    // and so leaves the reply just as unfinished.
    if (!c.greeting.empty()) server->say(c.greeting);
    server->answer = c.answer;
    MemoryClient client({server});
    EXPECT_EQ(client.send_mail_code(), 400) << c.what;
    EXPECT_FALSE(client.is_connected()) << c.what;
  }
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
  // The client is still alive here, so this shows that the dropped connection was abandoned
  // without QUIT at the time of replacement.
  EXPECT_EQ(std::count(first->lines.begin(), first->lines.end(), "QUIT"), 0) << "nothing more to a server that left";
}

TEST(SmtpMemoryDialogue, A421AnswerToMailFromOnAKeptConnectionIsReplacedOnce) {
  auto first = willing_server("250 memory\r\n");
  auto second = willing_server("250 memory\r\n");
  auto third = willing_server("250 memory\r\n");
  MemoryClient client({first, second, third});
  EXPECT_EQ(client.send_mail_code(), 0);
  // From now on the first server answers every line with 421, so the failure appears only when
  // MAIL FROM is answered and not while the connection lies idle.
  first->answer = [](const std::string&) { return std::string("421 4.3.2 shutting down\r\n"); };
  EXPECT_EQ(client.send_mail_code(), 0) << client.last_detail;
  EXPECT_EQ(client.opened, 2u);
  // On the new connection a 421 is an answer like any other: reported.
  second->answer = [](const std::string& line) {
    return std::string(line == "QUIT" ? "221 bye\r\n" : "421 4.3.2 shutting down\r\n");
  };
  // The second connection has carried a message by now, so it counts as kept, and its 421 leads to
  // a replacement just as the first one's did.
  EXPECT_EQ(client.send_mail_code(), 0) << client.last_detail;  // still stale: replaced by the third
  EXPECT_EQ(client.opened, 3u);
}

}  // namespace
}  // namespace plenwick
