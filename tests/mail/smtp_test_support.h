// Shared pieces of the SMTP client tests: a client aimed at a scripted
// server with short timeouts, a fixed clock and a captured trace, and the
// usual script fragments.
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "mail/smtp.h"
#include "scripted_smtp_server.h"

namespace plenwick::testing_smtp {

using Script = std::vector<Action>;

inline Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline void use_utc() {
  setenv("TZ", "UTC", 1);
  tzset();
}

// 5 March 2011, 09:07:03 in the local time zone (the tests run with TZ=UTC).
inline std::time_t fixed_time() {
  std::tm local{};
  local.tm_year = 2011 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 9;
  local.tm_min = 7;
  local.tm_sec = 3;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// A client for the scripted server: plain text, no login, waits of 1.5 s.
struct TestClient : CSmtp {
  // Shared with the sink, which the base destructor still uses for QUIT.
  std::shared_ptr<std::vector<std::string>> trace_lines = std::make_shared<std::vector<std::string>>();

  explicit TestClient(std::uint16_t port, SecurityMode mode = SecurityMode::plain, bool authenticate = false) {
    use_utc();
    set_server(port, "127.0.0.1", authenticate);
    set_security(mode);
    limit_timeouts(std::chrono::milliseconds(1500));
    set_clock(fixed_time);
    set_trace_sink([lines = trace_lines](std::string_view line) { lines->emplace_back(line); });
    set_sender_address("help@example.org");
  }

  std::string trace_text() const {
    std::string text;
    for (const std::string& line : *trace_lines) text += line + "\n";
    return text;
  }

  // The code of the ECSmtp that send_mail throws, 0 when it succeeds; its
  // detail text is kept in `last_detail`.
  int send_mail_code() {
    last_detail.clear();
    try {
      send_mail();
      return 0;
    } catch (const ECSmtp& failure) {
      last_detail = failure.detail();
      return failure.error_code();
    }
  }
  std::string last_detail;

  using CSmtp::is_connected;
};

inline Script greeting_and_ehlo(const std::string& ehlo_reply = "250-test.example\r\n250 SIZE 1000000\r\n") {
  return {send("220 test.example ESMTP\r\n"), expect("EHLO "), send(ehlo_reply)};
}

inline Script message_exchange(int recipients = 1) {
  Script script{expect("MAIL FROM:<"), send("250 ok\r\n")};
  for (int i = 0; i < recipients; ++i) script = script + Script{expect("RCPT TO:<"), send("250 ok\r\n")};
  return script + Script{expect("DATA"), send("354 go ahead\r\n"), data(), send("250 queued\r\n")};
}

inline Script quit_exchange() { return {expect("QUIT"), send("221 bye\r\n")}; }


}  // namespace plenwick::testing_smtp
