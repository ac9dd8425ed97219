/*
 * Owns the single found-inverter list and the selector dialog built over it. Results resize the
 * list, and each row is composed from found_inverters and found_inverter_labels. OK reads the
 * selected row through the serial reader, then ends the search like Cancel does. Ending the search
 * empties the found lists, sets the list back to a single "Searching..." row and sends cmd_search
 * 0.
 */
#include "panel/inverters/inverter_selector.h"

#include <atomic>
#include <string>

#include "kit/kit.h"
#include "panel/inverters/inverter_lists.h"
#include "panel/inverters/inverter_serial.h"
#include "panel/inverters/selectable_listitem.h"
#include "panel/inverters/serial_handlers.h"
#include "protocol/client_frames.h"

namespace {

constexpr kit::color ok_color = kit::rgba(0, 0, 1, 0.4f);
constexpr float row_height = 25;
constexpr float row_side_margin = 20;
constexpr float text_left_margin = 20;
constexpr float rows_height = 100;

// Published when the list is made, so inverter_list_if_made can check for the list from any thread
// without making it.
std::atomic<kit::basic_list*> made_list{nullptr};

void open_selector(const view_handle& view) {
  const auto& theme = kit::get_theme();
  auto rows = kit::selection_list(kit::share(inverter_list()));
  // The list holds its handler; the handler reaches the list without owning it.
  rows->on_select = [raw = rows.get()](std::size_t, std::size_t) { on_inverter_row_select(*raw); };
  auto content = kit::vtile(
      kit::left_margin(text_left_margin,
                       kit::fixed_size(theme.message_textbox_size,
                                       kit::static_text_box("Select the inverter you want to control",
                                                            theme.text_box_font))),
      kit::vsize(rows_height, kit::vscroller(rows)));
  std::weak_ptr<kit::view> weak = view;
  // The OK handler locks the view only when clicked and holds rows strongly, so the selection
  // survives until then.
  auto dialog = kit::dialog2(
      *view, content, [weak, rows] { accept_inverter_choice(weak.lock(), *rows); }, cancel_inverter_search,
      "OK", "Cancel", ok_color, theme.default_button_color);
  kit::show_popup(view, dialog);
}

}  // namespace

kit::basic_list& inverter_list() {
  // Function-local: the first call may come from the connection thread or the UI thread.
  static const std::shared_ptr<kit::basic_list> list = [] {
    // One column, with each row built on demand by compose_inverter_row.
    auto made = kit::list(kit::make_cell_composer(1, compose_inverter_row));
    made_list = made.get();
    return made;
  }();
  return *list;
}

kit::basic_list* inverter_list_if_made() { return made_list.load(); }

std::shared_ptr<kit::element> compose_inverter_row(std::size_t index) {
  std::string text = "Searching...";
  if (index < found_inverters.size()) {
    // An index past the found list, or a serial without a label, falls back to "Searching...".
    if (const auto it = found_inverter_labels.find(found_inverters[index]); it != found_inverter_labels.end()) {
      text = it->second;
    }
  }
  return kit::margin({row_side_margin, 0, row_side_margin, 0},
                     kit::halign(0, kit::vsize(row_height, std::make_shared<selectable_listitem>(text))));
}

void inverter_selector(view_handle view, bool refresh) {
  // Called before the null check, so even a call with a null view makes the list.
  auto& list = inverter_list();
  if (!view) return;
  if (!refresh) {
    open_selector(view);
    return;
  }
  // The count is at least 1 here, because add_found_inverter pushes a serial before refreshing.
  list.resize(found_inverters.size());
  view->refresh();
}

void on_inverter_row_select(kit::basic_selection_list& rows) {
  // Only the "Searching..." row can exist while nothing is found, so any selection is undone.
  if (found_inverters.empty() && rows.first_selected()) rows.unselect_all();
}

void accept_inverter_choice(const view_handle& view, const kit::basic_selection_list& rows) {
  if (const auto chosen = rows.first_selected(); chosen && *chosen < found_inverters.size()) {
    const std::string& serial = found_inverters[*chosen];
    filter_serial_input(serial);
    parse_inverter_serial(view, serial_input ? serial_input->get_text() : filtered_serial_text(serial));
  }
  // Runs whether or not a row was chosen, so OK always stops the search and empties the lists.
  cancel_inverter_search();
}

void cancel_inverter_search() {
  found_inverters.clear();
  found_inverter_labels.clear();
  // A single row keeps the "Searching..." placeholder visible until the next result arrives.
  inverter_list().resize(1);
  const std::uint8_t stop = 0;
  send_frame(cmd_search, &stop, 1);
}

void forget_inverter_rows() {
  // If no selector was ever opened, there are no rows to drop, and the list is not made.
  if (auto* list = inverter_list_if_made()) list->reset();
}
