// CFennoryDlg: the support e-mail form (dialog 102). The user types a subject
// and a question and presses "Send"; the form hands them to an email_agent
// together with the support mail account of the settings file, picks the
// mail server from the support address's domain, sends, and reports the
// outcome in a message box. It opens minimised.
//
// A question that was not sent is kept as a draft when the form closes or a
// send fails, and fills the form the next time it opens; a question that
// went out removes it.
//
// The exchange with the server runs on a thread of its own, so the form
// keeps repainting while it waits: "Send" is disabled and the busy cursor
// shows until the outcome is reported. Closing the form abandons a send
// that is still going on.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "mail/smtp.h"
#include "mail/support_core/keyring_password.h"
#include "mail/support_core/password_command.h"
#include "mail/support_core/question_draft.h"
#include "mail/support_core/support_settings.h"
#include "ui/dialog.h"

namespace plenwick {

// What the form takes from outside; tests replace parts of it.
struct SupportFormServices {
  // Environment that locates the settings file.
  support::EnvLookup environment = support::process_environment();
  // Longest run of the password command.
  std::chrono::milliseconds password_timeout = support::default_password_timeout;
  // The desktop keyring, asked when the settings name no password_command.
  support::KeyringLookup keyring = support::libsecret_lookup();
  // Creates the SMTP client on the first "Send" (may throw ECSmtp).
  std::function<std::unique_ptr<email_agent>()> make_agent = [] {
    return std::make_unique<email_agent>();
  };
};

class CFennoryDlg : public ui::Dialog {
 public:
  // Built on dialog 102 without a parent window.
  explicit CFennoryDlg(SupportFormServices services = {});
  ~CFennoryDlg() override;

  // The SMTP client, none until the first "Send"; it lives as long as the
  // form object (destroying the form ends its connection).
  email_agent* current_agent() const { return agent.get(); }

  // True from a "Send" that reaches the server until its outcome is shown.
  bool is_sending() const { return sending.load(); }

 protected:
  bool on_init_dialog() override;
  void on_ok() override;
  void on_cancel() override;

 private:
  void OnSend();
  void send_question();
  std::optional<support::SupportMailSettings> read_settings();
  bool fetch_secret(const support::SupportMailSettings& settings, support::SecretText& secret);
  void start_delivery(support::SupportMailSettings settings);
  void deliver(const support::SupportMailSettings& settings);
  void deliver_question(const support::SupportMailSettings& settings);
  void finish_sending();
  void abandon_sending();
  void show_message(const std::wstring& text);
  // The subject and question as typed; nothing while both are empty or
  // still the prompts.
  std::optional<support::QuestionDraft> typed_question();
  // Keeps what is typed as the draft, or removes the draft when nothing is
  // typed or the typed question is the one that went out. A send still
  // running when the form closes decides after it, on its own result.
  void keep_draft();
  void write_draft(const support::QuestionDraft& draft);

  int app_icon;  // icon resource the form asks for (none such: default icon)
  std::unique_ptr<email_agent> agent;
  // True once a provider row has set the server of `agent`: only then the
  // connection is encrypted and the password (or token) may be handed over.
  bool encrypted_server_chosen = false;
  // How that row logs in: with the password or with an access token.
  support::ProviderLogin chosen_login = support::ProviderLogin::password;
  SupportFormServices services;
  std::atomic<bool> sending{false};
  std::thread sender;  // the running or last send
  const std::string draft_path;  // empty: no data folder, no draft
  std::mutex draft_mutex;  // guards the two below, written by the sender
  std::optional<support::QuestionDraft> on_its_way;  // the question being sent
  std::optional<support::QuestionDraft> sent;        // the last question that went out
  bool closed = false;                               // the form has closed (keep_draft)
  std::optional<support::QuestionDraft> closed_with;  // what it showed then
};

}  // namespace plenwick
