#include "ui/gtk_details.h"

#include <gtk/gtk.h>

namespace plenwick::ui::detail::gtk {

void own_window_group(void* window) {
  auto* widget = static_cast<GtkWidget*>(window);
  if (widget == nullptr || !GTK_IS_WINDOW(widget)) return;
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, GTK_WINDOW(widget));
  g_object_unref(group);  // the window keeps it
}

void classic_scroll_bars(void* widget) {
  auto* w = static_cast<GtkWidget*>(widget);
  if (w != nullptr && GTK_IS_SCROLLED_WINDOW(w)) {
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(w), FALSE);
  }
}

void mark_default(void* button) {
  auto* w = static_cast<GtkWidget*>(button);
  if (w == nullptr || !GTK_IS_WIDGET(w)) return;
  gtk_style_context_add_class(gtk_widget_get_style_context(w), GTK_STYLE_CLASS_DEFAULT);
}

}  // namespace plenwick::ui::detail::gtk
