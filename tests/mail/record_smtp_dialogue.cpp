// Records what the test mail server of scripts/mail-server answers to
// CSmtp, as seeds of the fuzz target smtp_dialogue (fuzz/smtp_dialogue_fuzz.cpp
// says how its input is laid out): the client logs in as the server's
// "umlaut" account with the fuzz target's fixed random bytes, so that the
// recorded SCRAM-SHA-256 exchanges verify in the fuzz target too.
//
//   cmake --build BUILD --target record_smtp_dialogue
//   scripts/mail-server start /tmp/plenwick-mail-seeds
//   export PLENWICK_MAIL_DIR=/tmp/plenwick-mail-seeds SSL_CERT_FILE=/tmp/plenwick-mail-seeds/tls/ca.pem
//   BUILD/tests/mail/record_smtp_dialogue fuzz/corpus/smtp_dialogue
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "mail/smtp.h"
#include "mail/smtp_channel.h"
#include "mail/smtp_tls.h"
#include "mail/smtp_transport.h"
#include "tests/mail/real_server_env.h"

namespace plenwick {
namespace {

using namespace std::chrono_literals;

// The server's replies between two sends of the client, in order.
struct Recording {
  std::vector<std::string> pieces;
  std::string pending;
  void flush() {
    if (!pending.empty()) pieces.push_back(std::move(pending));
    pending.clear();
  }
};

class RecordingChannel final : public SmtpChannel {
 public:
  RecordingChannel(std::unique_ptr<SmtpChannel> inner, std::shared_ptr<Recording> recording)
      : inner_(std::move(inner)), recording_(std::move(recording)) {}

  void send(std::string_view bytes, std::chrono::milliseconds timeout) override {
    recording_->flush();
    inner_->send(bytes, timeout);
  }
  std::string receive(std::chrono::milliseconds timeout) override {
    std::string chunk = inner_->receive(timeout);
    recording_->pending += chunk;
    return chunk;
  }
  bool has_unsolicited_input() override { return inner_->has_unsolicited_input(); }
  std::string peer_address() const override { return inner_->peer_address(); }
  std::unique_ptr<SmtpChannel> start_tls(const std::string& host, std::chrono::milliseconds timeout) override {
    return std::make_unique<RecordingChannel>(inner_->start_tls(host, timeout), recording_);
  }

 private:
  std::unique_ptr<SmtpChannel> inner_;
  std::shared_ptr<Recording> recording_;
};

struct Scenario {
  const char* name;
  const char* service;  // the port, as in PLENWICK_MAIL_<service>_PORT
  SecurityMode security;
  unsigned char setup;  // the fuzz target's setup byte that replays it
  const char* password;  // none: the account's own
  bool log_in = true;
};

// Setup bits of the fuzz target: 0x01 STARTTLS, 0x08 no login, 0x40 a
// second message, 0x80 text outside ASCII; account 0 ("umlaut").
const Scenario scenarios[] = {
    {"starttls-login", "STARTTLS", SecurityMode::starttls, 0x01, nullptr},
    {"starttls-plain", "STARTTLS_PLAIN", SecurityMode::starttls, 0x01, nullptr},
    {"starttls-cram-md5", "STARTTLS_CRAM_MD5", SecurityMode::starttls, 0x01, nullptr},
    {"starttls-digest-md5", "STARTTLS_DIGEST_MD5", SecurityMode::starttls, 0x01, nullptr},
    {"starttls-scram", "STARTTLS_SCRAM", SecurityMode::starttls, 0x01, nullptr},
    {"starttls-scram-two-messages-8bit", "STARTTLS_SCRAM", SecurityMode::starttls, 0xC1, nullptr},
    {"starttls-scram-wrong-password", "STARTTLS_SCRAM", SecurityMode::starttls, 0x01, "wrong"},
    {"starttls-no-login", "STARTTLS", SecurityMode::starttls, 0x09, nullptr, false},
    // TLS from the first byte, replayed as plain text.
    {"tls-login", "TLS", SecurityMode::implicit_tls, 0x00, nullptr},
    {"tls-plain-wrong-password", "TLS_PLAIN", SecurityMode::implicit_tls, 0x00, "wrong"},
    {"tls-cram-md5", "TLS_CRAM_MD5", SecurityMode::implicit_tls, 0x00, nullptr},
    {"tls-digest-md5", "TLS_DIGEST_MD5", SecurityMode::implicit_tls, 0x00, nullptr},
    {"tls-scram", "TLS_SCRAM", SecurityMode::implicit_tls, 0x00, nullptr},
};

int record(const test::MailServer& server, const Scenario& scenario, const std::string& folder) {
  auto recording = std::make_shared<Recording>();
  int code = 0;
  {
    CSmtp client;
    client.set_server(server.port(scenario.service), server.host(), scenario.log_in);
    client.set_security(scenario.security);
    client.set_login(server.get("UTF8_LOGIN"));
    client.set_password(scenario.password ? scenario.password : server.get("UTF8_PASSWORD"));
    client.set_sender_address(server.sender());
    client.add_recipient(server.recipient());
    client.set_subject("A question");
    client.add_body_line(scenario.setup & 0x80 ? "Caf\xc3\xa9 au lait?" : "How do I link two tasks?");
    client.set_clock([] { return std::time_t{1299315423}; });
    client.set_random_source([](unsigned char* bytes, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) bytes[i] = 0;
      return true;
    });
    client.set_trace_sink({});
    client.set_connector([&](std::uint16_t port, const std::string& host, bool implicit_tls) {
      smtp_detail::Socket socket = smtp_detail::Socket::connect(port, host, 20s, nullptr);
      std::unique_ptr<SmtpChannel> channel;
      if (implicit_tls) {
        channel = std::make_unique<smtp_detail::TlsChannel>(std::move(socket), host, 20s, nullptr);
      } else {
        channel = std::make_unique<smtp_detail::PlainChannel>(std::move(socket), nullptr);
      }
      return std::make_unique<RecordingChannel>(std::move(channel), recording);
    });
    client.limit_timeouts(20s);
    for (int message = 0; message < (scenario.setup & 0x40 ? 2 : 1); ++message) {
      try {
        client.send_mail();
      } catch (const ECSmtp& failure) {
        code = failure.error_code();
        break;
      }
      client.clear_body();
      client.add_body_line(".a second question");
    }
  }  // QUIT
  recording->flush();

  std::string seed(1, static_cast<char>(scenario.setup));
  for (std::size_t i = 0; i < recording->pieces.size(); ++i) seed += (i ? std::string(1, '\0') : "") + recording->pieces[i];
  std::ofstream(folder + "/" + scenario.name, std::ios::binary) << seed;
  std::printf("%-36s %2zu replies, %s\n", scenario.name, recording->pieces.size(),
              code ? ("error " + std::to_string(code)).c_str() : "sent");
  return code;
}

}  // namespace
}  // namespace plenwick

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER (with PLENWICK_MAIL_DIR and SSL_CERT_FILE of the test server)\n", argv[0]);
    return 2;
  }
  std::string error;
  const auto server = plenwick::test::MailServer::load(error);
  if (!server) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (const auto& scenario : plenwick::scenarios) plenwick::record(*server, scenario, argv[1]);
  return 0;
}
