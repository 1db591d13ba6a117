// Desktop notifications: a short message that the desktop's notification
// service shows in its own place (a bubble, a banner), without a window of
// the program that would take the keyboard.
#pragma once

#include <cstdint>
#include <string>

namespace plenwick::ui {

enum class NotificationUrgency { Low, Normal, Critical };

struct DesktopNotification {
  std::string summary;  // UTF-8
  std::string body;     // UTF-8
  NotificationUrgency urgency = NotificationUrgency::Normal;
};

// Shows a notification through org.freedesktop.Notifications on the session bus (GDBus),
// replacing the one with replaces_id when non-zero. Returns its id, or 0 when no
// notification server answers. Callable from any thread.
std::uint32_t show_desktop_notification(const DesktopNotification&, std::uint32_t replaces_id = 0);
void withdraw_desktop_notification(std::uint32_t id);
bool desktop_notifications_available();

}  // namespace plenwick::ui
