/*
 * Lets the starts of a program in one session find each other over D-Bus. claim_session_instance
 * exports an object, then asks the bus for the name: the start that gets it keeps the object and
 * serves, another one withdraws its object and calls Open on the owner. On the serving side
 * on_method_call checks the path and asks the bus for the caller's user, and on_caller_user
 * answers and passes the request to deliver. From there it reaches the handler set by
 * on_later_start, or waits in the queue until there is one. The claim blocks its thread, while
 * incoming requests arrive as callbacks of the GLib main loop.
 */
#include "ui/single_instance.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/string.h>

#include <cstdlib>
#include <deque>
#include <memory>

#include "ui/application.h"

namespace plenwick::ui {
namespace {

constexpr const char* start_interface = "org.plenwick.Start";
// The argument types here must stay in step with "(&sb)" in on_method_call and "(sb)" in
// claim_session_instance.
constexpr const char* interface_xml =
    "<node><interface name='org.plenwick.Start'>"
    "<method name='Open'><arg type='s' name='path' direction='in'/>"
    "<arg type='b' name='activate' direction='in'/></method>"
    "</interface></node>";
// How long a later start waits for the running program to take its request.
constexpr int call_timeout_ms = 10000;
// RequestName's flag and answers (the bus daemon's own numbers).
constexpr guint32 do_not_queue = 4;
// Any other answer to RequestName means that another program holds the name.
constexpr guint32 primary_owner = 1, already_owner = 4;

// Touched on the GUI thread only; it serves until the process ends.
struct Serving {
  std::function<void(const StartRequest&)> handler;
  std::deque<StartRequest> waiting;
};
Serving& serving() {
  // Allocated and not deleted, so no destructor at exit can take it from under a late callback.
  static Serving* const s = new Serving;
  return *s;
}

void deliver(StartRequest request) {
  Serving& s = serving();
  if (s.handler) {
    s.handler(request);
  } else {
    s.waiting.push_back(std::move(request));
  }
}

// "org.example.my-app" gives "/org/example/my_app", since an object path may not hold a dash. Both
// sides derive the path from the same name, so it need not be sent.
std::string object_path_of(const std::string& bus_name) {
  std::string path = "/" + bus_name;
  for (char& c : path) {
    if (c == '.') c = '/';
    else if (c == '-') c = '_';
  }
  return path;
}

// The session bus is there when its address is given, or when the user's
// runtime folder holds the bus socket (a systemd user session). Without
// either, connecting would start a bus of its own (autolaunch), which no
// later start would share.
bool session_bus_present() {
  // An empty address counts as not set, and the runtime folder is tried next.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
    return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return false;
  struct stat info{};
  return stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Frees the error once its text is copied. The caller's own pointer is not reset, so it must not
// be used again; the callers here return straight after.
std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "no reason given";
  g_clear_error(&error);
  return text;
}

// Carries a call across the wait for the bus's answer. on_method_call allocates it and
// on_caller_user takes it over; the invocation must be answered exactly once.
struct PendingOpen {
  GDBusMethodInvocation* invocation;
  StartRequest request;
};

// The bus says which user the caller runs as; only the user's own programs
// may hand this one a request.
void on_caller_user(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingOpen> pending(static_cast<PendingOpen*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  guint32 uid = 0;
  // Kept apart from uid, which stays 0 when the lookup fails: 0 is root's number and would match
  // in a program run by root.
  const bool known = reply != nullptr;
  if (known) {
    g_variant_get(reply, "(u)", &uid);
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  if (!known || uid != getuid()) {
    g_dbus_method_invocation_return_dbus_error(pending->invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                               "only the user's own programs may hand over a start");
    return;
  }
  // Tested after the lookup, since the program may have begun to close while it waited.
  if (closing()) {
    g_dbus_method_invocation_return_dbus_error(pending->invocation, "org.freedesktop.DBus.Error.Failed",
                                               "the program is ending");
    return;
  }
  // The answer goes out before the handler runs, so the later start need not wait for what the
  // handler does.
  g_dbus_method_invocation_return_value(pending->invocation, nullptr);
  deliver(std::move(pending->request));
}

void on_method_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                    const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "Open") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "no such method");
    return;
  }
  const gchar* path = nullptr;
  gboolean activate = FALSE;
  // "&s" lends a pointer into `parameters`, so the path is copied into the pending request before
  // this function returns.
  g_variant_get(parameters, "(&sb)", &path, &activate);
  // An empty path means no file. A relative one would be resolved against this program's working
  // directory, not the caller's.
  if (path[0] != '\0' && path[0] != '/') {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                               "the schedule path must be absolute");
    return;
  }
  auto* pending = new PendingOpen{invocation, {wxString::FromUTF8(path).ToStdWstring(), activate != FALSE}};
  // Asynchronous, so the GUI thread does not stand still while the bus looks up the user.
  g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixUser", g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, on_caller_user, pending);
}

const GDBusInterfaceVTable start_vtable = {on_method_call, nullptr, nullptr, {}};

}  // namespace

InstanceRole claim_session_instance(const std::string& bus_name, const StartRequest& request,
                                    std::string& why_alone) {
  why_alone.clear();
  if (!session_bus_present()) return InstanceRole::alone;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    why_alone = "cannot reach the session bus: " + take_message(error);
    return InstanceRole::alone;
  }
  // Losing the bus later leaves the program running.
  g_dbus_connection_set_exit_on_close(bus, FALSE);

  // The object is there before the name, so a request never finds the name
  // without it.
  const std::string object_path = object_path_of(bus_name);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
  const guint object = g_dbus_connection_register_object(
      bus, object_path.c_str(), g_dbus_node_info_lookup_interface(node, start_interface), &start_vtable, nullptr,
      nullptr, &error);
  // The registration holds its own reference to the interface, so the parsed node can go at once.
  g_dbus_node_info_unref(node);
  if (object == 0) {
    why_alone = "cannot serve on the session bus: " + take_message(error);
    return InstanceRole::alone;
  }
  // Without do_not_queue a later start would be put in line for the name and would become its
  // owner when the first one ends.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", bus_name.c_str(), do_not_queue),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms,
                                                nullptr, &error);
  if (reply == nullptr) {
    // This start will not serve, so its object is withdrawn as well.
    g_dbus_connection_unregister_object(bus, object);
    why_alone = "cannot own " + bus_name + " on the session bus: " + take_message(error);
    return InstanceRole::alone;
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  if (answer == primary_owner || answer == already_owner) return InstanceRole::first;

  // The name belongs to another program: from here on this start is only a caller.
  g_dbus_connection_unregister_object(bus, object);
  const std::string path = wxString(request.path).utf8_string();
  reply = g_dbus_connection_call_sync(bus, bus_name.c_str(), object_path.c_str(), start_interface, "Open",
                                      g_variant_new("(sb)", path.c_str(), request.activate ? TRUE : FALSE),
                                      nullptr, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &error);
  if (reply == nullptr) {
    why_alone = "the running program did not take the request: " + take_message(error);
    return InstanceRole::alone;
  }
  g_variant_unref(reply);
  return InstanceRole::handed_over;
}

// An empty handler leaves the waiting requests in the queue, and new ones join them.
void on_later_start(std::function<void(const StartRequest&)> handler) {
  Serving& s = serving();
  s.handler = std::move(handler);
  while (s.handler && !s.waiting.empty()) {
    // Taken out of the queue before the handler runs, so a handler that calls back into here does
    // not meet the same request twice.
    StartRequest request = std::move(s.waiting.front());
    s.waiting.pop_front();
    s.handler(request);
  }
}

}  // namespace plenwick::ui
