// The support form with the real widgets, without a mail server: its start
// state, the address checks, the settings file and the password command.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "tests/support/form_harness.h"
#include "ui/message_box.h"

namespace plenwick::support_testing {
namespace {

// Settings whose rows point at a port where nothing listens: whatever is
// sent fails after the checks of the form.
std::string settings(const std::string& support, const std::string& from,
                     const std::string& password_command = "printf secret-pw") {
  // Nine lines, the last four of them provider rows; the test of malformed settings counts on
  // both. `from` serves as reply address and sender alike, so one bad value spoils both.
  return "account_login = tester\n"
         "password_command = " + password_command + "\n"
         "reply_to_address = " + from + "\n"
         "from_address = " + from + "\n"
         "support_address = " + support + "\n"
         "provider = plenwick.test 127.0.0.1 1 starttls\n"
         "provider = b.example b.example 25 starttls\n"
         "provider = c.example c.example 587 starttls\n"
         "provider = d.example d.example 465 implicit_tls\n";
}

// Whether the X window titled `title` asks to be shown minimised: without a
// window manager (plain Xvfb) nobody iconifies it, but its hints say so.
bool x_window_asks_to_be_minimised(const std::string& title) {
  // The anchors keep out windows whose title merely contains `title`, which goes into the pattern
  // as it stands and so has to be plain text such as "Fennory".
  const std::string command = "for id in $(xdotool search --name '^" + title +
                              "$'); do xprop -id $id WM_HINTS _NET_WM_STATE; done 2>/dev/null";
  // Stays empty when the shell cannot be started or no window matches, and the answer is then
  // false.
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  // The first text comes from the hints the program itself set, the second from the state a window
  // manager keeps; either will do.
  return output.find("Initial state is Iconic State") != std::string::npos ||
         output.find("_NET_WM_STATE_HIDDEN") != std::string::npos;
}

TEST(SupportForm, OpensMinimisedWithPromptsAndHiddenFields) {
  FormHarness h;
  OpenForm f(h.services());
  EXPECT_EQ(f.form.caption(), L"Fennory");
  EXPECT_TRUE(t::wait_until([&] {
    return f.form.is_minimized() || x_window_asks_to_be_minimised("Fennory");
  }));
  EXPECT_EQ(f.form.control(ids::subject).text(), L"Subject of email here");
  EXPECT_EQ(f.form.control(ids::question).text(), L"Enter the content of email here ! .");
  for (int id : {1000, 1001, 1002, 1003, 1004, 1006}) {
    EXPECT_FALSE(f.form.control(id).is_visible()) << id;
  }
  for (int id : {ids::subject, ids::question, ids::send, ids::ok_button, ids::cancel_button}) {
    EXPECT_TRUE(f.form.control(id).is_visible()) << id;
  }
  EXPECT_EQ(f.form.current_agent(), nullptr);
  t::click(f.form, ids::ok_button);
  EXPECT_TRUE(t::wait_until([&] { return f.result == ui::id_ok; }));
}

TEST(SupportForm, CancelClosesTheForm) {
  FormHarness h;
  OpenForm f(h.services());
  t::click(f.form, ids::cancel_button);
  EXPECT_TRUE(t::wait_until([&] { return f.result == ui::id_cancel; }));
}

TEST(SupportForm, AddressChecksStopBeforeAnythingIsSent) {
  struct Case {
    std::string support, from;
    std::wstring message;
  };
  // Each row spoils one address, either without an @ or empty, and leaves the other good, so the
  // message tells which check stopped the send.
  const Case cases[] = {
      {"support.plenwick.test", "me@plenwick.test", L"Invalide email received"},
      {"", "me@plenwick.test", L"Invalide email received"},
      {"support@plenwick.test", "me.plenwick.test", L"Invalide email sender"},
      {"support@plenwick.test", "", L"Invalide email sender"},
  };
  for (const auto& c : cases) {
    FormHarness h;
    h.write_settings(settings(c.support, c.from));
    OpenForm f(h.services());
    EXPECT_EQ(f.send(), c.message);
    const auto box = t::message_boxes().back();
    EXPECT_EQ(box.title, L"Plenwick");
    EXPECT_EQ(box.owner_template_id, 102);
    EXPECT_EQ(h.trace(), std::vector<std::string>{}) << "nothing may be sent";
    EXPECT_TRUE(f.form.is_open()) << "the form stays open";
  }
}

// write_settings() is not called, so "Send" finds no settings file: it has to write the example
// and stop there instead of going on with it.
TEST(SupportForm, FirstSendInstallsTheExampleSettingsAndSaysWhere) {
  FormHarness h;
  OpenForm f(h.services());
  const std::wstring message = f.send();
  const std::string path = h.settings_path().string();
  EXPECT_EQ(message, L"The support mail settings have been created from the example in " +
                         std::wstring(path.begin(), path.end()) +
                         L". Fill in the support mail account there, then press \"Send\" again.");
  EXPECT_EQ(plenwick::testing::read_file(path), support::example_support_settings());
  EXPECT_TRUE(h.trace().empty());
}

TEST(SupportForm, MalformedSettingsAreReportedWithFileAndLine) {
  FormHarness h;
  h.write_settings(settings("support@plenwick.test", "me@plenwick.test") + "provider = x\n");
  OpenForm f(h.services());
  const std::string path = h.settings_path().string();
  EXPECT_EQ(f.send(), L"The support mail settings cannot be used: " +
                          std::wstring(path.begin(), path.end()) +
                          L": line 10: more than 4 provider rows");
  EXPECT_TRUE(h.trace().empty());
}

TEST(SupportForm, FailingPasswordCommandIsReportedAndNothingIsSent) {
  FormHarness h;
  // The shell's error output has to close the message, after the exit status, while of the command
  // itself just its program, "sh", is named.
  h.write_settings(settings("support@plenwick.test", "me@plenwick.test",
                            "sh -c \"echo 'No matching secret' >&2; exit 1\""));
  OpenForm f(h.services());
  EXPECT_EQ(f.send(), L"The mail account's password is not available: password command \"sh\" "
                      L"failed with exit status 1: No matching secret");
  EXPECT_TRUE(h.trace().empty());
}

TEST(SupportForm, CapitalDomainMatchesNoRowSoANewClientHasNoServerAndNoPassword) {
  FormHarness h;
  const auto marker = h.config_home() / "password-asked";
  // The command leaves a file behind when it runs, so a missing file shows that the password was
  // not asked for. The address passes the form's check, but PLENWICK.TEST differs in case from the
  // row plenwick.test, so no row is chosen and the client gets no host.
  h.write_settings(settings("support@PLENWICK.TEST", "me@plenwick.test",
                            "sh -c \"touch '" + marker.string() + "'; printf pw\""));
  OpenForm f(h.services());
  EXPECT_EQ(f.send(), L"Error: Unable to determine remote server (no server host is set)");
  EXPECT_FALSE(std::filesystem::exists(marker)) << "no password for an unencrypted connection";
}

TEST(SupportForm, SendFailureShowsTheClientErrorAndKeepsOnlyTheLatestQuestion) {
  FormHarness h;
  h.write_settings(settings("support@plenwick.test", "me@plenwick.test"));
  OpenForm f(h.services());
  t::type_text(f.form, ids::question, L"first question");
  // Nothing listens on the row's port; the message box says so after the
  // client's own message.
  const std::wstring refused = f.send();
  EXPECT_EQ(refused.rfind(L"Error: ", 0), 0u);
  EXPECT_TRUE(refused.ends_with(L" (127.0.0.1 port 1: Connection refused)")) << refused;
  EXPECT_TRUE(f.form.control(ids::send).is_enabled());
  t::type_text(f.form, ids::question, L"second question");
  EXPECT_EQ(f.send().rfind(L"Error: ", 0), 0u);
  ASSERT_NE(f.form.current_agent(), nullptr);
  // One body line and one recipient after two sends: the client must hold the second message
  // alone, with nothing carried over from the first.
  EXPECT_EQ(f.form.current_agent()->body_line_list(), std::vector<std::string>{"second question"});
  ASSERT_EQ(f.form.current_agent()->recipient_list().size(), 1u);
  EXPECT_EQ(f.form.current_agent()->recipient_list()[0].address, "support@plenwick.test");
}

// A server that takes the connection and never greets: the form must stay
// usable while it waits, show that it is sending, and close at once.
TEST(SupportForm, StaysResponsiveWhileSendingAndClosingAbandonsTheSend) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays 0, so bind() picks a free port; getsockname() then reads it back for the
  // settings.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel completes connections to a listening socket without accept(), so the client
  // connects and then waits for a greeting that nobody writes.
  ASSERT_EQ(::listen(listener, 4), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));

  FormHarness h;
  std::string text = settings("support@plenwick.test", "me@plenwick.test");
  text.replace(text.find("127.0.0.1 1 starttls"), 20, "127.0.0.1 " + port + " starttls");
  h.write_settings(text);
  const std::size_t boxes_before = t::message_boxes().size();
  {
    // The client may wait 60 s, far beyond the 5 s limits below, so a form that ended by the
    // client's own timeout would fail them.
    OpenForm f(h.services(60s));
    t::click(f.form, ids::send);
    ASSERT_TRUE(t::wait_until([&] { return f.form.is_sending(); }));
    // The GUI thread answers while the client waits for the greeting.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(f.form.caption(), L"Fennory");
    EXPECT_FALSE(f.form.control(ids::send).is_enabled());
    t::type_text(f.form, ids::subject, L"still typing");
    EXPECT_EQ(f.form.control(ids::subject).text(), L"still typing");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    t::click(f.form, ids::cancel_button);
    EXPECT_TRUE(t::wait_until([&] { return f.result == ui::id_cancel; }, 5s));
    EXPECT_TRUE(t::wait_until([&] { return !f.form.is_sending(); }, 5s)) << "the send is abandoned";
  }
  // Counted after the block, when OpenForm has joined the form's thread and the form is gone, so a
  // box shown late in the closing is seen too.
  EXPECT_EQ(t::message_boxes().size(), boxes_before) << "nobody is told about an abandoned send";
  ::close(listener);
}

// A question that could not be sent outlives the form: it is kept as a
// draft (for the user alone), fills the form when it opens again, and
// clearing the form removes it.
TEST(SupportForm, AnUnsentQuestionIsKeptAsADraftAndComesBack) {
  // One harness serves three forms in turn, so they share a data folder: the first leaves a draft,
  // the second shows and empties it, the third meets a broken one.
  FormHarness h;
  h.write_settings(settings("support@plenwick.test", "me@plenwick.test"));
  // A backslash, line breaks, an empty line and characters beyond ASCII have to survive the draft
  // file unchanged.
  const std::wstring subject = L"Linking \\ tasks across days \u00e9";
  const std::wstring question = L"How do I link\ntwo tasks?\n\n\u20ac";
  {
    OpenForm f(h.services());
    t::type_text(f.form, ids::subject, subject);
    t::type_text(f.form, ids::question, question);
    EXPECT_EQ(f.send().rfind(L"Error: ", 0), 0u);
    ASSERT_TRUE(std::filesystem::exists(h.draft_path())) << "kept as soon as the send failed";
    // Masked with all permission bits, the mode must be exactly 0600.
    EXPECT_EQ(std::filesystem::status(h.draft_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    t::click(f.form, ids::cancel_button);
    ASSERT_TRUE(t::wait_until([&] { return f.result == ui::id_cancel; }));
  }
  {
    OpenForm f(h.services());
    EXPECT_EQ(f.form.control(ids::subject).text(), subject);
    EXPECT_EQ(f.form.control(ids::question).text(), question);
    t::type_text(f.form, ids::subject, L"");
    t::type_text(f.form, ids::question, L"");
    t::click(f.form, ids::ok_button);
    ASSERT_TRUE(t::wait_until([&] { return f.result == ui::id_ok; }));
  }
  EXPECT_FALSE(std::filesystem::exists(h.draft_path())) << "an emptied form keeps no draft";

  // A draft that does not read is put aside whole, not shown.
  std::filesystem::create_directories(h.draft_path().parent_path());
  // The bytes 0xff and 0xfe occur in no valid UTF-8 text, so this stands for a damaged draft.
  plenwick::testing::write_file(h.draft_path().string(), "\xff\xfe garbage");
  {
    OpenForm f(h.services());
    // With the draft put aside the form starts with its prompts. The block closes it untouched,
    // and the missing draft file afterwards shows that prompts are not saved as a question.
    EXPECT_EQ(f.form.control(ids::subject).text(), ids::text_subject_prompt);
    EXPECT_EQ(f.form.control(ids::question).text(), ids::text_question_prompt);
  }
  EXPECT_FALSE(std::filesystem::exists(h.draft_path()));
  int kept_aside = 0;
  // The settings file lies in another folder, so each entry here has to be the draft put aside,
  // its bytes unchanged, and there must be exactly one.
  for (const auto& entry : std::filesystem::directory_iterator(h.draft_path().parent_path())) {
    EXPECT_TRUE(entry.path().filename().string().starts_with("support-question.draft.unreadable-"));
    EXPECT_EQ(plenwick::testing::read_file(entry.path().string()), "\xff\xfe garbage");
    ++kept_aside;
  }
  EXPECT_EQ(kept_aside, 1);
}

}  // namespace
}  // namespace plenwick::support_testing
