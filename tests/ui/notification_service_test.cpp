// Desktop notifications through the session bus, against a notification
// service of the tests (tests/common/fake_notification_server.py) on a
// private bus of each test's own.
#include "ui/desktop_notification.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/private_session_bus.h"
#include "tests/common/temp_dir.h"

namespace plenwick::ui {
namespace {

using testing::read_line;

// Gives each test its own bus, with no service on it until the test calls start_server(). The
// service is a separate process, so the tests see what it received only through its log file.
class DesktopNotifications : public ::testing::Test {
 protected:
  // Failed assertions inside start() only leave start(); this check makes SetUp fail as well, and
  // the test body is then skipped.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(bus_.start()); }
  void TearDown() override {
    if (server_ != nullptr) {
      // The service runs in the background of a shell that has already finished, so pclose alone
      // would not end it. It is stopped before its bus goes away.
      kill(server_pid_, SIGTERM);
      pclose(server_);
    }
    bus_.stop();
  }

  void start_server() {
    // popen does not tell the process id, so the shell prints it with "echo $!". The service
    // writes to the same pipe, and its "ready" is expected as the second line.
    const std::string command = std::string("/usr/bin/python3 ") + PLENWICK_FAKE_NOTIFICATION_SERVER + " " +
                                log_path() + " & echo $!";
    server_ = popen(command.c_str(), "r");
    ASSERT_NE(server_, nullptr);
    server_pid_ = std::atoi(read_line(server_).c_str());
    ASSERT_EQ(read_line(server_), "ready");
  }

  std::string log_path() const { return folder_.file("notifications.log"); }
  // Reads the whole log afresh on each call; a log that does not exist yet gives an empty list.
  std::vector<std::string> log_lines() const {
    std::ifstream in(log_path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  testing::TempDir folder_;
  testing::PrivateSessionBus bus_;
  // Null until start_server() runs, which tells TearDown whether there is a service to stop.
  FILE* server_ = nullptr;
  pid_t server_pid_ = 0;
};

TEST_F(DesktopNotifications, WithoutAServiceNothingIsShown) {
  EXPECT_FALSE(desktop_notifications_available());
  EXPECT_EQ(show_desktop_notification({"Announcement", "now0", NotificationUrgency::Critical}), 0u);
  withdraw_desktop_notification(7);  // nothing to withdraw, no harm
}

TEST_F(DesktopNotifications, AreShownReplacedAndWithdrawnWithIconAndUrgency) {
  start_server();
  EXPECT_TRUE(desktop_notifications_available());
  std::uint32_t first = 0;
  // Any thread may show one.
  std::thread worker([&] { first = show_desktop_notification({"Announcement", " Now :\nnow0\n", NotificationUrgency::Critical}); });
  worker.join();
  ASSERT_NE(first, 0u);
  const std::uint32_t second = show_desktop_notification({"Announcement", " In the past :\npast\n"}, first);
  EXPECT_EQ(second, first) << "a replaced notification keeps its id";
  withdraw_desktop_notification(second);

  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);
  const std::string id = std::to_string(first);
  // Compares the whole line, so the order of the keys matters too. The line breaks in the body
  // appear as \n escapes, which keeps each call on one log line.
  EXPECT_EQ(lines[0], "{\"call\": \"Notify\", \"id\": " + id +
                          ", \"replaces_id\": 0, \"app_name\": \"Plenwick\", \"app_icon\": \"plenwick\", "
                          "\"summary\": \"Announcement\", \"body\": \" Now :\\nnow0\\n\", \"urgency\": 2, "
                          "\"desktop_entry\": \"plenwick\"}");
  // The comma after the id keeps a longer number from matching, such as 12 when the id is 1.
  EXPECT_NE(lines[1].find("\"replaces_id\": " + id + ","), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("\"urgency\": 1,"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "{\"call\": \"CloseNotification\", \"id\": " + id + "}");
}

TEST_F(DesktopNotifications, TextThatIsNotUtf8IsStillShown) {
  start_server();
  // The byte E9 alone is not valid UTF-8, and D-Bus strings must be, so the text cannot be sent as
  // it stands. Only the delivery and the urgency are checked, not what the byte turns into.
  EXPECT_NE(show_desktop_notification({"Announcement", std::string("caf\xe9"), NotificationUrgency::Low}), 0u);
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"urgency\": 0,"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace plenwick::ui
