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

// Texts are UTF-8 and shown as they stand (no markup); a byte that is not
// UTF-8 shows as a replacement character.
struct DesktopNotification {
  std::string summary;
  std::string body;
  NotificationUrgency urgency = NotificationUrgency::Normal;
  // Left on screen until withdrawn (an announcement the next cycle replaces)
  // instead of for the server's usual time.
  bool stays_until_withdrawn = false;
};

// Shows a notification through org.freedesktop.Notifications on the session bus (GDBus),
// replacing the one with replaces_id when non-zero. Returns its id, or 0 when no
// notification server answers. Callable from any thread.
std::uint32_t show_desktop_notification(const DesktopNotification&, std::uint32_t replaces_id = 0);
void withdraw_desktop_notification(std::uint32_t id);
bool desktop_notifications_available();

}  // namespace plenwick::ui
