#include "panel/panel_context.h"

#include <utility>

namespace {

panel_entry update_entry;  // set once at start-up, read on the UI thread

}  // namespace

void set_panel_entries(panel_entry check_for_updates) { update_entry = std::move(check_for_updates); }

panel_context make_panel_context(const view_handle& view) { return panel_context{view, update_entry}; }
