#include "panel/server_windows/alarm_windows.h"

#include <memory>
#include <utility>

#include "kit/kit.h"
#include "panel/app_globals.h"
#include "panel/server_windows/window_cap.h"

namespace {

constexpr int window_style = kit::window_style::standard;  // 15, as the main window
constexpr kit::rect window_bounds{20, 20, 660, 500};
// What the list element and its composer take besides the rows.
constexpr std::size_t alarm_list_bytes = 1024;

}  // namespace

kit::element_ptr compose_alarm_row(const std::vector<alarm_row>& rows, std::size_t index) {
  const alarm_row& row = rows[index];
  return kit::margin({20, 2, 20, 2}, kit::htile(kit::halign(0.0f, kit::label(row.s)),
                                                 kit::left_margin(50, kit::label(row.e)),
                                                 kit::left_margin(50, kit::label(row.m))));
}

kit::element_ptr make_alarm_list(std::vector<alarm_row> rows) {
  auto copy = std::make_shared<const std::vector<alarm_row>>(std::move(rows));
  auto composer = kit::make_cell_composer(copy->size(), [copy](std::size_t index) {
    return compose_alarm_row(*copy, index);
  });
  return kit::margin(20, kit::list(std::move(composer)));
}

std::size_t alarm_list_weight(const std::vector<alarm_row>& rows) {
  std::size_t weight = alarm_list_bytes;
  for (const auto& row : rows) weight += sizeof(alarm_row) + row.m.size() + row.e.size() + row.s.size();
  return weight;
}

void alarm_viewer(const std::uint8_t* payload, std::uint16_t size, const view_handle& view) {
  auto rows = read_alarm_list(payload, size);
  if (!rows || !view) return;
  // What the request weighs while it waits: the reading of the server waits on it.
  const std::size_t weight = alarm_list_weight(*rows);
  // Posted without the UI-posting mutex: a blocking dialog elsewhere does not hold it back.
  view->post([view, list = make_alarm_list(std::move(*rows))] { open_alarm_window(list); }, weight);
}

void open_alarm_window(const kit::element_ptr& list) {
  if (!main_app) return;
  auto slot = take_server_window_slot("an alarm window");
  if (!slot) return;
  auto window = std::make_shared<kit::top_level>(*main_app, "Alarm-Viewer", window_style, window_bounds);
  window->view()->content(kit::vscroller(list), window_background);
  window->view()->layout();
  // The window holds itself until the user closes it; no list of alarm windows is kept. Its place
  // in the count goes when the user closes it (or with the window).
  window->window().on_close = [held = window, slot = std::move(slot)] {
    slot->release();
    kit::release_later(held);
  };
}
