#pragma once
// The search's selector dialog and the one list of found inverters behind every such dialog.
#include <cstddef>
#include <memory>

#include "panel/view_handle.h"

namespace kit { class basic_list; class basic_selection_list; class element; }

// The process-wide list behind every selector dialog, made (with 1 row) on the first call from
// whichever thread makes it; it lives to the end of the process. Never fails.
kit::basic_list& inverter_list();
// The list when it has been made, else nullptr. Any thread.
kit::basic_list* inverter_list_if_made();

// The row for an index: the found inverter's label while the index is below the number of found
// inverters and its label is known, else "Searching...". UI thread. Never fails.
std::shared_ptr<kit::element> compose_inverter_row(std::size_t index);

// refresh false (any thread): builds the selector dialog and shows it on view as a popup.
// refresh true (UI thread): the row count of inverter_list becomes the number of found inverters
// and view is redrawn. Makes inverter_list on the first call; nothing else when view is null.
void inverter_selector(view_handle view, bool refresh);

// The dialog list's selection handler: while no inverter has been found, a selection is cleared
// at once, so the "Searching..." row cannot be chosen. UI thread.
void on_inverter_row_select(kit::basic_selection_list& rows);
// "OK": selects the chosen found inverter (through the field and the reader), then ends the search.
// UI thread.
void accept_inverter_choice(const view_handle& view, const kit::basic_selection_list& rows);
// "Cancel" (and the end of "OK"): empties the found lists, sets the row count to 1 and sends
// cmd_search 0. UI thread.
void cancel_inverter_search();

// UI thread, at the end of a session (the found lists were emptied): composed rows are dropped so
// every row shows "Searching..." until the next result; the row count stays.
void forget_inverter_rows();
