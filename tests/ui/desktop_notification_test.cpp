// Desktop notifications against a private session bus (a test dbus-daemon)
// with a small notification server of the test's own on it.
#include "ui/desktop_notification.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plenwick::ui {
namespace {

// GDBus checks incoming calls against this description before on_call sees them, so the format
// strings there can rely on these argument types. A change to a signature here needs the same
// change in on_call.
constexpr const char* server_xml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "</interface></node>";

// One Notify call as received. An urgency of -1 and an empty desktop_entry mean that the call
// carried no such hint.
struct Shown {
  std::string app, icon, summary, body, desktop_entry;
  guint32 replaces_id = 0;
  int urgency = -1;
};

// Owns org.freedesktop.Notifications on a connection of its own, served by
// a thread with its own main loop; records what it is asked.
class FakeServer {
 public:
  // Returns only once serve() has set owned_, so a test can send a notification on the next line.
  // The predicate also covers the case where serve() signals before the wait begins.
  explicit FakeServer(bool reads_markup) : reads_markup_(reads_markup) {
    // Started in the body, not in the initializer list: thread_ is declared before mutex_ and
    // ready_, and serve() uses both.
    thread_ = std::thread([this] { serve(); });
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return owned_; });
  }
  // Quitting the loop lets serve() close its connection. The join must come before the members go,
  // because on_call uses them from that thread.
  ~FakeServer() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  // Returns a copy made under the lock, since on_call may append from the server thread while the
  // test reads.
  std::vector<Shown> shown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }
  std::vector<guint32> closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }

 private:
  void serve() {
    GMainContext* context = g_main_context_new();
    // GDBus delivers calls to a registered object in the context that was the thread's default at
    // registration, so this must precede the registration for loop_ to serve them.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    // A separate connection rather than the process's shared one, so the server is a different bus
    // client from the code under test.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(server_xml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    // Registered before the name is requested, so that a client that finds the name also finds the
    // object. Calls that arrive before the loop runs wait in the context.
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    {
      // Set under the lock so that the constructor cannot miss the signal between testing owned_
      // and going to sleep.
      std::lock_guard<std::mutex> lock(mutex_);
      owned_ = true;
    }
    ready_.notify_all();
    g_main_loop_run(loop_);
    // Closing the connection makes the bus give up the name, which leaves it free for the next
    // FakeServer.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // Runs on the server thread and holds the lock for the whole call, so a recorded call and the id
  // drawn from shown_ stay in step.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeServer*>(data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (g_strcmp0(method, "GetCapabilities") == 0) {
      // The "body-markup" entry is the only difference between the two kinds of server; it decides
      // whether the client has to escape the body.
      const gchar* with_markup[] = {"body", "body-markup", nullptr};
      const gchar* plain[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(^as)", self->reads_markup_ ? with_markup : plain));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
    } else if (g_strcmp0(method, "Notify") == 0) {
      const gchar *app, *icon, *summary, *body;
      guint32 replaces = 0;
      GVariant* hints = nullptr;
      gint32 timeout = 0;
      // The "&s" strings point into parameters and are not freed; Shown copies them. The null
      // skips the actions, while hints comes back as a new reference that is released below.
      g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr, &hints,
                    &timeout);
      Shown shown{app, icon, summary, body, "", replaces};
      guchar urgency = 0;
      // The lookup fails when the hint is absent or is not a byte, and then urgency stays -1.
      if (g_variant_lookup(hints, "urgency", "y", &urgency)) shown.urgency = urgency;
      const gchar* entry = nullptr;
      // entry points into hints, so it is copied before hints is released.
      if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) shown.desktop_entry = entry;
      g_variant_unref(hints);
      // Stored before the reply because the new id is the list's size: the first notification gets
      // 1, never 0. A replacement gets its old id back, so replacing 1 returns 1 although shown_
      // then holds two entries.
      self->shown_.push_back(shown);
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u)", replaces != 0 ? replaces : static_cast<guint32>(self->shown_.size())));
    } else if (g_strcmp0(method, "CloseNotification") == 0) {
      guint32 id = 0;
      g_variant_get(parameters, "(u)", &id);
      self->closed_.push_back(id);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  const bool reads_markup_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool owned_ = false;
  std::vector<Shown> shown_;
  std::vector<guint32> closed_;
};

// Without a session bus, and on a bus where no server answers, nothing is
// shown and the caller learns so; with a server, notifications are shown,
// replaced and withdrawn, from any thread, and the body always shows as it
// stands.
TEST(DesktopNotification, ShownReplacedAndWithdrawnWhereAServerAnswers) {
  // Both variables go, because GLib falls back to a bus socket in XDG_RUNTIME_DIR when no address
  // is set.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(desktop_notifications_available());
  EXPECT_EQ(show_desktop_notification({"Plenwick", "Finished"}), 0u);

  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  // Puts the new bus's address into DBUS_SESSION_BUS_ADDRESS, where serve() reads it. Nobody owns
  // the notification name yet.
  g_test_dbus_up(bus);
  EXPECT_FALSE(desktop_notifications_available());
  EXPECT_EQ(show_desktop_notification({"Plenwick", "Finished"}), 0u);
  {
    FakeServer server(false);
    EXPECT_TRUE(desktop_notifications_available());
    const std::uint32_t id =
        show_desktop_notification({"Plenwick", "a & b <c>", NotificationUrgency::Critical});
    ASSERT_NE(id, 0u);
    std::uint32_t replaced = 0;
    std::thread worker([&] { replaced = show_desktop_notification({"Plenwick", "Finished"}, id); });
    worker.join();
    EXPECT_EQ(replaced, id);
    withdraw_desktop_notification(id);
    withdraw_desktop_notification(0);  // nothing to withdraw
    // Read without waiting, so the test relies on each show and withdraw call returning only after
    // the server has recorded it.
    const std::vector<Shown> shown = server.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].app, "Plenwick");
    EXPECT_EQ(shown[0].icon, "plenwick");
    EXPECT_EQ(shown[0].desktop_entry, "plenwick");
    EXPECT_EQ(shown[0].summary, "Plenwick");
    EXPECT_EQ(shown[0].body, "a & b <c>");
    EXPECT_EQ(shown[0].urgency, 2);
    EXPECT_EQ(shown[0].replaces_id, 0u);
    // The second notification named no urgency, so this pins the default at 1, between 0 for Low
    // and 2 for Critical.
    EXPECT_EQ(shown[1].urgency, 1);
    EXPECT_EQ(shown[1].replaces_id, id);
    EXPECT_EQ(server.closed(), std::vector<guint32>{id});
  }
  {
    // The same body now has to arrive escaped, which would fail if the first server's capabilities
    // were still in use.
    FakeServer server(true);
    ASSERT_NE(show_desktop_notification({"Plenwick", "a & b <c>", NotificationUrgency::Low}), 0u);
    ASSERT_EQ(server.shown().size(), 1u);
    EXPECT_EQ(server.shown()[0].body, "a &amp; b &lt;c&gt;");
    EXPECT_EQ(server.shown()[0].urgency, 0);
  }
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

}  // namespace
}  // namespace plenwick::ui
