// Desktop notifications: a short message that the desktop shows by itself
// (org.freedesktop.Notifications on the session bus), for news that should
// reach the user without a window of ours taking the keyboard.
//
//   DesktopNotification n{"Plenwick", "Finished"};
//   std::uint32_t id = show_desktop_notification(n);  // 0: nobody shows it
//   ...
//   withdraw_desktop_notification(id);
#pragma once

#include <cstdint>
#include <string>

namespace plenwick::ui {

enum class NotificationUrgency { Low, Normal, Critical };

// Texts are UTF-8 and shown as they stand (no markup).
struct DesktopNotification {
  std::string summary;
  std::string body;
  NotificationUrgency urgency = NotificationUrgency::Normal;
};

// Shows a notification through org.freedesktop.Notifications on the session bus (GDBus),
// replacing the one with replaces_id when non-zero. Returns its id, or 0 when no
// notification server answers. Callable from any thread.
std::uint32_t show_desktop_notification(const DesktopNotification&, std::uint32_t replaces_id = 0);
void withdraw_desktop_notification(std::uint32_t id);
bool desktop_notifications_available();

}  // namespace plenwick::ui
