#include "ui/desktop_notification.h"

#include <gio/gio.h>


#include "session/session_bus.h"

namespace plenwick::ui {
namespace {

constexpr const char* server_name = "org.freedesktop.Notifications";
constexpr const char* server_path = "/org/freedesktop/Notifications";
constexpr const char* server_interface = "org.freedesktop.Notifications";
constexpr const char* application_name = "Plenwick";
constexpr const char* program_icon = "plenwick";  // the installed icon's name
// A server is started by the bus on the first call when it is activatable;
// that may take a moment, but never holds a caller for long.
constexpr int call_timeout_ms = 5000;
// The server's default time on screen, or until withdrawn.
constexpr gint32 server_default_expiry = -1;
constexpr gint32 never_expires = 0;

guchar urgency_level(NotificationUrgency urgency) {
  switch (urgency) {
    case NotificationUrgency::Low: return 0;
    case NotificationUrgency::Normal: return 1;
    case NotificationUrgency::Critical: return 2;
  }
  return 1;
}

// Calls `method` of the notification server; nullptr when no server answers.
GVariant* call_server(const char* method, GVariant* parameters, const GVariantType* reply_type) {
  GDBusConnection* bus = session_bus_connection();
  if (bus == nullptr) {
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, server_name, server_path, server_interface, method, parameters,
                                                reply_type, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr);
  g_object_unref(bus);
  return reply;
}

// Servers that read markup in the body get the text escaped, so that it
// shows as it stands.
bool server_reads_markup() {
  GVariant* reply = call_server("GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"));
  if (reply == nullptr) return false;
  GVariant* capabilities = g_variant_get_child_value(reply, 0);
  const gchar** names = g_variant_get_strv(capabilities, nullptr);
  bool markup = false;
  for (const gchar** name = names; name != nullptr && *name != nullptr; ++name)
    if (g_strcmp0(*name, "body-markup") == 0) markup = true;
  g_free(names);
  g_variant_unref(capabilities);
  g_variant_unref(reply);
  return markup;
}

// GVariant refuses strings that are not UTF-8: such bytes become U+FFFD.
std::string valid_utf8(const std::string& text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result = valid;
  g_free(valid);
  return result;
}

}  // namespace

std::uint32_t show_desktop_notification(const DesktopNotification& notification, std::uint32_t replaces_id) {
  if (!session_bus_present()) return 0;
  const std::string summary = valid_utf8(notification.summary);
  std::string body = valid_utf8(notification.body);
  if (server_reads_markup()) {
    gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
    body = escaped;
    g_free(escaped);
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(urgency_level(notification.urgency)));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("plenwick"));
  GVariant* parameters =
      g_variant_new("(susss@asa{sv}i)", application_name, replaces_id, program_icon, summary.c_str(), body.c_str(),
                    g_variant_new_strv(nullptr, 0), &hints,
                    notification.stays_until_withdrawn ? never_expires : server_default_expiry);
  GVariant* reply = call_server("Notify", parameters, G_VARIANT_TYPE("(u)"));
  if (reply == nullptr) return 0;
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  return id;
}

void withdraw_desktop_notification(std::uint32_t id) {
  if (id == 0) return;
  if (GVariant* reply = call_server("CloseNotification", g_variant_new("(u)", id), nullptr)) g_variant_unref(reply);
}

bool desktop_notifications_available() {
  GVariant* reply = call_server("GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"));
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace plenwick::ui
