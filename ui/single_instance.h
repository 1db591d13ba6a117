// One program per user session. The first start owns a name on the session
// bus and serves the requests of later starts; a later start hands its
// request to it over the bus and ends. Without a session bus every start
// runs on its own.
//
//   StartRequest request{path, activate};
//   if (claim_session_instance("org.example.app", request) == InstanceRole::handed_over) return 0;
//   ...
//   on_later_start([&](const StartRequest& r) { ... });  // GUI thread
#pragma once

#include <functional>
#include <string>

namespace plenwick::ui {

// What a start asks of the program: a file to choose (empty: none) and
// whether to activate it.
struct StartRequest {
  std::wstring path;
  bool activate = false;
};

enum class InstanceRole {
  first,        // this start serves the session
  handed_over,  // the program already running took the request
  alone,        // no session bus, or the running program did not answer
};

// Call once, before the toolkit starts. `why_alone` says what kept the start
// from the bus when the role is `alone` (empty when there is no session bus
// at all, which is no fault).
InstanceRole claim_session_instance(const std::string& bus_name, const StartRequest& request,
                                    std::string& why_alone);

// Where the requests of later starts go, on the GUI thread; requests that
// came before a handler was set wait for it.
void on_later_start(std::function<void(const StartRequest&)> handler);

}  // namespace plenwick::ui
