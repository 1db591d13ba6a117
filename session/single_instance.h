// One program per user session. The first start owns a name on the session
// bus and serves the requests of later starts; a later start hands its
// request to it over the bus and ends. Without a session bus every start
// runs on its own. The name is let go as soon as the program begins to close
// (release_session_name), so a start during the closing runs as the new
// first one instead of handing its request to a program about to end.
//
//   StartRequest request{path_bytes, activate, launcher_activation_token()};
//   if (claim_session_instance("org.example.app", request) == InstanceRole::handed_over) return 0;
//   ...
//   on_later_start([&](const StartRequest& r) { ... });  // main loop's thread
#pragma once

#include <functional>
#include <string>

namespace plenwick {

// What a start asks of the program: a file to choose (its absolute path as
// the file system's bytes; empty: none), whether to activate it, and the
// launcher's startup ID or XDG activation token (empty: none), with which
// the running program may come forward.
struct StartRequest {
  std::string path;
  bool activate = false;
  std::string activation_token;
};

enum class InstanceRole {
  first,        // this start serves the session
  handed_over,  // the program already running took the request
  alone,        // no session bus, or the running program did not answer
};

// The token the launcher gave this start: XDG_ACTIVATION_TOKEN (Wayland) or
// DESKTOP_STARTUP_ID (X11). Both are taken out of the environment, so that
// nothing this process starts reuses them.
std::string launcher_activation_token();

// Call once, on the thread that will run the main loop, before the toolkit
// starts: the requests of later starts come through that loop. `why_alone` says what kept the start
// from the bus when the role is `alone` (empty when there is no session bus
// at all, which is no fault).
InstanceRole claim_session_instance(const std::string& bus_name, const StartRequest& request,
                                    std::string& why_alone);

// Where the requests of later starts go, on the main loop's thread, in the
// order they arrived. Requests that came before a handler was set wait for
// it. A request that comes once the name has been let go is refused: its
// start tries again and runs on its own.
void on_later_start(std::function<void(const StartRequest&)> handler);

// Lets go of the name that claim_session_instance made this program own
// (nothing when it owns none); from then on, requests are refused. The
// program calls it first of all when it begins to close (any thread).
void release_session_name();

}  // namespace plenwick
