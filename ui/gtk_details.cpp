#include "ui/gtk_details.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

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

namespace {

// The widget that takes the focus inside a control's handle, or nullptr
// when the handle is that widget itself.
GtkWidget* focus_part(GtkWidget* w) {
  if (GTK_IS_SCROLLED_WINDOW(w) || (GTK_IS_COMBO_BOX(w) && gtk_combo_box_get_has_entry(GTK_COMBO_BOX(w)))) {
    return gtk_bin_get_child(GTK_BIN(w));
  }
  return nullptr;
}

}  // namespace

void* keyboard_widget(void* control) {
  auto* w = static_cast<GtkWidget*>(control);
  if (w == nullptr || !GTK_IS_WIDGET(w)) return w;
  GtkWidget* inner = focus_part(w);
  return inner != nullptr ? inner : w;
}

namespace {

AtkObject* accessible_of(void* widget) {
  auto* w = static_cast<GtkWidget*>(widget);
  return w != nullptr && GTK_IS_WIDGET(w) ? gtk_widget_get_accessible(w) : nullptr;
}

}  // namespace

void set_accessible_name(void* widget, const char* name) {
  auto* w = static_cast<GtkWidget*>(widget);
  if (w == nullptr || !GTK_IS_WIDGET(w)) return;
  if (AtkObject* a = gtk_widget_get_accessible(w)) atk_object_set_name(a, name);
  if (GtkWidget* inner = focus_part(w)) {
    if (AtkObject* a = gtk_widget_get_accessible(inner)) atk_object_set_name(a, name);
  }
}

void set_labelled_by(void* widget, void* label) {
  AtkObject* l = accessible_of(label);
  if (l == nullptr) return;
  auto* w = static_cast<GtkWidget*>(widget);
  GtkWidget* parts[] = {w, w != nullptr && GTK_IS_WIDGET(w) ? focus_part(w) : nullptr};
  for (GtkWidget* part : parts) {
    AtkObject* f = accessible_of(part);
    if (f == nullptr) continue;
    atk_object_add_relationship(f, ATK_RELATION_LABELLED_BY, l);
    atk_object_add_relationship(l, ATK_RELATION_LABEL_FOR, f);
  }
}

void set_window_role(void* window, WindowRole role) {
  if (AtkObject* a = accessible_of(window)) {
    atk_object_set_role(a, role == WindowRole::alert ? ATK_ROLE_ALERT : ATK_ROLE_DIALOG);
  }
}

void set_accessible_description(void* widget, const char* description) {
  if (AtkObject* a = accessible_of(widget)) atk_object_set_description(a, description);
}

void* active_window() {
  GList* windows = gtk_window_list_toplevels();
  void* active = nullptr;
  for (GList* w = windows; w != nullptr && active == nullptr; w = w->next) {
    auto* window = GTK_WINDOW(w->data);
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_is_active(window)) active = window;
  }
  g_list_free(windows);
  return active;
}

void present(void* window) {
  auto* w = static_cast<GtkWidget*>(window);
  if (w == nullptr || !GTK_IS_WINDOW(w)) return;
  // A window manager that prevents focus stealing weighs the request by its
  // time: the event being handled, else the X server's time now.
  guint32 time = gtk_get_current_event_time();
#ifdef GDK_WINDOWING_X11
  GdkWindow* g = gtk_widget_get_window(w);
  if (g != nullptr && GDK_IS_X11_WINDOW(g)) {
    if (time == GDK_CURRENT_TIME) time = gdk_x11_get_server_time(g);
    // While the keyboard is with a window of ours, handing it back to the
    // window the user worked in carries on the user's own act (closing a
    // message box, say): the request says so (source 2, a user's request),
    // since window managers that weigh an application's request against the
    // last input (xfwm4) would leave the keyboard on a window that takes
    // none. Never done while another program has the keyboard.
    if (active_window() != nullptr && gtk_widget_get_mapped(w)) {
      GdkDisplay* display = gdk_window_get_display(g);
      Display* x = GDK_DISPLAY_XDISPLAY(display);
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = GDK_WINDOW_XID(g);
      event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW");
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2;  // source: a user's request
      event.xclient.data.l[1] = time;
      event.xclient.data.l[2] = 0;
      XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
      return;
    }
  }
#endif
  gtk_window_present_with_time(GTK_WINDOW(w), time);
}

void present_for_launcher(void* window, const char* startup_id) {
  auto* w = static_cast<GtkWidget*>(window);
  if (w == nullptr || !GTK_IS_WINDOW(w)) return;
  // Set on a shown window, the ID ends the launcher's startup notification
  // and carries the time (X11) or the token (Wayland) of the user's act.
  if (startup_id != nullptr && *startup_id != '\0') gtk_window_set_startup_id(GTK_WINDOW(w), startup_id);
  present(window);
}

void move_before_shown(void* window, int x, int y) {
  auto* w = static_cast<GtkWidget*>(window);
  if (w == nullptr || !GTK_IS_WINDOW(w)) return;
  gtk_window_move(GTK_WINDOW(w), x, y);
}

bool windows_placed_by_program() {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(gdk_display_get_default());
#else
  return false;
#endif
}

namespace {

gboolean stack_below_sibling(GtkWidget* widget, GdkEvent*, gpointer sibling_widget) {
  auto* sibling = static_cast<GtkWidget*>(sibling_widget);
  GdkWindow* w = gtk_widget_get_window(widget);
  GdkWindow* s = gtk_widget_get_visible(sibling) ? gtk_widget_get_window(sibling) : nullptr;
  if (w != nullptr && s != nullptr) gdk_window_restack(w, s, FALSE);
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(stack_below_sibling), sibling_widget);
  return FALSE;
}

}  // namespace

static gboolean present_if_not_active(GtkWidget* widget, GdkEvent*, gpointer) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(present_if_not_active), nullptr);
  if (!gtk_window_is_active(GTK_WINDOW(widget))) present(widget);
  return FALSE;
}

void present_when_shown(void* window) {
  auto* w = static_cast<GtkWidget*>(window);
  if (w == nullptr || !GTK_IS_WINDOW(w)) return;
  g_signal_connect(w, "map-event", G_CALLBACK(present_if_not_active), nullptr);
}

void stack_below_when_shown(void* window, void* sibling) {
  auto* w = static_cast<GtkWidget*>(window);
  auto* s = static_cast<GtkWidget*>(sibling);
  if (w == nullptr || s == nullptr || !GTK_IS_WINDOW(w) || !GTK_IS_WINDOW(s)) return;
  // The handler holds the sibling until it has run or the window is gone.
  g_signal_connect_data(w, "map-event", G_CALLBACK(stack_below_sibling), g_object_ref(s),
                        [](gpointer data, GClosure*) { g_object_unref(data); }, GConnectFlags{});
}

bool new_windows_take_keyboard() {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
#else
  return false;
#endif
}

bool handling_key() {
  GdkEvent* event = gtk_get_current_event();
  if (event == nullptr) return false;
  const GdkEventType type = event->type;
  gdk_event_free(event);
  return type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE;
}

void set_transient_for(void* window, void* parent) {
  auto* w = static_cast<GtkWidget*>(window);
  auto* p = static_cast<GtkWidget*>(parent);
  if (w == nullptr || p == nullptr || !GTK_IS_WINDOW(w) || !GTK_IS_WINDOW(p) || w == p) return;
  gtk_window_set_transient_for(GTK_WINDOW(w), GTK_WINDOW(p));
}

std::string collation_key(const char* utf8) {
  gchar* folded = g_utf8_casefold(utf8, -1);
  gchar* key = g_utf8_collate_key(folded, -1);
  std::string out(key);
  g_free(key);
  g_free(folded);
  return out;
}

}  // namespace plenwick::ui::detail::gtk
