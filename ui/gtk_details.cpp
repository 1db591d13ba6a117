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

void set_focus_quietly(void* window, void* widget) {
  auto* w = static_cast<GtkWidget*>(window);
  auto* target = static_cast<GtkWidget*>(widget);
  if (w == nullptr || target == nullptr || !GTK_IS_WINDOW(w)) return;
  // The toolkit's handle of a scrolled control is its scrolled window: the
  // focus goes to the widget inside it.
  if (GTK_IS_SCROLLED_WINDOW(target)) {
    if (GtkWidget* inside = gtk_bin_get_child(GTK_BIN(target))) target = inside;
  }
  if (gtk_widget_get_toplevel(target) == w) gtk_widget_grab_focus(target);
}

void* focus_widget(void* window) {
  auto* w = static_cast<GtkWidget*>(window);
  return w != nullptr && GTK_IS_WINDOW(w) ? gtk_window_get_focus(GTK_WINDOW(w)) : nullptr;
}

bool contains(void* ancestor, void* widget) {
  auto* a = static_cast<GtkWidget*>(ancestor);
  auto* w = static_cast<GtkWidget*>(widget);
  return a != nullptr && w != nullptr && (a == w || gtk_widget_is_ancestor(w, a));
}

void mark_default(void* button) {
  auto* w = static_cast<GtkWidget*>(button);
  if (w == nullptr || !GTK_IS_WIDGET(w)) return;
  // The theme draws the suggested action (blue in the stock theme); the
  // default class alone it draws like any other button.
  GtkStyleContext* style = gtk_widget_get_style_context(w);
  gtk_style_context_add_class(style, GTK_STYLE_CLASS_DEFAULT);
  gtk_style_context_add_class(style, GTK_STYLE_CLASS_SUGGESTED_ACTION);
}

}  // namespace plenwick::ui::detail::gtk
