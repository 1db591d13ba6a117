// Which of the program's windows take input and which holds the keyboard:
// modality (a modal dialog or a chooser keeps only its owner from input),
// the window the user works in, and where the keyboard goes when a window
// closes or the window manager hands it to a window that takes no input.
#include <algorithm>
#include <chrono>

#include "ui/gtk_details.h"
#include "ui/internal.h"

namespace plenwick::ui {
namespace detail {

bool is_top_level(const wxWindow* w) { return w != nullptr && w->IsTopLevel(); }

// The program's main window: the oldest open top-level dialog.
DialogCore* main_core() {
  for (auto& core : open_cores()) {
    if (is_top_level(core->window)) return core.get();
  }
  return nullptr;
}

namespace {

bool runs_modally(const DialogCore& core) {
  return (core.mode == RunMode::gui_loop && !core.ended) || core.mode == RunMode::worker_wait;
}

// The top-level dialog whose window `core`'s window lies in (a page lies in its owner's).
DialogCore* top_level_of(DialogCore* core) {
  for (; core != nullptr; core = core->owner.get()) {
    if (is_top_level(core->window)) return core;
  }
  return nullptr;
}

// The window a modal dialog keeps from input: its owner's, or for a dialog
// without owner the main window's. Nullptr when that is the dialog itself.
DialogCore* modal_owner(DialogCore& core) {
  DialogCore* owner = core.owner ? top_level_of(core.owner.get()) : main_core();
  return owner == &core ? nullptr : owner;
}

// The open top-level dialog whose window `handle` is, if any.
DialogCore* core_of_handle(void* handle) {
  for (auto& core : open_cores()) {
    if (is_top_level(core->window) && core->window->GetHandle() == handle) return core.get();
  }
  return nullptr;
}

// The window the keyboard was last handed back to, until the window manager
// has made it active (GUI thread).
struct PendingFocus {
  std::weak_ptr<DialogCore> core;
  std::chrono::steady_clock::time_point since;
};
PendingFocus& pending_focus() {
  static PendingFocus pending;
  return pending;
}
constexpr auto pending_focus_limit = std::chrono::seconds(2);

}  // namespace

// As on the desktop the dialogs come from: a modal dialog, and a chooser or
// message box of the toolkit, keep only their owner from input; every other
// window of the program stays usable.
void update_modality() {
  std::vector<DialogCore*> kept;
  for (auto& core : open_cores()) {
    if (!is_top_level(core->window)) continue;
    if (core->external_modals > 0) kept.push_back(core.get());
    if (runs_modally(*core)) {
      if (DialogCore* owner = modal_owner(*core)) kept.push_back(owner);
    }
  }
  for (auto& core : open_cores()) {
    if (!is_top_level(core->window)) continue;
    const bool on = core->user_enabled && std::find(kept.begin(), kept.end(), core.get()) == kept.end();
    if (core->window->IsThisEnabled() == on) continue;
    // The toolkit drops the focus of a window that takes no input; it comes
    // back to the same control, as on the desktop the dialogs come from.
    if (!on) core->remember_focus();
    core->window->Enable(on);
    if (on) core->restore_focus();
  }
}

std::vector<wxWindow*>& open_choosers() {
  static std::vector<wxWindow*> choosers;
  return choosers;
}

ExternalModal::ExternalModal(const Dialog* owner, wxWindow* chooser) : chooser_(chooser) {
  if (chooser_ != nullptr) open_choosers().push_back(chooser_);
  if (owner == nullptr) return;
  auto core = DialogCore::of(*owner);
  DialogCore* top = top_level_of(core.get());
  if (top == nullptr) return;
  core_ = top->shared_from_this();
  ++core_->external_modals;
  update_modality();
}

ExternalModal::~ExternalModal() {
  auto& choosers = open_choosers();
  choosers.erase(std::remove(choosers.begin(), choosers.end(), chooser_), choosers.end());
  queue_call([] { run_tasks_after_modal(); });
  if (!core_) return;
  --core_->external_modals;
  update_modality();
}

// The open top-level dialog that is the active window (holds the keyboard), if any.
DialogCore* focused_core() {
  void* active = gtk::active_window();
  return active != nullptr ? core_of_handle(active) : nullptr;
}

// Whether the user works in a window of ours other than `core`'s: the
// active window takes input (a dialog that is not kept from input by a
// modal one, or a chooser of the toolkit), or the keyboard is on its way
// back to such a window.
bool another_window_in_use(const DialogCore& core) {
  void* active = gtk::active_window();
  if (active == nullptr) {
    auto pending = pending_focus().core.lock();
    return pending && pending.get() != &core && pending->window != nullptr && pending->window->IsEnabled() &&
           std::chrono::steady_clock::now() - pending_focus().since < pending_focus_limit;
  }
  if (core.window != nullptr && active == core.window->GetHandle()) return false;
  DialogCore* active_core = core_of_handle(active);
  return active_core == nullptr || active_core->window->IsEnabled();
}

void DialogCore::remember_focus() {
  focus_before_disable = nullptr;
  void* focus = gtk::focus_widget(window->GetHandle());
  if (focus == nullptr) return;
  std::vector<const DialogCore*> cores{this};
  for (auto& page : pages) cores.push_back(page.get());
  for (const DialogCore* core : cores) {
    for (const auto& [id, w] : core->controls) {
      if (gtk::contains(w->GetHandle(), focus)) {
        focus_before_disable = w;
        return;
      }
    }
  }
}

void DialogCore::restore_focus() {
  wxWindow* w = focus_before_disable.get();
  focus_before_disable = nullptr;
  if (w == nullptr || !w->IsEnabled() || !w->IsShownOnScreen()) return;
  gtk::set_focus_quietly(window->GetHandle(), w->GetHandle());
}

namespace {

// Top-level dialogs in the order the user last worked in them (most recent last).
std::vector<std::weak_ptr<DialogCore>>& activation_history() {
  static std::vector<std::weak_ptr<DialogCore>> history;
  return history;
}

bool takes_input(const DialogCore& core) {
  return is_top_level(core.window) && core.window->IsShown() && core.window->IsEnabled();
}

}  // namespace

void window_activated(DialogCore& core) {
  if (!takes_input(core)) {
    // The window manager gave the keyboard to a window that a modal one
    // keeps from input (the owner of a window that just closed, say): it
    // goes on to the window the user worked in. A window manager that
    // insists is not fought: a few hand-overs a second at most.
    using clock = std::chrono::steady_clock;
    static clock::time_point window_start;
    static int handed = 0;
    if (clock::now() - window_start > std::chrono::seconds(1)) window_start = clock::now(), handed = 0;
    if (++handed <= 4) queue_call([] { focus_next_window(); });
    return;
  }
  pending_focus().core.reset();
  auto& history = activation_history();
  std::erase_if(history, [&](const std::weak_ptr<DialogCore>& w) {
    auto c = w.lock();
    return !c || c.get() == &core;
  });
  history.push_back(core.weak_from_this());
}

// The keyboard goes back to the window of ours that the user worked in last
// and that takes input now, on the control that had it. While a chooser of
// the toolkit is open it stays with the chooser.
void focus_next_window() {
  if (!open_choosers().empty()) {
    gtk::present(open_choosers().back()->GetHandle());
    return;
  }
  void* active = gtk::active_window();
  if (DialogCore* core = active != nullptr ? core_of_handle(active) : nullptr; core && takes_input(*core)) return;
  const auto hand_to = [](DialogCore& core) {
    pending_focus() = {core.weak_from_this(), std::chrono::steady_clock::now()};
    gtk::present(core.window->GetHandle());
  };
  auto& history = activation_history();
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    auto core = it->lock();
    if (core && takes_input(*core)) return hand_to(*core);
  }
  auto& cores = open_cores();
  for (auto it = cores.rbegin(); it != cores.rend(); ++it) {
    if (takes_input(**it)) return hand_to(**it);
  }
}

}  // namespace detail

bool opening_would_take_keyboard(const Dialog& dialog) {
  return detail::gui_value<bool>(
      [core = detail::DialogCore::of(dialog)] {
        return detail::gtk::new_windows_take_keyboard() && detail::another_window_in_use(*core);
      },
      false);
}

}  // namespace plenwick::ui
