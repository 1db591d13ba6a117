// Closing the support form at every step of a send: the form ends at once,
// the send is abandoned without a word, and the form's end (which waits for
// its sending thread) does not hang on a server that stopped answering.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "tests/mail/scripted_smtp_server.h"
#include "tests/mail/test_certificates.h"
#include "tests/support/form_harness.h"

namespace plenwick::support_testing {
namespace {

using namespace testing_smtp;
using Script = std::vector<Action>;

Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The dialogue up to (and including) the command the client then waits on
// for ever; the trace line that shows the client has got there.
struct Step {
  const char* name;
  Script script;
  const char* reached;  // trace text; "" when the step shows in no trace line
  int times = 1;        // how often it has been traced by then
};

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::vector<Step> steps() {
  const Script greeting{send("220 test.example ESMTP\r\n"), expect("EHLO ")};
  const Script to_starttls = greeting + Script{send("250-test.example\r\n250 STARTTLS\r\n"), expect("STARTTLS")};
  const Script to_handshake = to_starttls + Script{send("220 ready\r\n")};
  const Script to_tls_ehlo = to_handshake + Script{start_tls(), expect("EHLO ")};
  const Script to_auth = to_tls_ehlo + Script{send("250-test.example\r\n250 AUTH PLAIN\r\n"), expect("AUTH PLAIN")};
  const Script to_mail = to_auth + Script{send("235 ok\r\n"), expect("MAIL FROM:<")};
  const Script to_rcpt = to_mail + Script{send("250 ok\r\n"), expect("RCPT TO:<")};
  const Script to_data = to_rcpt + Script{send("250 ok\r\n"), expect("DATA")};
  const Script to_message = to_data + Script{send("354 go ahead\r\n"), data()};
  return {
      {"no greeting", {}, ""},
      {"EHLO", greeting, "smtp: > EHLO "},
      {"STARTTLS", to_starttls, "smtp: > STARTTLS"},
      {"TLS handshake", to_handshake, "smtp: < 220 ready"},
      {"EHLO over TLS", to_tls_ehlo, "smtp: > EHLO ", 2},
      {"AUTH", to_auth, "smtp: > <credentials not shown>"},
      {"MAIL", to_mail, "smtp: > MAIL FROM:<"},
      {"RCPT", to_rcpt, "smtp: > RCPT TO:<"},
      {"DATA", to_data, "smtp: > DATA"},
      {"end of message", to_message, "smtp: < 354 go ahead"},
  };
}

std::string boxes_since(std::size_t before) {
  std::string text;
  const auto boxes = t::message_boxes();
  for (std::size_t i = before; i < boxes.size(); ++i) text += std::string(boxes[i].text.begin(), boxes[i].text.end()) + "\n";
  return text;
}

class ClosingTheForm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    authority = new TrustedAuthority("Plenwick Form Test CA");
  }
  static void TearDownTestSuite() {
    delete authority;
  }

  static std::string settings(int port, const std::string& password_command = "printf secret-pw") {
    return "account_login = tester\n"
           "password_command = " + password_command + "\n"
           "reply_to_address = me@plenwick.test\n"
           "from_address = me@plenwick.test\n"
           "support_address = support@plenwick.test\n"
           "provider = plenwick.test 127.0.0.1 " + std::to_string(port) + " starttls\n"
           "provider = b.example b.example 25 starttls\n"
           "provider = c.example c.example 587 starttls\n"
           "provider = d.example d.example 465 implicit_tls\n";
  }

  static inline TrustedAuthority* authority = nullptr;
};

TEST_F(ClosingTheForm, AtEveryStepOfTheDialogue) {
  const auto context = authority->server_context("IP:127.0.0.1");
  for (const Step& step : steps()) {
    SCOPED_TRACE(step.name);
    // The server answers up to the step, then reads on without answering
    // until the client goes.
    ScriptedSmtpServer server(step.script, context.get());
    FormHarness h;
    h.write_settings(settings(server.port()));
    const std::size_t boxes_before = t::message_boxes().size();
    std::chrono::steady_clock::time_point closed_at;
    {
      OpenForm f(h.services(60s));
      t::type_text(f.form, ids::question, L"a question");
      t::click(f.form, ids::send);
      const std::string reached = step.reached;
      ASSERT_TRUE(t::wait_until([&] {
        return f.form.is_sending() && count_of(h.trace_text(), reached) >= static_cast<std::size_t>(step.times);
      }, 20s)) << h.trace_text() << boxes_since(boxes_before);
      if (reached.empty()) std::this_thread::sleep_for(100ms);  // waiting for the greeting
      closed_at = std::chrono::steady_clock::now();
      t::click(f.form, ids::cancel_button);
      EXPECT_TRUE(t::wait_until([&] { return f.result == ui::id_cancel; }, 5s));
      EXPECT_TRUE(t::wait_until([&] { return !f.form.is_sending(); }, 5s)) << "the send is abandoned";
    }  // the form's end waits for its sending thread
    EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 6s) << "the form took long to end";
    EXPECT_EQ(t::message_boxes().size(), boxes_before) << "nobody is told about an abandoned send";
    server.finish();
    for (const std::string& failure : server.failures()) ADD_FAILURE() << "server: " << failure;
  }
}

// The password command is still running when the form closes.
TEST_F(ClosingTheForm, WhileThePasswordCommandRuns) {
  FormHarness h;
  h.write_settings(settings(1, "sleep 30"));
  const std::size_t boxes_before = t::message_boxes().size();
  std::chrono::steady_clock::time_point closed_at;
  {
    OpenForm f(h.services(60s));
    t::click(f.form, ids::send);
    ASSERT_TRUE(t::wait_until([&] { return f.form.is_sending(); })) << boxes_since(boxes_before);
    std::this_thread::sleep_for(200ms);
    closed_at = std::chrono::steady_clock::now();
    t::click(f.form, ids::cancel_button);
    EXPECT_TRUE(t::wait_until([&] { return f.result == ui::id_cancel; }, 5s));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 6s) << "the form took long to end";
  EXPECT_EQ(t::message_boxes().size(), boxes_before);
}

}  // namespace
}  // namespace plenwick::support_testing
