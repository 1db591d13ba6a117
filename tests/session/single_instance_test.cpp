// One program per session, on a private session bus of each test's own: a
// later start (tests/session/later_start.cpp, another process) hands its
// request to the program that owns the name, or runs as the first. A
// program claims the name once: ctest runs each test in a process of its
// own.
#include "session/single_instance.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/private_session_bus.h"

namespace plenwick {
namespace {

constexpr const char* bus_name = "org.plenwick.HandOverTest";

using testing::read_line;

class HandOver : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(bus_.start()); }
  void TearDown() override {
    bus_.stop();  // a later start still waiting ends
    if (later_ != nullptr) pclose(later_);
  }

  // Starts a later start in the background; answer() tells what it became.
  void start_later(const std::string& path, bool activate = false, const std::string& token = "none") {
    const std::string command = std::string(PLENWICK_LATER_START) + " " + bus_name + " '" + path + "' " +
                                (activate ? "1" : "0") + " '" + token + "'";
    later_ = popen(command.c_str(), "r");
    ASSERT_NE(later_, nullptr);
  }

  // Serves the bus on this thread (the program's main loop) until the later
  // start has answered; a start that never answers fails the test instead
  // of holding it.
  std::string serve_until_answered() {
    std::atomic<bool> answered{false};
    std::string line;
    std::thread reader([&] {
      line = read_line(later_);
      answered.store(true);
      g_main_context_wakeup(nullptr);
    });
    bool gave_up = false;
    const guint limit = g_timeout_add_seconds(
        60, [](gpointer flag) { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; }, &gave_up);
    while (!answered.load() && !gave_up) g_main_context_iteration(nullptr, TRUE);
    if (gave_up) {
      ADD_FAILURE() << "the later start did not answer";
      bus_.stop();  // its call fails, and it ends
    } else {
      g_source_remove(limit);
    }
    reader.join();
    pclose(later_);
    later_ = nullptr;
    return line;
  }

  void claim_first() {
    std::string why;
    ASSERT_EQ(claim_session_instance(bus_name, {}, why), InstanceRole::first) << why;
  }

  testing::PrivateSessionBus bus_;
  FILE* later_ = nullptr;
};

TEST_F(HandOver, ALaterStartHandsItsRequestToTheRunningProgram) {
  claim_first();
  std::vector<StartRequest> got;
  on_later_start([&](const StartRequest& request) { got.push_back(request); });
  start_later("/home/me/plans/chores.schl", true, "startup-id-1");
  EXPECT_EQ(serve_until_answered(), "handed_over");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "/home/me/plans/chores.schl");
  EXPECT_TRUE(got[0].activate);
  EXPECT_EQ(got[0].activation_token, "startup-id-1");
}

TEST_F(HandOver, RequestsWaitForTheHandlerInTheirOrder) {
  claim_first();
  start_later("/a.schl");
  EXPECT_EQ(serve_until_answered(), "handed_over");
  start_later("/b.schl", true);
  EXPECT_EQ(serve_until_answered(), "handed_over");
  std::vector<std::string> paths;
  on_later_start([&](const StartRequest& request) { paths.push_back(request.path); });
  EXPECT_EQ(paths, (std::vector<std::string>{"/a.schl", "/b.schl"}));
}

TEST_F(HandOver, ARelativePathIsRefusedAndTheStartRunsAlone) {
  claim_first();
  bool called = false;
  on_later_start([&](const StartRequest&) { called = true; });
  start_later("chores.schl");
  const std::string answer = serve_until_answered();
  EXPECT_EQ(answer.rfind("alone: the running program did not take the request", 0), 0u) << answer;
  EXPECT_NE(answer.find("absolute"), std::string::npos) << answer;
  EXPECT_FALSE(called);
}

TEST_F(HandOver, OnceTheNameIsLetGoALaterStartRunsAsTheFirst) {
  claim_first();
  bool called = false;
  on_later_start([&](const StartRequest&) { called = true; });
  release_session_name();
  start_later("/a.schl");
  EXPECT_EQ(serve_until_answered(), "first");
  EXPECT_FALSE(called);
}

TEST(HandOverWithoutBus, EveryStartRunsAloneWithoutComplaint) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
  std::string why = "stale";
  EXPECT_EQ(claim_session_instance(bus_name, {"/a.schl", true, ""}, why), InstanceRole::alone);
  EXPECT_EQ(why, "");
}

}  // namespace
}  // namespace plenwick
