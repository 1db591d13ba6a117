// The whole SMTP dialogue of CSmtp over the in-memory channel, the fuzzer
// writing the server's side.
//
// Input: one byte that sets up the client, then what the server says, in
// pieces separated by NUL bytes. The first piece of a connection is its
// greeting; each further piece answers the next line the client sends
// (EHLO, STARTTLS, AUTH and each login line, MAIL, RCPT, DATA, the closing
// ".", QUIT). When the pieces run out, the server has closed the connection.
// The setup byte:
//   bits 0-1  security: plain, STARTTLS, TLS from the first byte (the memory
//             channel "upgrades" without TLS), plain
//   bit 2     log in with an access token (OAUTHBEARER, XOAUTH2) instead of
//             the password (SCRAM-SHA-256, LOGIN, PLAIN, CRAM-MD5, DIGEST-MD5)
//   bit 3     no login at all
//   bits 4-5  the account: the test server's "umlaut" with "pässwörd" (the
//             seeds were recorded with it), an ASCII one, one whose name and
//             password SASLprep maps, one whose password SASLprep refuses
//   bit 6     a second message on the same client
//   bit 7     a body with text outside ASCII (8BITMIME or quoted-printable)
//
// Whatever the server says, every send ends in success or in an ECSmtp with
// a code of the client's table; after a failure the client is disconnected;
// no line the client sends with credentials (or computed from them) shows in
// the trace; nothing crashes, leaks or waits.
//
// With PLENWICK_FUZZ_TRACE set, each input's trace and outcome go to
// standard error (to replay a seed or a crash and read the dialogue).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mail/base64.h"
#include "mail/smtp.h"
#include "mail/smtp_memory_channel.h"

namespace {

using plenwick::CSmtp;
using plenwick::ECSmtp;
using plenwick::MemoryChannel;
using plenwick::MemoryConversation;
using plenwick::SecurityMode;
using plenwick::SmtpChannel;

struct Account {
  const char* login;
  const char* password;
};

constexpr Account accounts[] = {
    {"umlaut", "p\xc3\xa4ssw\xc3\xb6rd"},
    {"tester", "Pa55-w0rd!"},
    {"u=s,er\xc2\xa0x", "pass\xc2\xa0word\xc2\xad"},
    {"tim", "bad\apassword"},
};
constexpr const char* access_token = "ya29.fuzz-Token_0~/+==";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "smtp_dialogue: %s\n", what.c_str());
  std::abort();
}

// The server's pieces, shared by the connections of one client.
class ServerScript {
 public:
  explicit ServerScript(std::string_view text) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find('\0', start);
      pieces_.emplace_back(text.substr(start, end == std::string_view::npos ? text.size() - start : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

  // A new connection: its own conversation, greeted with the next piece.
  std::shared_ptr<MemoryConversation> connect() {
    in_login_ = false;
    auto conversation = std::make_shared<MemoryConversation>();
    MemoryConversation* self = conversation.get();  // no cycle through `answer`
    if (!next(*self)) return conversation;
    conversation->answer = [this, self](const std::string& line) {
      note_line(line);
      std::string reply;
      if (!next(*self, &reply)) return std::string();
      in_login_ = (in_login_ || line.starts_with("AUTH ")) && reply.starts_with("334");
      return reply;
    };
    return conversation;
  }

  // The lines that the client sent as answers to a login challenge, and the
  // AUTH lines that carry a response: none of them may be traced.
  const std::vector<std::string>& secret_lines() const { return secret_lines_; }

 private:
  bool next(MemoryConversation& conversation, std::string* reply = nullptr) {
    if (next_ == pieces_.size()) {
      conversation.closed = true;
      return false;
    }
    if (reply) {
      *reply = pieces_[next_++];
    } else {
      conversation.say(pieces_[next_++]);
    }
    return true;
  }

  void note_line(const std::string& line) {
    const bool auth_with_response =
        line.starts_with("AUTH ") && line.find(' ', 5) != std::string::npos && line.size() > line.find(' ', 5) + 1;
    const bool login_answer = in_login_ && line != "" && line != "*" && line != "AQ==" && line != "QUIT";
    if (auth_with_response || login_answer) secret_lines_.push_back(line);
  }

  std::vector<std::string> pieces_;
  std::size_t next_ = 0;
  bool in_login_ = false;  // the last reply was a 334 within an AUTH exchange
  std::vector<std::string> secret_lines_;
};

// The code must be one with a message of its own.
void check_code(const ECSmtp& failure) {
  if (failure.error_text() == "Undefined error id") fail("unknown error code " + std::to_string(failure.error_code()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t setup = data[0];
  const SecurityMode modes[] = {SecurityMode::plain, SecurityMode::starttls, SecurityMode::implicit_tls,
                                SecurityMode::plain};
  const bool with_token = setup & 0x04;
  const bool log_in = !(setup & 0x08);
  const Account& account = accounts[(setup >> 4) & 0x03];
  const bool second_message = setup & 0x40;
  const bool eight_bit = setup & 0x80;

  ServerScript script(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  auto trace = std::make_shared<std::vector<std::string>>();
  static const bool show = std::getenv("PLENWICK_FUZZ_TRACE") != nullptr;
  {
    CSmtp client;
    client.set_server(587, "127.0.0.1", log_in);
    client.set_security(modes[setup & 0x03]);
    client.set_login(account.login);
    client.set_password(with_token ? "" : account.password);
    if (with_token) client.set_access_token(access_token);
    client.set_sender_address("tester@plenwick.test");
    client.set_sender_name("Plenwick support ");
    client.set_subject("A question");
    client.add_recipient("support@plenwick.test");
    client.add_body_line(eight_bit ? "Caf\xc3\xa9 au lait?" : "How do I link two tasks?");
    client.set_clock([] { return std::time_t{1299315423}; });
    client.set_random_source([](unsigned char* bytes, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) bytes[i] = 0;
      return true;
    });
    client.set_trace_sink([trace](std::string_view line) { trace->emplace_back(line); });
    int connections = 0;
    client.set_connector([&](std::uint16_t, const std::string& host, bool implicit_tls) -> std::unique_ptr<SmtpChannel> {
      if (++connections > 3) fail("more than three connections for two messages");
      auto channel = std::make_unique<MemoryChannel>(script.connect());
      if (implicit_tls) return channel->start_tls(host, std::chrono::milliseconds(0));
      return channel;
    });

    for (int message = 0; message < (second_message ? 2 : 1); ++message) {
      try {
        client.send_mail();
        if (show) trace->emplace_back("(sent)");
      } catch (const ECSmtp& failure) {
        check_code(failure);
        if (client.is_connected()) fail("still connected after error " + std::to_string(failure.error_code()));
        break;
      }
      client.clear_body();
      client.add_body_line(".a second question");
    }
  }  // QUIT on a kept connection

  for (const std::string& line : *trace) {
    if (show) std::fprintf(stderr, "%s\n", line.c_str());
    if (!line.starts_with("smtp: > ")) continue;
    const std::string_view sent = std::string_view(line).substr(8);
    for (const std::string& secret : script.secret_lines())
      if (sent == secret) fail("a credential line is traced: " + line);
    for (const std::string_view secret :
         {std::string_view(account.password), std::string_view(access_token)})
      if (sent.find(secret) != std::string_view::npos) fail("a secret is traced: " + line);
    if (sent.find(plenwick::to_base64(account.password)) != std::string_view::npos)
      fail("the password's base64 is traced: " + line);
  }
  return 0;
}
