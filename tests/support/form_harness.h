// The support form in tests: private configuration and data folders for its
// settings file and its draft, an SMTP client whose trace is recorded, and the form run
// modally on the GUI thread while the test thread drives it.
#pragma once

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mail/support/support_form.h"
#include "resources/support_form_table.h"
#include "tests/common/temp_dir.h"
#include "ui/testing.h"

namespace plenwick::support_testing {

namespace t = plenwick::ui::testing;
namespace ids = plenwick::resources::dialog102;
using namespace std::chrono_literals;

class FormHarness {
 public:
  FormHarness() : config_home_(config_.path().string()), data_home_((config_.path() / "data").string()) {}

  std::filesystem::path settings_path() const {
    return config_.path() / "plenwick" / "support-mail.conf";
  }
  const std::filesystem::path& config_home() const { return config_.path(); }
  // Where the form keeps an unsent question.
  std::filesystem::path draft_path() const { return std::filesystem::path(data_home_) / "plenwick" / "support-question.draft"; }

  void write_settings(const std::string& text) {
    std::filesystem::create_directories(settings_path().parent_path());
    plenwick::testing::write_file(settings_path().string(), text);
  }

  SupportFormServices services(std::chrono::milliseconds smtp_wait_limit = 20s) {
    SupportFormServices s;
    s.environment = [config = config_home_, data = data_home_](const char* name) -> const char* {
      if (std::strcmp(name, "XDG_CONFIG_HOME") == 0) return config.c_str();
      return std::strcmp(name, "XDG_DATA_HOME") == 0 ? data.c_str() : nullptr;
    };
    s.password_timeout = 10s;
    s.make_agent = [this, smtp_wait_limit] {
      auto agent = std::make_unique<email_agent>();
      agent->limit_timeouts(smtp_wait_limit);
      agent->set_trace_sink([this](std::string_view line) {
        std::lock_guard lock(trace_mutex_);
        trace_.emplace_back(line);
      });
      return agent;
    };
    return s;
  }

  std::vector<std::string> trace() const {
    std::lock_guard lock(trace_mutex_);
    return trace_;
  }
  std::string trace_text() const {
    std::string all;
    for (const auto& line : trace()) all += line + "\n";
    return all;
  }

 private:
  plenwick::testing::TempDir config_;
  std::string config_home_;
  std::string data_home_;
  mutable std::mutex trace_mutex_;
  std::vector<std::string> trace_;
};

// The form, run modally on the GUI thread from a thread of its own, as the
// help command runs it.
class OpenForm {
 public:
  explicit OpenForm(SupportFormServices services)
      : form(std::move(services)), runner_([this] { result = form.run_modal(); }) {
    EXPECT_TRUE(t::wait_until([this] { return form.is_open(); }));
    t::flush_gui();
  }
  ~OpenForm() {
    if (form.is_open()) form.end_dialog(ui::id_cancel);
    runner_.join();
  }

  // Presses "Send" and waits for the message box that ends it.
  std::wstring send(std::chrono::milliseconds timeout = 60s) {
    const std::size_t before = t::message_boxes().size();
    t::click(form, ids::send);
    if (!t::wait_for_message_boxes(before + 1, timeout)) return L"(no message box)";
    return t::message_boxes().back().text;
  }

  CFennoryDlg form;
  std::atomic<int> result{-1};

 private:
  std::thread runner_;
};

}  // namespace plenwick::support_testing
