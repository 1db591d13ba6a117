// Opens the toolkit's display for the GUI test binaries, retrying: a display
// server busy with other test processes now and then refuses a connection.
// Kept apart from the toolkit's own headers, since GTK's pull in Xlib macros.
#include <gtk/gtk.h>

#include <chrono>
#include <thread>

bool wait_for_display() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (gtk_init_check(nullptr, nullptr)) return true;  // the toolkit then finds it open
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}
