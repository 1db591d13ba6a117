// Waiting for the GUI thread to fall idle: kept apart from the toolkit's own
// headers, since GTK's pull in Xlib macros.
#include <gtk/gtk.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "ui/application.h"
#include "ui/testing.h"

namespace plenwick::ui::testing {
namespace {

struct IdleMark {
  std::mutex mutex;
  std::condition_variable reached;
  bool done = false;
};

}  // namespace

bool wait_idle(milliseconds timeout) {
  if (is_gui_thread() || closing()) return false;
  auto mark = std::make_shared<IdleMark>();
  // The lowest priority of the main loop: the source runs once the queued
  // events, the layout and the drawing of every window are done.
  auto* held = new std::shared_ptr<IdleMark>(mark);
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        auto& m = **static_cast<std::shared_ptr<IdleMark>*>(data);
        {
          std::lock_guard lock(m.mutex);
          m.done = true;
        }
        m.reached.notify_all();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::shared_ptr<IdleMark>*>(data); });
  std::unique_lock lock(mark->mutex);
  return mark->reached.wait_for(lock, timeout, [&] { return mark->done; });
}

}  // namespace plenwick::ui::testing
