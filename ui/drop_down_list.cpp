#include "ui/drop_down_list.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

namespace plenwick::ui::detail::gtk {
namespace {

// What a combo box keeps for its list (the combo box's object data).
struct DropDown {
  GtkWidget* combo = nullptr;
  std::function<void()> requested;
  std::function<void(int)> picked;
  GtkWidget* popover = nullptr;  // while the list exists
  GtkWidget* view = nullptr;
  bool shown = false;  // from popping up to the popover's "closed"
  int centre = -1;     // the row to bring to the middle once the list has its height
  int chosen = -1;     // the row picked, handed over once the list has closed
  int row_height = 0;  // of the view's rows, measured when the list is built
};

constexpr const char* data_key = "plenwick-drop-down";

DropDown* drop_down_of(void* combo) {
  auto* w = static_cast<GtkWidget*>(combo);
  if (w == nullptr || !GTK_IS_COMBO_BOX(w)) return nullptr;
  return static_cast<DropDown*>(g_object_get_data(G_OBJECT(w), data_key));
}

// The toggle button GTK draws the arrow on, inside the combo box.
void find_toggle_button(GtkWidget* w, gpointer found) {
  auto** button = static_cast<GtkWidget**>(found);
  if (*button != nullptr) return;
  if (GTK_IS_TOGGLE_BUTTON(w)) {
    *button = w;
  } else if (GTK_IS_CONTAINER(w) && !GTK_IS_ENTRY(w)) {
    gtk_container_forall(GTK_CONTAINER(w), find_toggle_button, found);
  }
}

GtkWidget* toggle_button_of(GtkWidget* combo) {
  GtkWidget* button = nullptr;
  gtk_container_forall(GTK_CONTAINER(combo), find_toggle_button, &button);
  return button;
}

// The keyboard and the accessibility action ask through the "popup" signal.
void on_popup_signal(GtkComboBox* combo, gpointer data) {
  g_signal_stop_emission_by_name(combo, "popup");
  auto* drop = static_cast<DropDown*>(data);
  if (drop->requested) drop->requested();
}

// A press on the arrow button goes to GTK's menu directly, not through the
// signal: GTK's handler of the press is blocked and this one answers it.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    auto* drop = static_cast<DropDown*>(data);
    if (drop->requested) drop->requested();
  }
  return GDK_EVENT_STOP;
}

void take_over_button(GtkWidget* combo, DropDown* drop) {
  GtkWidget* button = toggle_button_of(combo);
  if (button == nullptr) return;
  g_signal_handlers_block_matched(button, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                  g_signal_lookup("button-press-event", GTK_TYPE_WIDGET), 0, nullptr, nullptr,
                                  combo);
  g_signal_connect(button, "button-press-event", G_CALLBACK(on_button_press), drop);
}

void forget_list(DropDown& drop) {
  if (drop.popover != nullptr) {
    g_signal_handlers_disconnect_by_data(drop.popover, &drop);
    gtk_widget_destroy(drop.popover);
  }
  drop.popover = nullptr;
  drop.view = nullptr;
  drop.shown = false;
}

void on_combo_destroyed(GtkWidget*, gpointer data) { forget_list(*static_cast<DropDown*>(data)); }

void free_drop_down(gpointer data) {
  auto* drop = static_cast<DropDown*>(data);
  forget_list(*drop);
  delete drop;
}

// The list has closed: its rows are let go, the arrow button shows raised
// again, and a row picked is handed over.
void on_popover_closed(GtkPopover*, gpointer data) {
  auto* drop = static_cast<DropDown*>(data);
  drop->shown = false;
  if (drop->view != nullptr) gtk_tree_view_set_model(GTK_TREE_VIEW(drop->view), nullptr);
  GtkWidget* button = toggle_button_of(drop->combo);
  if (button != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), FALSE);
  }
  const int chosen = std::exchange(drop->chosen, -1);
  auto picked = std::exchange(drop->picked, nullptr);
  if (chosen >= 0 && picked) picked(chosen);
}

void on_row_activated(GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer data) {
  auto* drop = static_cast<DropDown*>(data);
  const gint* indices = gtk_tree_path_get_indices(path);
  if (indices == nullptr || !drop->shown) return;
  drop->chosen = indices[0];
  gtk_widget_hide(drop->popover);
}

// The row the list opens on comes to its middle once the view has the
// height of this opening (before, the view centres it in the height it had).
void on_view_allocated(GtkWidget* view, GdkRectangle*, gpointer data) {
  auto* drop = static_cast<DropDown*>(data);
  const int row = std::exchange(drop->centre, -1);
  if (row < 0) return;
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(view), path, nullptr, TRUE, 0.5F, 0.0F);
  gtk_tree_path_free(path);
}

// The height of one row, as the view draws it.
int row_height(GtkWidget* view, GtkCellRenderer* text) {
  g_object_set(text, "text", "Ag", nullptr);
  int minimum = 0;
  int natural = 0;
  gtk_cell_renderer_get_preferred_height(text, view, &minimum, &natural);
  int separator = 0;
  gtk_widget_style_get(view, "vertical-separator", &separator, nullptr);
  return std::max(natural, 1) + separator;
}

// The room the list may take: the larger of the space above and below the
// box inside its window (a popover stays inside it), less the popover's frame.
int room_for_list(GtkWidget* combo) {
  GtkWidget* top = gtk_widget_get_toplevel(combo);
  int x = 0;
  int y = 0;
  if (!gtk_widget_translate_coordinates(combo, top, 0, 0, &x, &y)) return 0;
  const int below = gtk_widget_get_allocated_height(top) - y - gtk_widget_get_allocated_height(combo);
  constexpr int frame = 24;  // the popover's arrow, border and margin
  return std::max(y, below) - frame;
}

GtkWidget* make_view(DropDown& drop, GtkCellRenderer** text) {
  GtkWidget* view = gtk_tree_view_new();
  GtkTreeView* tree = GTK_TREE_VIEW(view);
  *text = gtk_cell_renderer_text_new();
  g_object_set(*text, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes("", *text, "text", 0, nullptr);
  gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_column_set_expand(column, TRUE);
  gtk_tree_view_append_column(tree, column);
  gtk_tree_view_set_headers_visible(tree, FALSE);
  gtk_tree_view_set_fixed_height_mode(tree, TRUE);
  gtk_tree_view_set_enable_search(tree, FALSE);
  gtk_tree_view_set_activate_on_single_click(tree, TRUE);
  g_signal_connect(view, "row-activated", G_CALLBACK(on_row_activated), &drop);
  g_signal_connect_after(view, "size-allocate", G_CALLBACK(on_view_allocated), &drop);
  return view;
}

void build_list(DropDown& drop) {
  GtkCellRenderer* text = nullptr;
  drop.view = make_view(drop, &text);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), FALSE);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_container_add(GTK_CONTAINER(scrolled), drop.view);
  drop.popover = gtk_popover_new(drop.combo);
  gtk_popover_set_position(GTK_POPOVER(drop.popover), GTK_POS_BOTTOM);
  gtk_popover_set_modal(GTK_POPOVER(drop.popover), TRUE);
  gtk_container_add(GTK_CONTAINER(drop.popover), scrolled);
  g_signal_connect(drop.popover, "closed", G_CALLBACK(on_popover_closed), &drop);
  gtk_widget_show_all(scrolled);
  drop.row_height = row_height(drop.view, text);
}

void size_list(DropDown& drop) {
  // Sized anew at each opening, as the window and the box may have changed.
  const int row = drop.row_height;
  const int height = std::max(std::min(room_for_list(drop.combo), drop_down_rows_shown * row), 3 * row);
  GtkWidget* scrolled = gtk_bin_get_child(GTK_BIN(drop.popover));
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), -1);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled), height);
  // As wide as the box (the view cuts long rows short).
  gtk_widget_set_size_request(scrolled, gtk_widget_get_allocated_width(drop.combo), -1);
}

// A store filled before the view sees it: the view and its accessible
// object learn of the rows once, not row by row.
GtkTreeModel* store_of(const std::vector<std::string>& rows) {
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  for (const std::string& row : rows) gtk_list_store_insert_with_values(store, nullptr, -1, 0, row.c_str(), -1);
  return GTK_TREE_MODEL(store);
}

}  // namespace

void take_over_drop_down(void* combo, std::function<void()> requested) {
  auto* w = static_cast<GtkWidget*>(combo);
  if (w == nullptr || !GTK_IS_COMBO_BOX(w)) return;
  auto* drop = new DropDown;
  drop->combo = w;
  drop->requested = std::move(requested);
  g_object_set_data_full(G_OBJECT(w), data_key, drop, free_drop_down);
  g_signal_connect(w, "popup", G_CALLBACK(on_popup_signal), drop);
  take_over_button(w, drop);
  g_signal_connect(w, "destroy", G_CALLBACK(on_combo_destroyed), drop);
}

void open_drop_down_list(void* combo, const std::vector<std::string>& rows, int current,
                         std::function<void(int)> picked) {
  DropDown* drop = drop_down_of(combo);
  if (drop == nullptr || rows.empty() || drop_down_list_open(combo) || !gtk_widget_get_mapped(drop->combo)) return;
  if (drop->popover == nullptr) build_list(*drop);
  size_list(*drop);
  GtkTreeModel* store = store_of(rows);
  GtkTreeView* view = GTK_TREE_VIEW(drop->view);
  gtk_tree_view_set_model(view, store);
  g_object_unref(store);  // the view keeps it while the list is open
  drop->picked = std::move(picked);
  drop->chosen = -1;
  drop->shown = true;
  // The list shows at once, as a menu does. One that GTK is still fading out
  // (Escape, a click elsewhere) would hide this opening at the end of its
  // fade: it goes first.
  if (gtk_widget_get_visible(drop->popover)) gtk_widget_hide(drop->popover);
  gtk_widget_show(drop->popover);
  gtk_widget_grab_focus(drop->view);
  if (current >= 0 && current < static_cast<int>(rows.size())) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(current, -1);
    gtk_tree_view_set_cursor(view, path, nullptr, FALSE);
    gtk_tree_path_free(path);
    drop->centre = current;
  } else {
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(view));
  }
}

void close_drop_down_list(void* combo) {
  DropDown* drop = drop_down_of(combo);
  if (drop == nullptr || !drop_down_list_open(combo)) return;
  drop->chosen = -1;
  gtk_widget_hide(drop->popover);
}

bool drop_down_list_open(void* combo) {
  const DropDown* drop = drop_down_of(combo);
  return drop != nullptr && drop->popover != nullptr && drop->shown;
}

void enable_drop_down(void* combo, bool enabled) {
  auto* w = static_cast<GtkWidget*>(combo);
  if (w == nullptr || !GTK_IS_COMBO_BOX(w)) return;
  gtk_combo_box_set_button_sensitivity(GTK_COMBO_BOX(w), enabled ? GTK_SENSITIVITY_ON : GTK_SENSITIVITY_OFF);
}

void* drop_down_list_view(void* combo) {
  return drop_down_list_open(combo) ? drop_down_of(combo)->view : nullptr;
}

}  // namespace plenwick::ui::detail::gtk
