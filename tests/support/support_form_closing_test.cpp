// Closing the support form at every step of a send: the form ends at once,
// the send is abandoned without a word, and the form's end (which waits for
// its sending thread) does not hang on a server that stopped answering nor
// on a name lookup that does not answer. An abandoned question is kept as a
// draft; one the server took is not, however close the closing came.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "tests/mail/hung_lookup.h"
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

  static std::string settings(int port, const std::string& password_command = "printf secret-pw",
                              const std::string& host = "127.0.0.1") {
    return "account_login = tester\n"
           "password_command = " + password_command + "\n"
           "reply_to_address = me@plenwick.test\n"
           "from_address = me@plenwick.test\n"
           "support_address = support@plenwick.test\n"
           "provider = plenwick.test " + host + " " + std::to_string(port) + " starttls\n"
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
    EXPECT_TRUE(std::filesystem::exists(h.draft_path())) << "the abandoned question is kept";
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

// The server's name does not resolve: the lookup hangs. Closing the form
// abandons it at once instead of waiting for the resolver.
TEST_F(ClosingTheForm, WhileTheNameLookupHangs) {
  HungLookup hung;
  FormHarness h;
  h.write_settings(settings(25, "printf secret-pw", "mail.plenwick.test"));
  SupportFormServices services = h.services(60s);
  services.make_agent = [make = services.make_agent, lookup = hung.lookup()] {
    auto agent = make();
    agent->set_host_lookup(lookup);
    return agent;
  };
  const std::size_t boxes_before = t::message_boxes().size();
  std::chrono::steady_clock::time_point closed_at;
  {
    OpenForm f(std::move(services));
    t::type_text(f.form, ids::question, L"a question");
    t::click(f.form, ids::send);
    ASSERT_TRUE(hung.wait_until_entered()) << boxes_since(boxes_before);
    closed_at = std::chrono::steady_clock::now();
    t::click(f.form, ids::cancel_button);
    EXPECT_TRUE(t::wait_until([&] { return f.result == ui::id_cancel; }, 5s));
  }  // the form's end waits for its sending thread
  const auto took = std::chrono::steady_clock::now() - closed_at;
  EXPECT_LT(took, 1s) << "the form waited for the name lookup";
  std::printf("[ measured ] the form closed during a hung name lookup ended after %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_EQ(t::message_boxes().size(), boxes_before);
  EXPECT_TRUE(std::filesystem::exists(h.draft_path())) << "the abandoned question is kept";
}

// The form closes in the instant the server takes the message: the send
// has succeeded, so no draft of the question is left, although the close
// abandoned the client.
TEST_F(ClosingTheForm, AsTheServerTakesTheMessageKeepsNoDraft) {
  const auto context = authority->server_context("IP:127.0.0.1");
  const Script delivered = steps().back().script + Script{send("250 2.0.0 queued\r\n")};
  ScriptedSmtpServer server(delivered, context.get());
  FormHarness h;
  h.write_settings(settings(server.port()));
  std::atomic<OpenForm*> open{nullptr};
  SupportFormServices services = h.services(60s);
  services.make_agent = [make = services.make_agent, &open] {
    auto agent = make();
    // The reply to the end of the message closes the form before the
    // client has returned from the send.
    agent->set_trace_sink([&open](std::string_view line) {
      OpenForm* f = open.load();
      if (!f || !line.starts_with("smtp: < 250 2.0.0 queued")) return;
      t::click(f->form, ids::cancel_button);
      EXPECT_TRUE(t::wait_until([&] { return f->result == ui::id_cancel; }, 5s));
    });
    return agent;
  };
  const std::size_t boxes_before = t::message_boxes().size();
  {
    OpenForm f(std::move(services));
    open = &f;
    t::type_text(f.form, ids::question, L"a question");
    t::click(f.form, ids::send);
    EXPECT_TRUE(t::wait_until([&] { return f.result == ui::id_cancel; }, 20s));
  }
  open = nullptr;
  server.finish();
  EXPECT_EQ(server.messages().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(h.draft_path())) << "the delivered question was kept as a draft";
  EXPECT_EQ(t::message_boxes().size(), boxes_before) << boxes_since(boxes_before);
}

}  // namespace
}  // namespace plenwick::support_testing
