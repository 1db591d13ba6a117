/*
 * Settles which process serves the session by owning a bus name, and passes later requests to that
 * process. claim_session_instance() registers the object, then asks for the name; when another
 * process has it, it calls Open there. In the owner, on_method_call() unpacks the request,
 * on_caller_user() admits or refuses it, and deliver() passes it to the handler or queues it until
 * on_later_start() sets one. Two lasting objects hold the state: Serving belongs to the main
 * loop's thread, while Owned is shared between threads. release_session_name() marks the end,
 * after which on_caller_user() refuses.
 */
#include "session/single_instance.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "session/session_bus.h"

namespace plenwick {
namespace {

constexpr const char* start_interface = "org.plenwick.Start";
// The path travels as the file system's bytes; platform data carries the
// launcher's token under the keys GApplication uses.
constexpr const char* interface_xml =
    "<node><interface name='org.plenwick.Start'>"
    "<method name='Open'><arg type='ay' name='path' direction='in'/>"
    "<arg type='b' name='activate' direction='in'/>"
    "<arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";
constexpr const char* token_key = "activation-token";
constexpr const char* startup_id_key = "desktop-startup-id";
// Said to a later start that came while the program closes: it starts anew.
constexpr const char* error_closing = "org.plenwick.Start.Error.Closing";
// How long a later start waits for the running program to take its request.
constexpr int call_timeout_ms = 10000;
// Tries at owning the name or handing the request over, when the program
// that owned the name was ending meanwhile.
constexpr int claim_attempts = 5;
// RequestName's flag and answers (the bus daemon's own numbers).
constexpr guint32 do_not_queue = 4;
constexpr guint32 primary_owner = 1, already_owner = 4;

// Touched on the main loop's thread only; it serves until the process ends.
struct Serving {
  std::function<void(const StartRequest&)> handler;
  std::deque<StartRequest> waiting;  // came before the handler was set
};
Serving& serving() {
  // Made once and never deleted, so a callback that runs while the process exits still finds it.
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

// The name this program owns, until the closing lets it go.
struct Owned {
  std::mutex mutex;
  GDBusConnection* bus = nullptr;
  std::string name;
  // Atomic, so on_caller_user() can read it without the mutex, which release_session_name() holds
  // through a bus call that may take up to ten seconds.
  std::atomic<bool> released{false};  // the program is ending
};
Owned& owned() {
  static Owned* const o = new Owned;
  return *o;
}

// Both sides work the path out from the bus name, so it has to come out the same in each. An
// object path allows letters, digits and '_' between slashes, hence the swap of '-':
// "org.example.my-app" becomes "/org/example/my_app".
std::string object_path_of(const std::string& bus_name) {
  std::string path = "/" + bus_name;
  for (char& c : path) {
    if (c == '.') c = '/';
    else if (c == '-') c = '_';
  }
  return path;
}

std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "no reason given";
  g_clear_error(&error);
  return text;
}

// Carries a request across the asynchronous user lookup: on_method_call() allocates it and
// on_caller_user() frees it.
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
  // Tested here and not in on_method_call(), since the name may be let go while the lookup is
  // under way.
  if (owned().released.load()) {
    g_dbus_method_invocation_return_dbus_error(pending->invocation, error_closing, "the program is ending");
    return;
  }
  // The answer goes out before the handler runs, so the later start need not wait for what the
  // handler does.
  g_dbus_method_invocation_return_value(pending->invocation, nullptr);
  deliver(std::move(pending->request));
}

std::string token_of(GVariant* platform_data) {
  // The activation token is preferred; the startup ID is the fallback. The lookup also fails when
  // the value is not a string, and the borrowed text is copied into the result on return.
  for (const char* key : {token_key, startup_id_key}) {
    const gchar* value = nullptr;
    if (g_variant_lookup(platform_data, key, "&s", &value) && value != nullptr && *value != '\0') return value;
  }
  return {};
}

void on_method_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                    const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "Open") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "no such method");
    return;
  }
  // The children can be unpacked without checks of their types because GIO compares a call's
  // arguments with the interface description before it calls here.
  GVariant* path_bytes = g_variant_get_child_value(parameters, 0);
  GVariant* activate = g_variant_get_child_value(parameters, 1);
  GVariant* platform_data = g_variant_get_child_value(parameters, 2);
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(path_bytes, &size, 1));
  // Copies everything out of the message, since `bytes` points into `path_bytes`, which is
  // released just below. An empty array may give a null pointer, replaced here by an empty string.
  StartRequest request{std::string(bytes != nullptr ? bytes : "", size), g_variant_get_boolean(activate) != FALSE,
                       token_of(platform_data)};
  g_variant_unref(path_bytes);
  g_variant_unref(activate);
  g_variant_unref(platform_data);
  // An empty path is allowed and means no file. A relative one would be read against this
  // process's folder and not the caller's; a zero byte would cut the path short in system calls.
  if (!request.path.empty() && (request.path[0] != '/' || request.path.find('\0') != std::string::npos)) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                               "the schedule path must be absolute");
    return;
  }
  auto* pending = new PendingOpen{invocation, std::move(request)};
  // `sender` is the caller's unique bus name, which the bus itself fills in, so the user looked up
  // is that of the actual caller.
  g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixUser", g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, on_caller_user, pending);
}

const GDBusInterfaceVTable start_vtable = {on_method_call, nullptr, nullptr, {}};

GVariant* open_parameters(const StartRequest& request) {
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
  if (!request.activation_token.empty()) {
    g_variant_builder_add(&platform_data, "{sv}", token_key, g_variant_new_string(request.activation_token.c_str()));
    g_variant_builder_add(&platform_data, "{sv}", startup_id_key,
                          g_variant_new_string(request.activation_token.c_str()));
  }
  GVariant* path = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, request.path.data(), request.path.size(), 1);
  return g_variant_new("(@ayba{sv})", path, request.activate ? TRUE : FALSE, &platform_data);
}

// The running program did not take the request because it ended or is
// ending: the name is free, or will be, and the start tries again.
bool owner_went_away(const GError* error) {
  // Only an answer from the bus or the other program counts. A local failure, such as this side's
  // own timeout, is no sign that the owner has ended.
  if (error == nullptr || !g_dbus_error_is_remote_error(error)) return false;
  gchar* name = g_dbus_error_get_remote_error(error);
  const bool gone = g_strcmp0(name, error_closing) == 0 ||
                    g_strcmp0(name, "org.freedesktop.DBus.Error.ServiceUnknown") == 0 ||
                    g_strcmp0(name, "org.freedesktop.DBus.Error.NameHasNoOwner") == 0 ||
                    g_strcmp0(name, "org.freedesktop.DBus.Error.NoReply") == 0;
  g_free(name);
  return gone;
}

enum class Claim { owner, not_owner, failed };

Claim request_name(GDBusConnection* bus, const std::string& bus_name, std::string& why) {
  GError* error = nullptr;
  // do_not_queue makes the bus answer at once when another process has the name. Without it this
  // one would wait in line and could become owner later, after handing its request over.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", bus_name.c_str(), do_not_queue),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms,
                                                nullptr, &error);
  if (reply == nullptr) {
    why = "cannot own " + bus_name + " on the session bus: " + take_message(error);
    return Claim::failed;
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  return answer == primary_owner || answer == already_owner ? Claim::owner : Claim::not_owner;
}

}  // namespace

std::string launcher_activation_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  return {};
}

InstanceRole claim_session_instance(const std::string& bus_name, const StartRequest& request,
                                    std::string& why_alone) {
  std::string why_no_bus;
  GDBusConnection* bus = session_bus_connection(&why_no_bus);
  if (bus == nullptr) {
    why_alone = why_no_bus.empty() ? std::string() : "cannot reach the session bus: " + why_no_bus;
    return InstanceRole::alone;
  }
  GError* error = nullptr;

  // The object is there before the name, so a request never finds the name
  // without it.
  const std::string object_path = object_path_of(bus_name);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
  // Calls to the object are dispatched on the main context of the thread that registers it, which
  // is why Serving needs no lock when the claim is made on the main loop's thread.
  const guint object = g_dbus_connection_register_object(
      bus, object_path.c_str(), g_dbus_node_info_lookup_interface(node, start_interface), &start_vtable, nullptr,
      nullptr, &error);
  g_dbus_node_info_unref(node);
  if (object == 0) {
    why_alone = "cannot serve on the session bus: " + take_message(error);
    return InstanceRole::alone;
  }
  for (int attempt = 0; attempt < claim_attempts; ++attempt) {
    switch (request_name(bus, bus_name, why_alone)) {
      case Claim::failed:
        g_dbus_connection_unregister_object(bus, object);
        return InstanceRole::alone;
      case Claim::owner: {
        Owned& o = owned();
        std::lock_guard<std::mutex> guard(o.mutex);
        o.bus = bus;
        o.name = bus_name;
        return InstanceRole::first;
      }
      case Claim::not_owner:
        break;
    }
    // A reply comes only after the owner has checked the user, so handed_over means the request
    // was accepted.
    GVariant* reply = g_dbus_connection_call_sync(bus, bus_name.c_str(), object_path.c_str(), start_interface, "Open",
                                                  open_parameters(request), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  call_timeout_ms, nullptr, &error);
    if (reply != nullptr) {
      g_variant_unref(reply);
      g_dbus_connection_unregister_object(bus, object);
      return InstanceRole::handed_over;
    }
    const bool retry = owner_went_away(error);
    why_alone = "the running program did not take the request: " + take_message(error);
    if (!retry) break;
  }
  g_dbus_connection_unregister_object(bus, object);
  return InstanceRole::alone;
}

void on_later_start(std::function<void(const StartRequest&)> handler) {
  Serving& s = serving();
  s.handler = std::move(handler);
  // Hands over the backlog oldest first. Each request leaves the queue before its handler runs, so
  // a handler that runs the main loop again cannot meet it twice; with an empty handler they stay
  // queued.
  while (s.handler && !s.waiting.empty()) {
    StartRequest request = std::move(s.waiting.front());
    s.waiting.pop_front();
    s.handler(request);
  }
}

void release_session_name() {
  Owned& o = owned();
  std::lock_guard<std::mutex> guard(o.mutex);
  // Set before the name is released, and even when none is owned, so a request checked from here
  // on is refused although the name may still be held.
  o.released.store(true);
  if (o.bus == nullptr) return;
  // The object stays: a request already on its way is told that the
  // program is ending, and its start tries again.
  GVariant* reply = g_dbus_connection_call_sync(o.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReleaseName",
                                                g_variant_new("(s)", o.name.c_str()), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
  o.bus = nullptr;
}

}  // namespace plenwick
