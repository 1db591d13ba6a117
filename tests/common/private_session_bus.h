// A session bus of a test's own: a dbus-daemon started for it, made the
// process's session bus, and ended with the test.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace plenwick::testing {

// Reads one line of a child's output (without its line break).
inline std::string read_line(FILE* from) {
  std::string line;
  for (int c; (c = std::fgetc(from)) != EOF && c != '\n';) line += static_cast<char>(c);
  return line;
}

class PrivateSessionBus {
 public:
  // Call before the first use of the bus in this process: GDBus keeps the
  // connection. A fixture's SetUp calls it under ASSERT_NO_FATAL_FAILURE.
  void start() {
    FILE* bus = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    ASSERT_NE(bus, nullptr);
    const std::string address = read_line(bus);
    pid_ = std::atoi(read_line(bus).c_str());
    pclose(bus);
    ASSERT_FALSE(address.empty());
    ASSERT_GT(pid_, 0);
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  // Ends the bus now; every call on it fails from then on.
  void stop() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    pid_ = 0;
  }
  ~PrivateSessionBus() { stop(); }

 private:
  pid_t pid_ = 0;
};

}  // namespace plenwick::testing
