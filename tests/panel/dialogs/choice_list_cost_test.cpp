// Protects what an event costs while many choice dialogs are open: a click, Tab, a pointer move, a
// resize or a dialog closing measures no text of the dialogs again, so the characters given to
// cairo to measure (counted, not timed) do not grow with the number of dialogs; and with a thousand
// plain choice dialogs stacked, an event and the frames the host then draws lay out, measure and
// draw no more than with ten.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <cairo.h>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/dialogs/choice_list.h"
#include "support/host_screen.h"
#include "support/measuring_count.h"
#include "support/panel_fixture.h"
#include "support/rendered_view.h"

namespace {

using namespace std::chrono_literals;
using test_support::host_screen;

constexpr const char* heading = "Choose the limit";

void open_heavy_dialogs(test_support::panel_view& ui, std::size_t n) {
  const std::string json = std::string(R"({"d":")") + heading + R"(","a":[{"i":1,"d":")" + std::string(65000, 'W') + R"("}]})";
  std::vector<std::uint8_t> payload(1 + json.size());
  payload[0] = 7;
  std::copy(json.begin(), json.end(), payload.begin() + 1);
  for (std::size_t i = 0; i < n; ++i)
    power_selector(payload.data(), static_cast<std::uint16_t>(payload.size()), ui.view());
  ASSERT_TRUE(ui.pump_until([&] { return ui.dialogs().size() == n; }));
}

// One frame of the whole view, as the host draws it.
void draw_frame(kit::view& v) { test_support::render(v); }

struct event_case {
  const char* name;
  std::function<void(kit::view&)> act;
};

kit::point heading_centre(kit::view& v) { return kit::headless::find_by_text(v, heading)->bounds().center(); }

const event_case events[] = {
    {"click", [](kit::view& v) { kit::headless::click_at(v, heading_centre(v)); }},
    {"Tab", [](kit::view& v) { kit::headless::press(v, kit::key_code::tab); }},
    {"pointer moves over the menu and off it",
     [](kit::view& v) {
       kit::headless::hover(v, kit::headless::find_by_kind<kit::basic_selection_menu>(v)->bounds().center());
       kit::headless::hover(v, heading_centre(v));
     }},
    {"resize", [](kit::view& v) { v.resize({700, 520}); }},
    {"Escape closes the top dialog", [](kit::view& v) { kit::headless::press(v, kit::key_code::escape); }},
};

// The characters measured for one event, from the event through the layout and the frame after it.
std::uint64_t measured_for(const event_case& e, std::size_t dialogs) {
  test_support::panel_view ui;
  ui.v().content({kit::box(kit::rgb(0.14f, 0.14f, 0.15f))});
  open_heavy_dialogs(ui, dialogs);
  draw_frame(ui.v());
  EXPECT_EQ(ui.v().size(), (kit::extent{640, 480})) << "laid out at the window's own size";
  const auto before = test_support::measured_characters();
  e.act(ui.v());
  ui.pump_for(20ms);
  draw_frame(ui.v());
  return test_support::measured_characters() - before;
}

TEST(choice_list_cost, an_event_measures_no_more_with_ten_heavy_dialogs_open_than_with_one) {
  for (const auto& e : events) {
    const auto with_one = measured_for(e, 1), with_ten = measured_for(e, 10);
    EXPECT_LT(with_one, 65000u) << e.name << ": the label was measured again";
    EXPECT_LE(with_ten, with_one) << e.name << ": " << with_one << " characters measured with one dialog, " << with_ten
                                  << " with ten";
  }
}

// The stand-in server's power-limit choice.
constexpr const char* plain_heading = "Choose the active power limit of the inverter.";

void open_plain_dialogs(test_support::panel_view& ui, std::size_t n) {
  const std::string json = std::string(R"({"d":")") + plain_heading +
                           R"(","w":"Continue?","a":[{"i":100,"d":"100 %"},{"i":80,"d":"80 %"},{"i":30,"d":"30 %"}]})";
  std::vector<std::uint8_t> payload(1 + json.size());
  payload[0] = 7;
  std::copy(json.begin(), json.end(), payload.begin() + 1);
  const auto before = ui.dialogs().size();
  for (std::size_t i = 0; i < n; ++i)
    power_selector(payload.data(), static_cast<std::uint16_t>(payload.size()), ui.view());
  ASSERT_TRUE(ui.pump_until([&] { return ui.dialogs().size() == before + n; }));
}

struct event_work {
  std::uint64_t layers_laid_out, measured, drawn;
};

kit::point plain_heading_centre(kit::view& v) { return kit::headless::find_by_text(v, plain_heading)->bounds().center(); }

const event_case plain_events[] = {
    {"click on the heading", [](kit::view& v) { kit::headless::click_at(v, plain_heading_centre(v)); }},
    {"Tab", [](kit::view& v) { kit::headless::press(v, kit::key_code::tab); }},
    {"pointer moves onto the menu button and off it",
     [](kit::view& v) {
       kit::headless::hover(v, kit::headless::find_by_kind<kit::basic_selection_menu>(v)->bounds().center());
       kit::headless::hover(v, plain_heading_centre(v));
     }},
    {"pointer moves onto OK", [](kit::view& v) { kit::headless::hover(v, kit::headless::find_by_text(v, "OK")->bounds().center()); }},
    {"Escape closes the top dialog", [](kit::view& v) { kit::headless::press(v, kit::key_code::escape); }},
    {"Escape twice", [](kit::view& v) {
       kit::headless::press(v, kit::key_code::escape);
       kit::headless::run_posted();
       kit::headless::press(v, kit::key_code::escape);
     }},
};

// The layers laid out and the characters measured and drawn for one event and its frames.
event_work work_for(const event_case& e, std::size_t dialogs) {
  test_support::panel_view ui;
  ui.v().content({kit::box(kit::rgb(0.14f, 0.14f, 0.15f))});
  open_plain_dialogs(ui, dialogs);
  host_screen screen(ui.v());
  screen.frame();
  kit::headless::hover(ui.v(), plain_heading_centre(ui.v()));
  ui.pump_for(20ms);
  screen.frame();
  EXPECT_EQ(ui.v().size(), (kit::extent{640, 480})) << "laid out at the window's own size";
  const event_work before{ui.v().layers_laid_out(), test_support::measured_characters(), test_support::drawn_characters()};
  e.act(ui.v());
  ui.pump_for(20ms);
  screen.frame();
  return {ui.v().layers_laid_out() - before.layers_laid_out, test_support::measured_characters() - before.measured,
          test_support::drawn_characters() - before.drawn};
}

TEST(choice_list_cost, an_event_and_its_frames_do_no_more_work_with_a_thousand_dialogs_open_than_with_ten) {
  for (const auto& e : plain_events) {
    const auto with_ten = work_for(e, 10), with_thousand = work_for(e, 1000);
    EXPECT_LE(with_thousand.layers_laid_out, with_ten.layers_laid_out) << e.name << ": layers laid out";
    EXPECT_LE(with_thousand.measured, with_ten.measured) << e.name << ": characters measured";
    EXPECT_LE(with_thousand.drawn, with_ten.drawn) << e.name << ": characters drawn, " << with_ten.drawn
                                                   << " with ten dialogs open";
    EXPECT_LE(with_ten.layers_laid_out, 4u) << e.name << ": layers laid out with ten dialogs open";
  }
}

}  // namespace
