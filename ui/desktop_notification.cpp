#include "ui/desktop_notification.h"

#include <gio/gio.h>

namespace plenwick::ui {
namespace {

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";
constexpr const char* interface_name = "org.freedesktop.Notifications";
constexpr const char* program_icon = "plenwick";       // resources/desktop
constexpr const char* desktop_entry = "plenwick";      // plenwick.desktop
constexpr const char* application_name = "Plenwick";
// A server that takes longer than this counts as none: the caller then
// shows its own window instead.
constexpr int call_timeout_ms = 2000;

// The session bus, or nullptr when there is none. GDBus keeps one
// connection per process and is safe from any thread.
GDBusConnection* session_bus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  g_clear_error(&error);
  return bus;
}

// The reply of a method of the notification service, or nullptr.
GVariant* call(const char* method, GVariant* parameters, const GVariantType* reply_type) {
  GDBusConnection* bus = session_bus();
  if (bus == nullptr) {
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, service, object_path, interface_name, method, parameters,
                                                reply_type, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr,
                                                &error);
  g_clear_error(&error);
  g_object_unref(bus);
  return reply;
}

guchar urgency_level(NotificationUrgency urgency) {
  switch (urgency) {
    case NotificationUrgency::Low: return 0;
    case NotificationUrgency::Normal: return 1;
    case NotificationUrgency::Critical: return 2;
  }
  return 1;
}

}  // namespace

std::uint32_t show_desktop_notification(const DesktopNotification& notification, std::uint32_t replaces_id) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(urgency_level(notification.urgency)));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry));
  // Texts that are not UTF-8 would make GVariant refuse the call.
  const auto valid = [](const std::string& text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) ? text : std::string("?");
  };
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", application_name, replaces_id, program_icon,
                                       valid(notification.summary).c_str(), valid(notification.body).c_str(),
                                       &actions, &hints, 0 /* never expires: the program withdraws it */);
  GVariant* reply = call("Notify", parameters, G_VARIANT_TYPE("(u)"));
  if (reply == nullptr) return 0;
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  return id;
}

void withdraw_desktop_notification(std::uint32_t id) {
  if (id == 0) return;
  if (GVariant* reply = call("CloseNotification", g_variant_new("(u)", id), nullptr)) g_variant_unref(reply);
}

bool desktop_notifications_available() {
  GVariant* reply = call("GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"));
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace plenwick::ui
