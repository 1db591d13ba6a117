// The message text of CSmtp as the server receives it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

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
  // `recipients` has to equal the number of To, Cc and Bcc recipients that `prepare` adds, because
  // the script is fixed before the client runs.
  ScriptedSmtpServer server(greeting_and_ehlo() + message_exchange(recipients) + quit_exchange());
  {
    // The inner scope destroys the client before finish(), which waits for the connection to
    // close.
    TestClient client(server.port());
    client.set_trace_sink(nullptr);
    prepare(client);
    EXPECT_EQ(client.send_mail_code(), 0);
  }
  server.finish();
  EXPECT_TRUE(server.failures().empty());
  // A failed exchange may leave no message; the empty string then makes the caller's comparisons
  // fail without front() being called on an empty vector.
  return server.messages().empty() ? std::string() : server.messages().front();
}

class Attachments : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time out of each other's files.
  fs::path folder = fs::temp_directory_path() / ("smtp-attachments-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(folder); }
  void TearDown() override { fs::remove_all(folder); }
  std::string file_of(const std::string& name, std::size_t size, char fill = 'a') {
    const fs::path path = folder / name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before a client opens the file.
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
    return path.string();
  }
};

// Compares the whole text, so header order, spelling and blanks all count. The date has no leading
// zeros (9:7:3), and the sender name keeps its own trailing blank in front of the separating one,
// which gives two before the "<".
TEST(SmtpCompose, SupportFormMessageExactly) {
  const std::string message = delivered_message([](TestClient& client) {
    client.add_recipient("support@example.org", "");
    client.set_reply_to("help@example.org");
    client.set_subject("Subject of email here");
    client.set_sender_name("Plenwick support ");
    client.add_body_line("First line\r\nSecond line");
  });
  // The server removes "\r\n.\r\n" from the end. The CR LF after "Second line" is therefore the
  // body entry's own, sent in addition to the one that opens the terminator.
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

// Absent values still leave well-formed lines: without a sender name the separating blank remains,
// a missing subject is sent as one blank, and a missing body as a line holding one blank.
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
    // The charset set here appears in the HTML content type.
    client.set_charset("ISO-8859-1");
  }, 3);
  // The 3 passed above counts Ann, Cy and the blind copy: the hidden recipient gets a RCPT of its
  // own although no header may show its address.
  EXPECT_NE(message.find("X-Mailer: Plenwick\r\n"), std::string::npos);
  EXPECT_NE(message.find("Disposition-Notification-To: help@example.org\r\n"), std::string::npos);
  EXPECT_NE(message.find("X-Priority: 2 (High)\r\n"), std::string::npos);
  // An ASCII display name is followed by the "<" with no blank between, and Cc comes directly
  // after To.
  EXPECT_NE(message.find("To: Ann<a@example.org>\r\nCc: Cy<c@example.org>\r\n"), std::string::npos);
  EXPECT_EQ(message.find("hidden"), std::string::npos);
  EXPECT_NE(message.find("Content-Type: text/html; charset=\"ISO-8859-1\"\r\n"), std::string::npos);
}

TEST(SmtpCompose, PriorityLines) {
  struct Case { int priority; const char* line; };
  // 0 and 7 lie outside the range of 2 to 4 tried here and fall back to normal priority.
  for (const Case& c : {Case{2, "X-Priority: 2 (High)"}, Case{3, "X-Priority: 3 (Normal)"},
                        Case{4, "X-Priority: 4 (Low)"}, Case{0, "X-Priority: 3 (Normal)"},
                        Case{7, "X-Priority: 3 (Normal)"}}) {
    const std::string message = delivered_message([&](TestClient& client) {
      client.add_recipient("a@example.org");
      client.set_priority(c.priority);
    });
    // The appended CR LF makes sure that nothing follows the text in its line.
    EXPECT_NE(message.find(std::string(c.line) + "\r\n"), std::string::npos) << c.priority;
  }
}

// A line consisting of one dot ends the message data in SMTP, so a dot at the start of a line is
// doubled. The table checks body_block() alone, and the delivery below checks that CSmtp applies
// it.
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
  // Were the dot sent single, the server would find its terminator right after "before" and read
  // "after" as a command.
  EXPECT_TRUE(message.ends_with("\r\n\r\nbefore\r\n..\r\nafter\r\n")) << message;
}

// CR and LF in a header value each become a blank, so "hi\r\nBcc:" turns into "hi  Bcc:" and stays
// inside the subject. A surviving line break would start a header of its own, and the lone dot
// could end the data.
TEST(SmtpCompose, HeaderValuesCannotBreakTheirLine) {
  const std::string message = delivered_message([](TestClient& client) {
    client.add_recipient("a@example.org");
    client.set_subject("hi\r\nBcc: victim@example.org\r\n.\r\n");
  });
  EXPECT_NE(message.find("Subject: hi  Bcc: victim@example.org  .  \r\n"), std::string::npos) << message;
}

// Uses sizes large enough to expose a fixed buffer or a partial send: the entry has to arrive as
// one unwrapped line of 30000 characters, and the To header has to reach its 400th address.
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
  // An assertion that stops the test, since the lines below index the first message.
  ASSERT_EQ(server.messages().size(), 1u);
  EXPECT_NE(server.messages()[0].find("<recipient399@example.org>\r\n"), std::string::npos);
  EXPECT_TRUE(server.messages()[0].ends_with(long_entry + "\r\n"));
}

// The sizes surround the 54 bytes that fill one base64 line of 72 characters. No bytes give no
// line, 54 give one full line without an empty one after it, and 55 give a full line plus "eQ==",
// the encoding of the single remaining "y".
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
  // 54 is a multiple of 3, so this encoding has no padding and equals the full line expected in
  // the message.
  const std::string x72 = to_base64(std::string(54, 'x'));
  const std::string y72 = to_base64(std::string(54, 'y'));
  // Builds the delimiter and headers that precede an attachment's data. The delimiter follows
  // directly on the CR LF of the preceding part.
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
  // The i / 300 term shifts the pattern as the file goes on, so a block that is lost, repeated or
  // swapped changes the decoded content instead of matching its neighbour.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 300);
  const fs::path path = folder / "large.bin";
  std::ofstream(path, std::ios::binary) << content;
  const std::string message = delivered_message([&](TestClient& client) {
    client.add_recipient("a@example.org");
    client.add_attachment(path.string());
  });
  const std::string marker = "filename=\"large.bin\"\r\n\r\n";
  const std::size_t start = message.find(marker) + marker.size();
  // The match begins at the blank line before the closing boundary, so the range keeps the last
  // data line's own CR LF.
  const std::size_t end = message.find("\r\n--__MESSAGE__ID__", start);
  std::string decoded;
  std::string_view lines(message.data() + start, end - start);
  std::size_t lines_seen = 0;
  while (!lines.empty()) {
    const std::size_t line_end = lines.find("\r\n");
    const std::string_view line = lines.substr(0, line_end);
    EXPECT_LE(line.size(), 72u);
    // Decoding line by line works because a full line stands for 54 whole bytes; padding can occur
    // in the last one alone.
    decoded += from_base64(line);
    ++lines_seen;
    lines.remove_prefix(line_end == std::string_view::npos ? lines.size() : line_end + 2);
  }
  // 200000 / 54 is 3703 with 38 bytes left over, hence 3704 lines. The + 1 holds because the size
  // is not a multiple of 54.
  EXPECT_EQ(lines_seen, content.size() / 54 + 1);
  EXPECT_EQ(decoded, content);
}

// The limit applies to the sum of the attachments: 5242903 + 1000 = 5243903 bytes pass, and one
// byte more fails with 405.
TEST_F(Attachments, SizeLimitIsCheckedBeforeMailFrom) {
  struct Case { std::size_t first, second; int code; };
  for (const Case& c : {Case{5243903 - 1000, 1000, 0}, Case{5243904 - 1000, 1000, 405}}) {
    const std::string first = file_of("first.bin", c.first);
    const std::string second = file_of("second.bin", c.second);
    // After a refusal the script goes from EHLO straight to QUIT, so a MAIL command would also be
    // noted as a failure.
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
  // A FIFO without a writer would block the open; /dev/zero never ends.
  const std::string fifo = (folder / "pipe").string();
  // Asserted, because without the FIFO the case would meet a missing file and test something else.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case { std::string path; std::string detail; };
  const Case cases[] = {
      {(folder / "missing.bin").string(), "No such file or directory"},
      {folder.string(), "not a regular file"},
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
  };
  for (const Case& c : cases) {
    ScriptedSmtpServer server(greeting_and_ehlo() + quit_exchange());
    const auto start = std::chrono::steady_clock::now();
    {
      TestClient client(server.port());
      client.add_recipient("a@example.org");
      client.add_attachment(c.path);
      EXPECT_EQ(client.send_mail_code(), 404) << c.path;
      // The detail names the path as it was given, then the reason, so a user with several
      // attachments can tell which one failed.
      EXPECT_EQ(client.last_detail, c.path + ": " + c.detail);
    }
    // Catches an open or read that blocks for a while and still ends in the right error code.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000)) << c.path;
    server.finish();
    EXPECT_TRUE(server.failures().empty());
    EXPECT_FALSE(server.saw_line_starting("MAIL"));
  }
}

// Quotes and backslashes are escaped inside a quoted string. A name with non-ASCII bytes or a line
// break switches to the name*=utf-8'' form, where those bytes and blanks are percent-encoded: the
// line feed becomes %0A and cannot split the header.
TEST_F(Attachments, NamesAreQuotedOrEncoded) {
  struct Case { std::string file; std::string name; std::string filename; };
  // The literal with "e 1.txt" is split in two because "e" is a hex digit and would be read as
  // part of the \x9f escape.
  const Case cases[] = {
      {"plain.txt", "name=\"plain.txt\"", "filename=\"plain.txt\""},
      {"say \"hi\".txt", "name=\"say \\\"hi\\\".txt\"", "filename=\"say \\\"hi\\\".txt\""},
      {"back\\slash.txt", "name=\"back\\\\slash.txt\"", "filename=\"back\\\\slash.txt\""},
      {"Gr\xc3\xbc\xc3\x9f" "e 1.txt", "name*=utf-8''Gr%C3%BC%C3%9Fe%201.txt",
       "filename*=utf-8''Gr%C3%BC%C3%9Fe%201.txt"},
      {"line\nbreak.txt", "name*=utf-8''line%0Abreak.txt", "filename*=utf-8''line%0Abreak.txt"},
  };
  for (const Case& c : cases) {
    const std::string path = file_of(c.file, 3);
    const std::string message = delivered_message([&](TestClient& client) {
      client.add_recipient("a@example.org");
      client.add_attachment(path);
    });
    EXPECT_NE(message.find("Content-Type: application/x-msdownload; " + c.name + "\r\n"), std::string::npos)
        << message;
    EXPECT_NE(message.find("Content-Disposition: attachment; " + c.filename + "\r\n"), std::string::npos)
        << message;
  }
}

// The clock returns 0, and the client reports 409 after the server has already answered 354. From
// then on the server takes what it receives as message text, so a QUIT would become part of the
// mail; the client has to drop the connection instead.
TEST(SmtpCompose, ClockBeforeNineteenSeventyFailsWith409WithoutQuitInsideTheData) {
  // Ends at the 354 without data(), so whatever the client sends afterwards is recorded as plain
  // lines for the check below.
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

// Text with bytes above 0x7F: the body is declared UTF-8, goes out as 8bit
// to a server that offers 8BITMIME and as quoted-printable otherwise, and
// the subject and display names become encoded words.
TEST(SmtpCompose, NonAsciiTextIsDeclaredAndEncoded) {
  const std::string subject = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac";  // Grüße €
  // Includes an equals sign and a line starting with a dot, so that quoted-printable escaping and
  // dot-stuffing are both exercised on the same text.
  const std::string body = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 = hi\r\n.dot";  // Привет
  for (const bool offers_8bitmime : {false, true}) {
    // The hyphen in "250-test" marks a reply that continues; the extension stands on the final
    // line.
    const std::string ehlo = offers_8bitmime ? "250-test\r\n250 8BITMIME\r\n" : "250 test\r\n";
    ScriptedSmtpServer server(greeting_and_ehlo(ehlo) + message_exchange() + quit_exchange());
    {
      TestClient client(server.port());
      client.add_recipient("a@example.org", "J\xc3\xb6rg");
      client.set_sender_name("Plenwick S\xc3\xbcpport ");
      client.set_subject(subject);
      client.add_body_line(body);
      EXPECT_EQ(client.send_mail_code(), 0);
    }
    server.finish();
    ASSERT_EQ(server.messages().size(), 1u);
    const std::string& message = server.messages()[0];
    EXPECT_NE(message.find("Subject: =?utf-8?B?" + to_base64(subject) + "?=\r\n"), std::string::npos) << message;
    // The name's trailing blank is encoded along with it, so one visible blank is left before the
    // "<".
    EXPECT_NE(message.find("From: =?utf-8?B?" + to_base64("Plenwick S\xc3\xbcpport ") + "?= <help@example.org>\r\n"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("To: =?utf-8?B?" + to_base64("J\xc3\xb6rg") + "?= <a@example.org>\r\n"), std::string::npos)
        << message;
    EXPECT_NE(message.find("Content-type: text/plain; charset=\"utf-8\"\r\n"), std::string::npos) << message;
    if (offers_8bitmime) {
      EXPECT_TRUE(server.saw_line_starting("MAIL FROM:<help@example.org> BODY=8BITMIME"));
      // With 8bit the body differs from the input by line endings and dot-stuffing alone, which is
      // what body_block() yields.
      EXPECT_TRUE(message.ends_with("Content-Transfer-Encoding: 8bit\r\n\r\n" + smtp_detail::body_block(body)))
          << message;
    } else {
      EXPECT_FALSE(server.saw_line_starting("MAIL FROM:<help@example.org> BODY"));
      // The dot is doubled in the encoded text as well: quoted-printable leaves dots alone, so
      // stuffing is still needed.
      EXPECT_TRUE(message.ends_with("Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                                    "=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82 =3D hi\r\n..dot\r\n"))
          << message;
    }
  }
}

// An encoded line holds at most 75 characters plus the "=" of a soft break. After 74 letters an
// escape of three would reach 77, so the break comes before it. A blank or tab at the end of a
// line is escaped, as mail transport may strip it.
TEST(SmtpCompose, QuotedPrintable) {
  struct Case { const char* what; std::string text; std::string encoded; };
  const Case cases[] = {
      {"ASCII stays", "plain text", "plain text"},
      {"equals sign", "a=b", "a=3Db"},
      {"eight-bit bytes", "\xe2\x82\xac", "=E2=82=AC"},
      {"trailing blanks", "a \r\nb\t", "a=20\r\nb=09"},
      {"line breaks stay hard", "a\nb\rc", "a\r\nb\r\nc"},
      {"long line gets soft breaks", std::string(80, 'x'), std::string(75, 'x') + "=\r\n" + std::string(5, 'x')},
      {"an escape is never split", std::string(74, 'x') + "\xc3\xa9",
       std::string(74, 'x') + "=\r\n=C3=A9"},
  };
  for (const Case& c : cases) EXPECT_EQ(smtp_detail::quoted_printable(c.text), c.encoded) << c.what;
}

// An encoded word may have 75 characters, 12 of them "=?utf-8?B?" and "?=", so 120 bytes need
// several words. Each one is decoded separately and has to hold whole characters.
TEST(SmtpCompose, EncodedWordsStayShortAndKeepCharactersWhole) {
  EXPECT_EQ(smtp_detail::encoded_words("plain", "utf-8"), "plain");
  std::string text;
  for (int i = 0; i < 40; ++i) text += "\xe2\x82\xac";  // 120 bytes of euro signs
  const std::string words = smtp_detail::encoded_words(text, "utf-8");
  std::string decoded;
  std::size_t start = 0;
  for (;;) {
    // Words are joined by CR LF and a blank, which continues the header line; the three bytes are
    // skipped at the end of the loop.
    const std::size_t end = words.find("\r\n ", start);
    const std::string word = words.substr(start, end == std::string::npos ? std::string::npos : end - start);
    EXPECT_LE(word.size(), 75u);
    ASSERT_TRUE(word.starts_with("=?utf-8?B?") && word.ends_with("?=")) << word;
    // Cuts off the 10 characters of the prefix and the 2 of the suffix.
    const std::string bytes = from_base64(word.substr(10, word.size() - 12));
    // A euro sign takes 3 bytes, so a remainder would mean a character divided between two words.
    EXPECT_EQ(bytes.size() % 3, 0u) << "a euro sign split between words";
    decoded += bytes;
    if (end == std::string::npos) break;
    start = end + 3;
  }
  EXPECT_EQ(decoded, text);
}

// The directory part must not reach the recipient; a path without a slash is already the name.
TEST(SmtpCompose, AttachmentNameIsTheLastPathComponent) {
  EXPECT_EQ(smtp_detail::attachment_name("/tmp/a/report.pdf"), "report.pdf");
  EXPECT_EQ(smtp_detail::attachment_name("report.pdf"), "report.pdf");
}

}  // namespace
}  // namespace plenwick
