// Protects the alarm windows with the headless host: every message opens a new "Alarm-Viewer"
// window with its rows in order and in the given form (the "s" text at the left taking the spare
// width, "e" and "m" at the right after 50 each), unusable payloads open nothing, closing one window
// releases it and leaves the others, messages reach the screen while a blocking alert is open, and
// an alarm text that cairo refuses is drawn as '?' with every line after it, and a very long first
// row leaves the window within the work area, the other rows whole in sight.
#include "panel/server_windows/alarm_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "connection/connection_loop.h"
#include "kit/kit.h"
#include "panel/app_globals.h"
#include "panel/ui_bridge.h"
#include "support/refused_text.h"
#include "support/rendered_view.h"
#include "support/server_window_fixture.h"

namespace {

using namespace std::chrono_literals;
using kit::headless::click;
using kit::headless::find_all_by_kind;
using kit::headless::find_by_text;
using test_support::payload_of;
using test_support::server_window_view;

class alarm_windows_test : public ::testing::Test {
 protected:
  void receive(const std::string& json) {
    const auto payload = payload_of(json);
    alarm_viewer(payload.data(), static_cast<std::uint16_t>(payload.size()), ui.view());
    kit::headless::run_posted();
  }
  std::vector<kit::window*> alarm_windows() const { return ui.windows_titled("Alarm-Viewer"); }
  static kit::view& in(const kit::window& w) { return server_window_view::view_in(w); }

  server_window_view ui;
};

TEST_F(alarm_windows_test, a_message_opens_an_alarm_viewer_with_its_rows_in_order) {
  receive(R"([{"m":"M1","s":"Grid overvoltage","e":"E1"},{"m":"M2","s":3,"e":"E2"},{"m":"M3","s":"S3"},)"
          R"({"m":"2026-12-01 10:00","s":"Fan fault","e":"Error 42"}])");
  const auto windows = alarm_windows();
  ASSERT_EQ(windows.size(), 1u);
  const kit::window& w = *windows[0];
  EXPECT_EQ(w.style(), 15);
  EXPECT_EQ(w.position(), (kit::point{20, 20}));
  EXPECT_EQ(w.size(), (kit::extent{640, 480}));
  kit::view& v = in(w);
  ASSERT_EQ(v.layers().size(), 2u);
  EXPECT_EQ(v.layers().front(), window_background);
  EXPECT_NE(dynamic_cast<kit::basic_vscroller*>(v.layers().back().get()), nullptr);
  auto lists = find_all_by_kind<kit::basic_list>(v);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0]->size(), 2u);
  EXPECT_TRUE(ui.v().layers().empty()) << "the main view is untouched";

  const auto at = [&](const char* text) {
    auto* e = find_by_text(v, text);
    return e ? e->bounds() : kit::rect{};
  };
  // Line 1: "s" at the left (list margin 20, row margin 20), then "e" and "m" at the right end,
  // each 50 after the text before it.
  EXPECT_FLOAT_EQ(at("Grid overvoltage").left, 40);
  EXPECT_FLOAT_EQ(at("M1").right, v.size().x - 40);
  EXPECT_FLOAT_EQ(at("E1").right + 50, at("M1").left);
  EXPECT_FLOAT_EQ(at("Grid overvoltage").top, 20 + 2);
  // Line 2 follows the first row's height (text height plus 2 and 2); its cells follow its own texts.
  EXPECT_FLOAT_EQ(at("Fan fault").top - at("Grid overvoltage").top, at("Grid overvoltage").height() + 4);
  EXPECT_FLOAT_EQ(at("Fan fault").left, 40);
  EXPECT_FLOAT_EQ(at("2026-12-01 10:00").right, v.size().x - 40);
  EXPECT_FLOAT_EQ(at("Error 42").right + 50, at("2026-12-01 10:00").left);
  for (const char* skipped : {"M2", "E2", "M3", "S3"}) EXPECT_EQ(find_by_text(v, skipped), nullptr) << skipped;
  // Drawn whole: the canvas stays usable to the end (a broken state would show nothing at all).
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 480);
  cairo_t* cr = cairo_create(surface);
  v.draw(cr, {0, 0, 640, 480});
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS) << cairo_status_to_string(cairo_status(cr));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  EXPECT_FALSE(kit::headless::save_screen(v, "alarm_window").empty());
}

TEST_F(alarm_windows_test, empty_lists_open_an_empty_window_and_unusable_payloads_open_nothing) {
  for (const char* bad : {"", "alarms", "[{]", "[] x"}) receive(bad);
  EXPECT_TRUE(ui.other_windows().empty());
  for (const char* empty : {"[]", "{}", "\"text\"", "[5, \"x\"]"}) {
    receive(empty);
    const auto windows = alarm_windows();
    ASSERT_EQ(windows.size(), 1u) << empty;
    auto lists = find_all_by_kind<kit::basic_list>(in(*windows[0]));
    ASSERT_EQ(lists.size(), 1u) << empty;
    EXPECT_EQ(lists[0]->size(), 0u) << empty;
    kit::headless::close_window(*windows[0]);
    kit::headless::run_posted();
  }
}

TEST_F(alarm_windows_test, nul_cut_texts_show_up_to_the_nul) {
  receive(R"([{"m":"ab\u0000cd","s":"st\u0000x","e":"ef\u0000"}])");
  const auto windows = alarm_windows();
  ASSERT_EQ(windows.size(), 1u);
  for (const char* text : {"ab", "st", "ef"}) EXPECT_NE(find_by_text(in(*windows[0]), text), nullptr) << text;
}

TEST_F(alarm_windows_test, two_messages_open_two_windows_and_closing_one_leaves_the_other) {
  receive(R"([{"m":"first","s":"S","e":"E"}])");
  receive(R"([{"m":"second","s":"S","e":"E"}])");
  auto windows = alarm_windows();
  ASSERT_EQ(windows.size(), 2u);
  kit::window* first = windows[0];
  kit::window* second = windows[1];
  EXPECT_NE(find_by_text(in(*first), "first"), nullptr);
  EXPECT_NE(find_by_text(in(*second), "second"), nullptr);
  ASSERT_TRUE(kit::headless::close_window(*first));
  EXPECT_FALSE(first->is_visible());
  kit::headless::run_posted();
  const auto left = ui.other_windows();
  ASSERT_EQ(left.size(), 1u) << "the closed window is released";
  EXPECT_EQ(left[0], second);
  EXPECT_TRUE(second->is_visible());
  EXPECT_NE(find_by_text(in(*second), "second"), nullptr);
  EXPECT_TRUE(ui.session_app().running());
}

TEST_F(alarm_windows_test, long_lists_compose_only_the_lines_in_sight) {
  std::string json = "[";
  for (int i = 0; i < 2000; ++i)
    json += std::string(i ? "," : "") + R"({"m":"M)" + std::to_string(i) + R"(","s":"S","e":"E"})";
  receive(json + "]");
  const auto windows = alarm_windows();
  ASSERT_EQ(windows.size(), 1u);
  auto lists = find_all_by_kind<kit::basic_list>(in(*windows[0]));
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0]->size(), 2000u);
  const float line = lists[0]->row_height();
  ASSERT_GT(line, 0);
  EXPECT_LE(lists[0]->composed_rows().size(), static_cast<std::size_t>(480 / line) + 2);
  EXPECT_NE(find_by_text(in(*windows[0]), "M0"), nullptr);
  EXPECT_EQ(find_by_text(in(*windows[0]), "M1999"), nullptr);
  // Scrolled to the end, the last line is composed and the first is dropped.
  kit::headless::wheel(in(*windows[0]), {320, 240}, 100000);
  in(*windows[0]).layout();
  EXPECT_NE(find_by_text(in(*windows[0]), "M1999"), nullptr);
  EXPECT_EQ(find_by_text(in(*windows[0]), "M0"), nullptr);
}

TEST_F(alarm_windows_test, a_very_long_first_row_is_cut_at_the_work_area_and_the_other_rows_stay_in_sight) {
  const std::string long_text(20000, 'W');
  receive(R"([{"m":"M1","s":")" + long_text + R"(","e":"E1"},{"m":"M2","s":"S2","e":"E2"}])");
  const auto windows = alarm_windows();
  ASSERT_EQ(windows.size(), 1u);
  const kit::window& w = *windows[0];
  kit::view& v = in(w);
  v.layout();
  const kit::extent area = kit::work_area();
  // The content asks for more than the work area: the window takes the work area's width, no more.
  EXPECT_EQ(w.size(), (kit::extent{area.x, 480}));
  EXPECT_EQ(v.size(), w.size());
  const auto at = [&](const std::string& text) { return test_support::bounds_of_text(v, text); };
  // The long text starts where a row starts and runs on past the window's edge, where it is cut.
  EXPECT_FLOAT_EQ(at(long_text).left, 40);
  EXPECT_GT(at(long_text).right, v.size().x);
  // The second line keeps its form inside the window.
  EXPECT_FLOAT_EQ(at("S2").left, 40);
  EXPECT_FLOAT_EQ(at("M2").right, v.size().x - 40);
  EXPECT_FLOAT_EQ(at("E2").right + 50, at("M2").left);
}

TEST_F(alarm_windows_test, messages_reach_the_screen_while_a_blocking_alert_is_open) {
  auto alert = std::async(std::launch::async, [&] { alert_from_worker(ui.view(), text_connect_error); });
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown(text_connect_error); }));
  auto posted = std::async(std::launch::async, [&] {
    const auto payload = payload_of(R"([{"m":"M","s":"S","e":"E"}])");
    alarm_viewer(payload.data(), static_cast<std::uint16_t>(payload.size()), ui.view());
  });
  const bool returned = ui.pump_until([&] { return posted.wait_for(0s) == std::future_status::ready; });
  const bool opened = returned && ui.pump_until([&] { return alarm_windows().size() == 1; });
  const bool alert_stays = ui.shown(text_connect_error);
  // The alert is answered in any case, so that a poster waiting for the mutex can end.
  click(ui.v(), *ui.find("OK"));
  ASSERT_TRUE(ui.pump_until([&] { return alert.wait_for(0s) == std::future_status::ready; }));
  ASSERT_TRUE(ui.pump_until([&] { return posted.wait_for(0s) == std::future_status::ready; }));
  EXPECT_TRUE(returned) << "alarm_viewer waited for the UI-posting mutex";
  EXPECT_TRUE(opened);
  EXPECT_TRUE(alert_stays) << "the alert stays while the window opens";
}

TEST_F(alarm_windows_test, an_alarm_text_that_cairo_refuses_is_drawn_as_a_question_mark_with_the_lines_after_it) {
  const kit::font label_font = kit::find_font(kit::get_theme().label_font);
  const float voltage = kit::measure_text(label_font, "Voltage");
  ASSERT_GT(voltage, 40) << "the label font measures";
  const auto alarms = [](const std::string& t) {
    return R"([{"m":"M1","s":"Before","e":"E1"},{"m":")" + t + R"(","s":")" + t + R"(","e":")" + t +
           R"("},{"m":"After","s":"Fan fault","e":"Error 42"}])";
  };
  for (const auto& form : test_support::refused_texts()) {
    SCOPED_TRACE(form.name);
    receive(alarms(form.json));
    receive(alarms(form.shown));
    const auto windows = alarm_windows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_NE(find_by_text(in(*windows[0]), form.bytes), nullptr) << "the text is kept as received";
    for (const char* after : {"After", "Fan fault", "Error 42"}) EXPECT_NE(find_by_text(in(*windows[0]), after), nullptr) << after;
    test_support::expect_drawn_alike(test_support::render(in(*windows[0])), test_support::render(in(*windows[1])));
    EXPECT_FLOAT_EQ(kit::measure_text(label_font, "Voltage"), voltage);
    for (auto* w : windows) kit::headless::close_window(*w);
    kit::headless::run_posted();
  }
}

}  // namespace
