#pragma once
// What the control panel's handlers need, handed to every group of the panel as it is built. The
// families of controls (inverter selection, server dialogs, links, updates) attach their handlers
// through it instead of reaching for process-wide state.
#include <memory>

#include "panel/view_handle.h"

struct panel_context {
  // The main view, held weakly: the view owns the panel, so a strong handle here would keep the
  // view alive through its own buttons.
  std::weak_ptr<kit::view> view;

  // The main view while it lives; null once it is gone.
  view_handle main_view() const { return view.lock(); }
};
