// The message text of CSmtp as the server receives it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "mail/base64.h"
#include "mail/smtp_compose.h"
#include "smtp_test_support.h"

namespace plenwick {
namespace {

using namespace testing_smtp;
namespace fs = std::filesystem;

// Sends the message that `prepare` sets up and returns it as received.
template <class Prepare>
std::string delivered_message(Prepare prepare, int recipients = 1) {
  ScriptedSmtpServer server(greeting_and_ehlo() + message_exchange(recipients) + quit_exchange());
  {
    TestClient client(server.port());
    client.set_trace_sink(nullptr);
    prepare(client);
    EXPECT_EQ(client.send_mail_code(), 0);
  }
  server.finish();
  EXPECT_TRUE(server.failures().empty());
  return server.messages().empty() ? std::string() : server.messages().front();
}

class Attachments : public ::testing::Test {
 protected:
  fs::path folder = fs::temp_directory_path() / ("smtp-attachments-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(folder); }
  void TearDown() override { fs::remove_all(folder); }
  std::string file_of(const std::string& name, std::size_t size, char fill = 'a') {
    const fs::path path = folder / name;
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
    return path.string();
  }
};

TEST(SmtpCompose, SupportFormMessageExactly) {
  const std::string message = delivered_message([](TestClient& client) {
    client.add_recipient("support@example.org", "");
    client.set_reply_to("help@example.org");
    client.set_subject("Subject of email here");
    client.set_sender_name("Plenwick support ");
    client.add_body_line("First line\r\nSecond line");
  });
  EXPECT_EQ(message,
            "Date: 5 Mar 2011 9:7:3\r\n"
            "From: Plenwick support  <help@example.org>\r\n"
            "Reply-To: help@example.org\r\n"
            "X-Priority: 3 (Normal)\r\n"
            "To: <support@example.org>\r\n"
            "Subject: Subject of email here\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-type: text/plain; charset=\"US-ASCII\"\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "First line\r\nSecond line\r\n");
}

TEST(SmtpCompose, EmptySubjectAndNoBody) {
  const std::string message = delivered_message([](TestClient& client) {
    client.add_recipient("a@example.org");
    client.add_recipient("b@example.org");
    client.add_recipient("c@example.org");
  }, 3);
  EXPECT_NE(message.find("From:  <help@example.org>\r\n"), std::string::npos);
  EXPECT_NE(message.find("To: <a@example.org>,<b@example.org>,<c@example.org>\r\n"), std::string::npos);
  EXPECT_NE(message.find("Subject:  \r\n"), std::string::npos);
  EXPECT_TRUE(message.ends_with("Content-Transfer-Encoding: 7bit\r\n\r\n \r\n"));
}

TEST(SmtpCompose, OptionalHeaders) {
  const std::string message = delivered_message([](TestClient& client) {
    client.add_recipient("a@example.org", "Ann");
    client.add_cc_recipient("c@example.org", "Cy");
    client.add_bcc_recipient("hidden@example.org", "Hidden");
    client.set_mailer("Plenwick");
    client.set_read_receipt(true);
    client.set_priority(2);
    client.set_html(true);
    client.set_charset("ISO-8859-1");
  }, 3);
  EXPECT_NE(message.find("X-Mailer: Plenwick\r\n"), std::string::npos);
  EXPECT_NE(message.find("Disposition-Notification-To: help@example.org\r\n"), std::string::npos);
  EXPECT_NE(message.find("X-Priority: 2 (High)\r\n"), std::string::npos);
  EXPECT_NE(message.find("To: Ann<a@example.org>\r\nCc: Cy<c@example.org>\r\n"), std::string::npos);
  EXPECT_EQ(message.find("hidden"), std::string::npos);
  EXPECT_NE(message.find("Content-Type: text/html; charset=\"ISO-8859-1\"\r\n"), std::string::npos);
}

TEST(SmtpCompose, PriorityLines) {
  struct Case { int priority; const char* line; };
  for (const Case& c : {Case{2, "X-Priority: 2 (High)"}, Case{3, "X-Priority: 3 (Normal)"},
                        Case{4, "X-Priority: 4 (Low)"}, Case{0, "X-Priority: 3 (Normal)"},
                        Case{7, "X-Priority: 3 (Normal)"}}) {
    const std::string message = delivered_message([&](TestClient& client) {
      client.add_recipient("a@example.org");
      client.set_priority(c.priority);
    });
    EXPECT_NE(message.find(std::string(c.line) + "\r\n"), std::string::npos) << c.priority;
  }
}

TEST(SmtpCompose, BodyLinesAreDotStuffedAndGetCrLf) {
  struct Case { const char* what; std::string entry; std::string sent; };
  const Case cases[] = {
      {"single dot", ".", "..\r\n"},
      {"dot and text", ".x", "..x\r\n"},
      {"dot after CR LF inside the entry", "a\r\n.\r\nb", "a\r\n..\r\nb\r\n"},
      {"bare LF becomes CR LF", "a\n.b", "a\r\n..b\r\n"},
      {"dot in the middle stays", "a.b", "a.b\r\n"},
      {"empty entry", "", "\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(smtp_detail::body_block(c.entry), c.sent) << c.what;

  const std::string message = delivered_message([](TestClient& client) {
    client.add_recipient("a@example.org");
    client.add_body_line("before");
    client.add_body_line(".");
    client.add_body_line("after");
  });
  EXPECT_TRUE(message.ends_with("\r\n\r\nbefore\r\n..\r\nafter\r\n")) << message;
}

TEST(SmtpCompose, HeaderValuesCannotBreakTheirLine) {
  const std::string message = delivered_message([](TestClient& client) {
    client.add_recipient("a@example.org");
    client.set_subject("hi\r\nBcc: victim@example.org\r\n.\r\n");
  });
  EXPECT_NE(message.find("Subject: hi  Bcc: victim@example.org  .  \r\n"), std::string::npos) << message;
}

TEST(SmtpCompose, LongBodyEntryAndManyRecipientsGoOutWhole) {
  const std::string long_entry(30000, 'z');
  ScriptedSmtpServer server(greeting_and_ehlo() + message_exchange(400) + quit_exchange());
  {
    TestClient client(server.port());
    client.set_trace_sink(nullptr);
    for (int i = 0; i < 400; ++i) client.add_recipient("recipient" + std::to_string(i) + "@example.org");
    client.add_body_line(long_entry);
    EXPECT_EQ(client.send_mail_code(), 0);
  }
  server.finish();
  ASSERT_EQ(server.messages().size(), 1u);
  EXPECT_NE(server.messages()[0].find("<recipient399@example.org>\r\n"), std::string::npos);
  EXPECT_TRUE(server.messages()[0].ends_with(long_entry + "\r\n"));
}

TEST_F(Attachments, PartsAndBase64Lines) {
  const std::string empty = file_of("empty.bin", 0);
  const std::string exact = file_of("exact.bin", 54, 'x');
  const std::string over = file_of("over.bin", 55, 'y');
  const std::string message = delivered_message([&](TestClient& client) {
    client.add_recipient("a@example.org");
    client.add_body_line("see attached");
    client.add_attachment(empty);
    client.add_attachment(exact);
    client.add_attachment(over);
  });
  const std::string boundary = "__MESSAGE__ID__54yg6f6h6y456345";
  const std::string x72 = to_base64(std::string(54, 'x'));
  const std::string y72 = to_base64(std::string(54, 'y'));
  auto part = [&](const char* name) {
    return "--" + boundary + "\r\nContent-Type: application/x-msdownload; name=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name +
           "\"\r\n\r\n";
  };
  const std::string expected_tail =
      "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary +
      "\r\nContent-type: text/plain; charset=US-ASCII\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
      "see attached\r\n" +
      part("empty.bin") + "\r\n" + part("exact.bin") + x72 + "\r\n\r\n" + part("over.bin") + y72 +
      "\r\neQ==\r\n\r\n--" + boundary + "--\r\n";
  EXPECT_TRUE(message.ends_with(expected_tail)) << message;
}

TEST_F(Attachments, LargeFileIsSentInBlocksIntact) {
  std::string content(200000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 300);
  const fs::path path = folder / "large.bin";
  std::ofstream(path, std::ios::binary) << content;
  const std::string message = delivered_message([&](TestClient& client) {
    client.add_recipient("a@example.org");
    client.add_attachment(path.string());
  });
  const std::string marker = "filename=\"large.bin\"\r\n\r\n";
  const std::size_t start = message.find(marker) + marker.size();
  const std::size_t end = message.find("\r\n--__MESSAGE__ID__", start);
  std::string decoded;
  std::string_view lines(message.data() + start, end - start);
  std::size_t lines_seen = 0;
  while (!lines.empty()) {
    const std::size_t line_end = lines.find("\r\n");
    const std::string_view line = lines.substr(0, line_end);
    EXPECT_LE(line.size(), 72u);
    decoded += from_base64(line);
    ++lines_seen;
    lines.remove_prefix(line_end == std::string_view::npos ? lines.size() : line_end + 2);
  }
  EXPECT_EQ(lines_seen, content.size() / 54 + 1);
  EXPECT_EQ(decoded, content);
}

TEST_F(Attachments, SizeLimitIsCheckedBeforeMailFrom) {
  struct Case { std::size_t first, second; int code; };
  for (const Case& c : {Case{5243903 - 1000, 1000, 0}, Case{5243904 - 1000, 1000, 405}}) {
    const std::string first = file_of("first.bin", c.first);
    const std::string second = file_of("second.bin", c.second);
    ScriptedSmtpServer server(greeting_and_ehlo() + (c.code == 0 ? message_exchange() : Script{}) +
                              quit_exchange());
    {
      TestClient client(server.port());
      client.set_trace_sink(nullptr);
      client.add_recipient("a@example.org");
      client.add_attachment(first);
      client.add_attachment(second);
      EXPECT_EQ(client.send_mail_code(), c.code) << c.first + c.second;
    }
    server.finish();
    EXPECT_TRUE(server.failures().empty());
    EXPECT_EQ(server.saw_line_starting("MAIL"), c.code == 0);
    EXPECT_TRUE(server.saw_line_starting("QUIT"));
  }
}

TEST_F(Attachments, UnreadableAttachmentFailsWith404BeforeMailFrom) {
  for (const std::string& path : {(folder / "missing.bin").string(), folder.string()}) {
    ScriptedSmtpServer server(greeting_and_ehlo() + quit_exchange());
    {
      TestClient client(server.port());
      client.add_recipient("a@example.org");
      client.add_attachment(path);
      EXPECT_EQ(client.send_mail_code(), 404) << path;
    }
    server.finish();
    EXPECT_TRUE(server.failures().empty());
    EXPECT_FALSE(server.saw_line_starting("MAIL"));
  }
}

TEST(SmtpCompose, ClockBeforeNineteenSeventyFailsWith409WithoutQuitInsideTheData) {
  ScriptedSmtpServer server(greeting_and_ehlo() + Script{expect("MAIL"), send("250 ok\r\n"), expect("RCPT"),
                                                         send("250 ok\r\n"), expect("DATA"), send("354 go\r\n")});
  {
    TestClient client(server.port());
    client.set_clock([] { return std::time_t(0); });
    client.add_recipient("a@example.org");
    EXPECT_EQ(client.send_mail_code(), 409);
  }
  server.finish();
  EXPECT_FALSE(server.saw_line_starting("QUIT"));
}

TEST(SmtpCompose, AttachmentNameIsTheLastPathComponent) {
  EXPECT_EQ(smtp_detail::attachment_name("/tmp/a/report.pdf"), "report.pdf");
  EXPECT_EQ(smtp_detail::attachment_name("report.pdf"), "report.pdf");
}

}  // namespace
}  // namespace plenwick
