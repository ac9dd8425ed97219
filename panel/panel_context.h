#pragma once
// What the control panel's handlers need, handed to every group of the panel as it is built. The
// families of controls (inverter selection, server dialogs, links, updates) attach their handlers
// through it instead of reaching for process-wide state.
#include <functional>
#include <memory>

#include "panel/view_handle.h"

// An action that a folder above the panel hands in for one of its buttons, given the main view.
using panel_entry = std::function<void(const view_handle&)>;

struct panel_context {
  // The main view, held weakly: the view owns the panel, so a strong handle here would keep the
  // view alive through its own buttons.
  std::weak_ptr<kit::view> view;
  // "Check for updates": the update check lies above the panel, so the program hands it in.
  panel_entry check_for_updates;

  // The main view while it lives; null once it is gone.
  view_handle main_view() const { return view.lock(); }
};

// Main thread, before any panel is built or any other thread started: the entries that every
// panel built afterwards attaches. An empty entry leaves its button without an action.
void set_panel_entries(panel_entry check_for_updates);

// UI thread: the context of a panel on view, with the entries handed in. Never fails.
panel_context make_panel_context(const view_handle& view);
