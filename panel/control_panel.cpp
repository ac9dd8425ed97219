/*
 * Builds the main panel's controls from the server's control-flags byte, enabling or disabling
 * each governed control through control_enabled as it is created; nothing here changes those
 * states later. The layout has three rows: the Settings group above the Control group, beside the
 * Data group, then the Support buttons, then the busy bar. Button handlers come from
 * command_buttons and from the settings, about and link handlers. The panel context made from the
 * view reaches the handlers that need it.
 */
#include "panel/control_panel.h"

#include <string>
#include <vector>

#include "kit/kit.h"
#include "panel/command_buttons.h"
#include "panel/control_flags.h"
#include "panel/dialogs/about_box.h"
#include "panel/dialogs/links.h"
#include "panel/inverters/inverter_lists.h"
#include "panel/inverters/settings_handlers.h"
#include "panel/panel_context.h"

namespace {

constexpr kit::color button_color = kit::rgba(0, 0, 1, 0.4f);
constexpr kit::color turn_on_color = kit::rgba(0, 0.7f, 0, 0.4f);
constexpr kit::color turn_off_color = kit::rgba(1, 0, 0, 0.4f);
constexpr kit::color restart_color = kit::rgba(218 / 255.0f, 170 / 255.0f, 0, 0.8f);
constexpr std::uint32_t icon_drop_down = 0xE807;
// Content of a group starts below its title.
constexpr float group_title_room = 28;

// The enabled state is fixed when the button is built.
std::shared_ptr<kit::basic_button> make_button(std::string_view text, kit::color body, bool enabled) {
  auto b = kit::button(std::string(text), 1.0f, body);
  b->enable(enabled);
  return b;
}

std::shared_ptr<kit::basic_button> make_command_button(const command_button& spec,
                                                       kit::color body, std::uint8_t flags) {
  // A button whose mask bit is clear in flags is disabled; "Update dongle", for example, needs bit
  // 0x04, not the inverter bit.
  auto b = make_button(spec.text, body, control_enabled(flags, spec.enable_mask));
  b->on_click = spec.on_click;
  return b;
}

kit::element_ptr settings_group(const panel_context& context, std::uint8_t flags) {
  // The serial box is not built here, so its enabled state follows the flags of the latest call.
  serial_input->enable(control_enabled(flags, control_inverter));
  auto drop_down = kit::button_menu(icon_drop_down, kit::menu_position::bottom_right);
  auto apply = make_button("Apply", button_color, control_enabled(flags, control_inverter));
  auto search = make_button("Search", button_color, control_enabled(flags, control_search));
  attach_settings_handlers(context, *drop_down, *apply, *search);

  auto content = kit::margin(
      10.0f,
      kit::top_margin(
          group_title_room,
          kit::vtile(kit::halign(0.5f, kit::label("Inverter serial number")),
                     kit::top_margin(3, kit::htile(kit::left_margin(2, kit::hmin_size(200, serial_input)),
                                                   drop_down,
                                                   kit::left_margin(5, kit::halign(0.5f, kit::hmin_size(75, apply))))),
                     kit::top_margin(5, kit::hmin_size(200, search)))));
  return kit::group("Settings", content, 1.0f, true);
}

struct limit_box_spec {
  std::string_view title;
  void (*on_set)(const kit::basic_input_box&);
  bool (*on_enter)(std::string_view);
};

kit::element_ptr limit_box(const limit_box_spec& spec, std::uint8_t flags) {
  auto box = kit::input_box("");
  // Each limit box starts at 100 percent, the highest value the filter allows.
  box->set_text("100");
  // The box's own handlers refer to it without owning it; "Set" holds it.
  auto* raw = box.get();
  box->on_text = [raw](std::string_view text) { on_percent_text(*raw, text); };
  // Enter goes straight to the spec's handler; only the Set button follows the inverter flag.
  box->on_enter = spec.on_enter;
  auto set = make_button("Set", button_color, control_enabled(flags, control_inverter));
  // Set holds the box shared, keeping it alive as long as the button, and reads its current text
  // at click time.
  set->on_click = [box, on_set = spec.on_set](bool) { on_set(*box); };

  auto title = kit::align_top(kit::halign(0.5f, kit::margin({10, 4, 10, 4}, kit::label(std::string(spec.title)))));
  auto entry = kit::margin(
      10.0f, kit::top_margin(20, kit::htile(box, kit::left_margin(2, kit::label("%")),
                                             kit::left_margin(10, set))));
  // Title, entry and frame are stacked in one layer, not tiled.
  return kit::layer(title, entry, kit::frame());
}

kit::element_ptr control_group(std::uint8_t flags) {
  const kit::color colors[] = {turn_on_color, turn_off_color, restart_color};
  // colors and tops are indexed in step with control_buttons, so all three arrays must keep three
  // entries in the same order.
  const float tops[] = {25, 5, 5};
  std::vector<kit::element_ptr> commands;
  for (std::size_t i = 0; i < control_buttons.size(); ++i) {
    commands.push_back(kit::top_margin(
        tops[i], kit::halign(0.5f, make_command_button(control_buttons[i], colors[i], flags))));
  }
  auto limits = kit::vtile(
      kit::bottom_margin(10, limit_box({"Active power limit", on_set_active_power_limit,
                                        on_active_power_limit_enter}, flags)),
      limit_box({"Reactive power limit", on_set_reactive_power_limit, on_reactive_power_limit_enter},
                flags));
  auto content = kit::margin(
      10.0f, kit::top_margin(group_title_room,
                             kit::htile(kit::vtile(commands), kit::left_margin(10, limits))));
  return kit::group("Control", content, 1.0f, true);
}

kit::element_ptr data_group(std::uint8_t flags) {
  std::vector<kit::element_ptr> columns[2];
  for (std::size_t i = 0; i < data_buttons.size(); ++i) {
    // i / 6 puts buttons 0 to 5 in the left column and 6 to 11 in the right: index 7, "Change
    // power limit", is the right column's second.
    columns[i / 6].push_back(kit::top_margin(
        2, kit::halign(0.5f, make_command_button(data_buttons[i], button_color, flags))));
  }
  auto content = kit::margin(
      {5, 1, 5, 5},
      kit::bottom_margin(6, kit::top_margin(45, kit::htile(kit::vtile(columns[0]),
                                                           kit::vtile(columns[1])))));
  return kit::group("Data", content, 1.0f, true);
}

kit::element_ptr support_group(const panel_context& context) {
  auto website = make_button("Open Website", button_color, true);
  website->on_click = on_open_website;
  auto check_updates = make_button("Check for updates", button_color, true);
  // The context is copied into the handler; the update check runs only while the main view is
  // still alive and a checker is set.
  check_updates->on_click = [context](bool) {
    auto main_view = context.main_view();
    if (main_view && context.check_for_updates) context.check_for_updates(main_view);
  };
  auto about = make_button("About", button_color, true);
  about->on_click = [context](bool state) { on_about(context, state); };
  auto mail = make_button("E-Mail support", button_color, true);
  mail->on_click = on_email_support;
  auto content = kit::margin(
      10.0f, kit::top_margin(
                 35, kit::htile(kit::halign(0.0f, website),
                                kit::halign(0.5f, check_updates),
                                kit::halign(0.5f, about),
                                kit::halign(1.0f, mail))));
  return kit::group("Support", content, 1.0f, true);
}

}  // namespace

// One status bar for the whole process, built from two rbox elements; make_controls places this
// same element in the third row each time it runs.
const std::shared_ptr<kit::basic_status_bar> busy_bar =
    kit::status_bar(kit::rbox(kit::rgba(0, 0, 0, 1), 4),
                  kit::rbox(kit::rgba(65 / 255.0f, 105 / 255.0f, 225 / 255.0f, 0.4f), 4));

kit::element_ptr make_controls(const view_handle& view, std::uint8_t flags) {
  // One context serves the Settings and Support handlers built below.
  const panel_context context = make_panel_context(view);
  auto row1 = kit::htile(
      kit::margin(5.0f, kit::vtile(settings_group(context, flags), kit::top_margin(5, control_group(flags)))),
      kit::margin(5.0f, data_group(flags)));
  auto row2 = kit::htile(kit::margin({5, 0, 5, 5}, support_group(context)));
  auto row3 = kit::htile(kit::margin(5.0f, kit::vsize(25, busy_bar)));
  return kit::top_margin(5, kit::vtile(row1, row2, row3));
}
