#include "mail/support/support_form.h"

#include <cstdio>
#include <exception>
#include <limits>
#include <system_error>

#include "mail/support_core/mail_text.h"
#include "resources/support_form_table.h"
#include "ui/application.h"
#include "ui/busy_cursor.h"
#include "ui/message_box.h"

namespace plenwick {

namespace res = resources::dialog102;
using support::is_mailbox_address;
using support::narrow_for_mail;
using support::widen_utf8;

CFennoryDlg::CFennoryDlg(SupportFormServices form_services)
    : ui::Dialog(resources::dialog_102(), nullptr),
      app_icon(res::icon_form),
      services(std::move(form_services)),
      draft_path(support::question_draft_path(services.environment)) {
  bind(Event::click, res::send, [this] { OnSend(); });
}

CFennoryDlg::~CFennoryDlg() {
  abandon_sending();
  // The sender may be waiting for this thread (a message box): the join
  // goes on serving it.
  ui::join_serving(sender);
  // The client says QUIT on a kept connection as it goes; a server that
  // does not answer holds the closing form up only briefly.
  constexpr std::chrono::seconds goodbye_wait{5};
  if (agent && !agent->abandoned()) agent->limit_timeouts(goodbye_wait);
}

void CFennoryDlg::abandon_sending() {
  if (sending.load() && agent) agent->abandon();
}

void CFennoryDlg::on_ok() {
  abandon_sending();
  keep_draft();
  ui::Dialog::on_ok();
}

void CFennoryDlg::on_cancel() {
  abandon_sending();
  keep_draft();
  ui::Dialog::on_cancel();
}

std::optional<support::QuestionDraft> CFennoryDlg::typed_question() {
  support::QuestionDraft typed{control(res::subject).text(), control(res::question).text()};
  const bool subject_typed = !typed.subject.empty() && typed.subject != res::text_subject_prompt;
  const bool question_typed = !typed.question.empty() && typed.question != res::text_question_prompt;
  if (!subject_typed && !question_typed) return std::nullopt;
  return typed;
}

void CFennoryDlg::keep_draft() {
  if (draft_path.empty()) return;
  const std::optional<support::QuestionDraft> typed = typed_question();
  // Under the lock, so that a send finishing meanwhile sees what was
  // decided here and decides after it (deliver_question).
  std::lock_guard<std::mutex> guard(draft_mutex);
  closed = true;
  closed_with = typed;
  if (!typed || typed == sent) {
    std::string problem;
    if (!support::remove_question_draft(draft_path, problem)) std::fprintf(stderr, "plenwick: %s\n", problem.c_str());
    return;
  }
  write_draft(*typed);
}

void CFennoryDlg::write_draft(const support::QuestionDraft& draft) {
  std::string problem;
  if (!support::write_question_draft(draft_path, draft, problem))
    std::fprintf(stderr, "plenwick: cannot keep the unsent question in %s: %s\n", draft_path.c_str(),
                 problem.c_str());
}

bool CFennoryDlg::on_init_dialog() {
  set_icon(app_icon);
  minimize();
  for (int id : {res::hidden_edit_1000, res::hidden_password_1001, res::hidden_edit_1002,
                 res::hidden_edit_1004, res::hidden_edit_1003, res::hidden_edit_1006}) {
    control(id).show(false);
  }
  control(res::subject).set_text(res::text_subject_prompt);
  control(res::question).set_text(res::text_question_prompt);
  if (draft_path.empty()) return true;
  std::string problem;
  if (const auto draft = support::read_question_draft(draft_path, problem)) {
    control(res::subject).set_text(draft->subject);
    control(res::question).set_text(draft->question);
  }
  if (!problem.empty()) std::fprintf(stderr, "plenwick: %s\n", problem.c_str());
  return true;
}

void CFennoryDlg::show_message(const std::wstring& text) { ui::message_box(this, text); }

namespace {

// "Error: " and the client's message, then what lay behind it.
std::wstring error_message(const ECSmtp& failure) {
  std::wstring text = res::text_error_prefix + widen_utf8(failure.error_text());
  if (!failure.detail().empty()) text += L" (" + widen_utf8(failure.detail()) + L")";
  return text;
}

}  // namespace

void CFennoryDlg::OnSend() {
  // Whatever goes wrong is reported; the form stays open.
  try {
    send_question();
  } catch (const ECSmtp& e) {
    show_message(error_message(e));
  } catch (const std::exception& e) {
    show_message(res::text_error_prefix + widen_utf8(e.what()));
  }
}

void CFennoryDlg::send_question() {
  if (sending.load()) return;  // the earlier question is still on its way
  ui::join_serving(sender);  // it may still be on its way to its message box
  // A client whose send was abandoned is replaced along with its connection.
  if (!agent || agent->abandoned()) agent = services.make_agent();
  const auto settings = read_settings();
  if (!settings) return;
  const std::wstring subject = control(res::subject).text();

  if (!is_mailbox_address(settings->support_address)) {
    show_message(res::text_invalid_recipient);
    return;
  }
  // Each "Send" carries only this question to this recipient.
  agent->clear_recipients();
  agent->clear_body();
  agent->add_recipient(settings->support_address, "");

  if (const auto row = support::choose_provider_row(settings->support_address,
                                                    settings->providers)) {
    const support::ProviderRow& provider = settings->providers[*row];
    agent->set_server(provider.port, provider.host, true);
    agent->set_security(provider.security);
    agent->set_mechanism(provider.mechanism);
    encrypted_server_chosen = true;
    chosen_login = provider.login;
  }

  agent->set_reply_to(is_mailbox_address(settings->reply_to_address) ? settings->reply_to_address
                                                                     : settings->from_address);
  // The subject and the question go out whole, however long.
  constexpr std::size_t whole = std::numeric_limits<std::size_t>::max();
  agent->set_subject(narrow_for_mail(support::as_single_line(subject), whole));
  agent->set_login(settings->account_login);
  agent->set_sender_name(settings->display_name);
  agent->add_body_line(
      narrow_for_mail(support::with_crlf_line_breaks(control(res::question).text()), whole));

  if (!is_mailbox_address(settings->from_address)) {
    show_message(res::text_invalid_sender);
    return;
  }
  agent->set_sender_address(settings->from_address);
  {
    std::lock_guard<std::mutex> guard(draft_mutex);
    on_its_way = typed_question();
  }
  start_delivery(*settings);
}

void CFennoryDlg::start_delivery(support::SupportMailSettings settings) {
  sending.store(true);
  control(res::send).enable(false);
  ui::show_busy_cursor(true);
  try {
    sender = std::thread([this, settings = std::move(settings)] { deliver(settings); });
  } catch (const std::system_error& e) {
    finish_sending();
    show_message(res::text_error_prefix + widen_utf8(e.what()));
  }
}

// Back to the resting state, before the outcome is shown, so that the
// user can send again as soon as the message box is closed.
void CFennoryDlg::finish_sending() {
  ui::show_busy_cursor(false);
  control(res::send).enable(true);
  sending.store(false);
}

std::optional<support::SupportMailSettings> CFennoryDlg::read_settings() {
  std::string error;
  const auto path = support::support_settings_path(services.environment, error);
  if (path.empty()) {
    show_message(res::text_settings_problem + widen_utf8(error));
    return std::nullopt;
  }
  switch (support::install_if_missing(path, support::example_support_settings(), error)) {
    case support::InstallOutcome::installed:
      show_message(res::text_settings_installed + widen_utf8(path.string()) +
                   res::text_settings_fill_in);
      return std::nullopt;
    case support::InstallOutcome::failed:
      show_message(res::text_settings_problem + widen_utf8(error));
      return std::nullopt;
    case support::InstallOutcome::already_there:
      break;
  }
  auto settings = support::load_support_settings(path, error);
  if (!settings) show_message(res::text_settings_problem + widen_utf8(error));
  return settings;
}

// The password, or the access token of a row that logs in with a token, is
// fetched only for a server reached over TLS; without one the client gets
// neither and cannot log in in the clear.
// The password's bytes go to the server as the command printed them: the
// server compares bytes, whatever the encoding.
bool CFennoryDlg::fetch_secret(const support::SupportMailSettings& settings,
                               support::SecretText& secret) {
  if (!encrypted_server_chosen) return true;
  const auto given_up = [this] { return agent->abandoned(); };
  const bool token = chosen_login == support::ProviderLogin::token;
  std::string error;
  const bool fetched =
      token ? support::run_token_command(settings.token_command, secret, error, services.password_timeout, given_up)
            : support::fetch_account_password(settings, secret, error, services.password_timeout, services.keyring,
                                              given_up);
  if (!fetched) {
    const bool abandoned = agent->abandoned();
    finish_sending();
    // A form closed meanwhile stopped the command: nobody waits for its outcome.
    if (!abandoned)
      show_message((token ? res::text_token_problem : res::text_password_problem) + widen_utf8(error));
    return false;
  }
  return true;
}

namespace {

// Hands the password or the access token to the client for one send (the
// other stays empty) and takes it back after, overwriting the client's copy
// in place before emptying it.
class SecretLease {
 public:
  SecretLease(email_agent& agent, support::ProviderLogin login, const support::SecretText& secret)
      : agent_(agent), give_(login == support::ProviderLogin::token ? &CSmtp::set_access_token : &CSmtp::set_password),
        length_(secret.text().size()) {
    agent_.set_password(std::string());
    agent_.set_access_token(std::string());
    (agent_.*give_)(secret.text());
  }
  ~SecretLease() {
    (agent_.*give_)(std::string(length_, '\0'));
    (agent_.*give_)(std::string());
  }
  SecretLease(const SecretLease&) = delete;
  SecretLease& operator=(const SecretLease&) = delete;

 private:
  email_agent& agent_;
  void (CSmtp::*give_)(const std::string&);
  std::size_t length_;
};

}  // namespace

// Runs on the sending thread: the password command, then the exchange.
void CFennoryDlg::deliver(const support::SupportMailSettings& settings) {
  try {
    deliver_question(settings);
  } catch (const std::exception& e) {
    if (sending.load()) finish_sending();
    show_message(res::text_error_prefix + widen_utf8(e.what()));
  }
}

void CFennoryDlg::deliver_question(const support::SupportMailSettings& settings) {
  support::SecretText secret;
  if (!fetch_secret(settings, secret)) return;
  std::optional<ECSmtp> failure;
  {
    SecretLease lease(*agent, chosen_login, secret);
    try {
      agent->send_mail();
    } catch (const ECSmtp& e) {
      failure = e;
    }
  }
  secret.clear();
  const bool abandoned = agent->abandoned();
  // Whether the question went out is the send's result alone: a form closed
  // as the server took the message does not make it unsent.
  const bool delivered = !failure;
  {
    std::lock_guard<std::mutex> guard(draft_mutex);
    const std::optional<support::QuestionDraft> question = on_its_way;
    if (delivered) sent = question;
    // What went out needs no draft, unless the form closed on another text;
    // what did not is kept before the user hears of it, unless the form
    // closed on a text of its own, which it has kept.
    if (question && !draft_path.empty()) {
      std::string problem;
      if (delivered && (!closed || !closed_with || closed_with == question)) {
        support::remove_question_draft(draft_path, problem);
      } else if (!delivered && (!closed || !closed_with)) {
        write_draft(*question);
      }
    }
  }
  finish_sending();
  if (abandoned) return;  // the form has been closed: nobody waits for the outcome
  if (failure) {
    show_message(error_message(*failure));
  } else {
    show_message(res::text_received);
  }
}

}  // namespace plenwick
