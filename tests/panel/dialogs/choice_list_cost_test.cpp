// Protects what an event costs while many choice dialogs with long labels are open: a click, Tab,
// a pointer move, a resize or a dialog closing measures no text of the dialogs again, so the
// characters given to cairo to measure (counted, not timed) do not grow with the number of dialogs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/dialogs/choice_list.h"
#include "support/measuring_count.h"
#include "support/panel_fixture.h"
#include "support/rendered_view.h"

namespace {

using namespace std::chrono_literals;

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

}  // namespace
