// Protects the server windows as a user meets them: the real executable under a virtual display,
// in a private network namespace, against the stand-in server. "Read system config" opens a second
// top-level window with the table's title; its "Refresh" sends the refresh command with the
// window's identifier and the server's answer changes the window in place, also from a later
// session; "Read alarm data" opens an "Alarm-Viewer" window; closing both leaves the main window
// and the session. Screenshots of the windows go to build/screens/. Texts that cairo refuses (a
// noncharacter escape in a table, raw surrogate bytes in an alarm) are drawn like the '?' that stand
// in for them, with every row after them, and the main window keeps its texts when the controls are built again. A very
// long first row leaves both kinds of window within the screen (no window asks X for more), with
// the other rows in sight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/control_panel.h"
#include "panel/app_globals.h"
#include "panel/inverters/inverter_lists.h"
#include "panel/server_windows/alarm_windows.h"
#include "support/e2e_harness.h"
#include "support/paths.h"
#include "support/scratch_folder.h"
#include "support/sim_harness.h"

namespace {

using namespace std::chrono_literals;
using test_support::wait_until;
using test_support::lines_starting;
using test_support::shell_output;
using test_support::wait_for_line;
using test_support::wait_for_lines;

constexpr int tool_port = 41902;

struct geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

class server_windows_e2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::enter_private_network())
      GTEST_SKIP() << "no private network namespace available (needs root or user namespaces)";
    screen.emplace();
  }
  void TearDown() override {
    tool.reset();
    if (HasFailure()) test_support::print_files(dir, {"tool.out", "server.log"});
  }

  std::string xdotool(const std::string& args) const {
    return shell_output("DISPLAY=" + screen->name() + " xdotool " + args + " 2>/dev/null");
  }
  // The ids of the shown windows titled exactly title.
  std::vector<std::string> windows_titled(const std::string& title) const {
    std::vector<std::string> ids;
    std::istringstream lines(xdotool("search --onlyvisible --name '^" + title + "$'"));
    for (std::string id; std::getline(lines, id);)
      if (!id.empty()) ids.push_back(id);
    return ids;
  }
  geometry geometry_of(const std::string& id) const {
    geometry g;
    std::istringstream values(xdotool("getwindowgeometry --shell " + id));
    for (std::string line; std::getline(values, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const int v = std::atoi(line.c_str() + eq + 1);
      const std::string key = line.substr(0, eq);
      if (key == "X") g.x = v;
      if (key == "Y") g.y = v;
      if (key == "WIDTH") g.width = v;
      if (key == "HEIGHT") g.height = v;
    }
    return g;
  }
  // Raises the window and clicks at a point inside it (one xdotool run: the X server takes its
  // requests in order, so the click comes after the raise).
  bool click_in(const std::string& id, kit::point p) const {
    return std::system(("DISPLAY=" + screen->name() + " xdotool windowraise " + id + " mousemove --window " + id + " " +
                        std::to_string(static_cast<int>(p.x)) + " " + std::to_string(static_cast<int>(p.y)) +
                        " click 1 >/dev/null 2>&1")
                           .c_str()) == 0;
  }
  // Where a button of the control panel is in the main window of this size: the same panel laid
  // out headless at that size, with the same embedded fonts.
  static kit::point panel_button(const std::string& text, const geometry& size) {
    kit::headless::activate();
    kit::headless::session session({static_cast<float>(size.width), static_cast<float>(size.height)});
    create_serial_input();
    session.view->content(make_controls(session.view, 0x1F), kit::box(kit::rgb(0, 0, 0)));
    session.view->layout();
    auto* e = kit::headless::find_by_text(*session.view, text);
    return e ? e->bounds().center() : kit::point{-1, -1};
  }
  // Where "Refresh" is in a table window of this size: 20 from the sides, 5 from the bottom.
  static kit::point refresh_button(const geometry& size) {
    kit::headless::activate();
    kit::headless::session session;
    auto button = kit::button("Refresh");
    const float height = button->limits(kit::basic_context{*session.view, session.view->measure_canvas()}).min.y;
    return {static_cast<float>(size.width) / 2, static_cast<float>(size.height) - 5 - height / 2};
  }
  // Saves the part of the screen that the window covers (it is on top) to build/screens/<name>.png.
  bool shoot(const std::string& id, const std::string& name) const {
    const geometry g = geometry_of(id);
    if (g.width <= 0 || g.height <= 0) return false;
    return test_support::save_screen_png(screen->capture(), name, {g.x, g.y, g.width, g.height});
  }
  bool close_window(const std::string& id) const {
    return std::system(("DISPLAY=" + screen->name() + " " + test_paths::test_program("x11_window_tool").string() +
                        " close " + id + " >/dev/null 2>&1")
                           .c_str()) == 0;
  }
  // Where a text is in an alarm window of this size showing these rows: the same content laid out
  // at exactly that size (a headless window would grow to the content, up to a larger work area).
  static kit::rect alarm_text(const std::vector<alarm_row>& rows, const std::string& text, const geometry& size) {
    kit::headless::activate();
    kit::headless::session session;
    auto content = kit::vscroller(make_alarm_list(rows));
    const kit::rect all{0, 0, static_cast<float>(size.width), static_cast<float>(size.height)};
    content->layout(kit::context{*session.view, session.view->measure_canvas(), content.get(), all, all});
    std::function<kit::element*(kit::element&)> find = [&](kit::element& e) -> kit::element* {
      if (e.shown_text() == text) return &e;
      for (std::size_t i = 0; i < e.child_count(); ++i)
        if (auto* c = e.child(i))
          if (auto* found = find(*c)) return found;
      return nullptr;
    };
    auto* e = find(*content);
    return e ? e->bounds() : kit::rect{};
  }
  // Starts the stand-ins and the tool, and waits until its session has had the control flags.
  void start_session() {
    server.emplace(dir, std::vector<std::string>{}, tool_port);
    dongle.emplace(dir, std::vector<std::string>{"--serial", "KD0000000009"});
    tool = test_support::start_tool(dir, *screen, *dongle);
    ASSERT_TRUE(wait_until([&] { return !windows_titled("Kaldrion").empty(); }, 60s)) << "no main window";
    ASSERT_TRUE(wait_for_line(server->log(), "sent 000000011f", 60s)) << "no session";
  }
  // Starts the session and waits until the main window shows the controls, laid out at its size.
  void start_session_with_controls() {
    ASSERT_NO_FATAL_FAILURE(start_session());
    ASSERT_TRUE(test_support::wait_for_screen(*screen, test_support::shows_controls)) << "the controls were not drawn";
  }
  // The settled screen once the window covering area is drawn (most of it differs from black).
  std::optional<test_support::screenshot> drawn(const test_support::region& area) const {
    return test_support::wait_for_screen(
        *screen,
        [&](const test_support::screenshot& shot) {
          auto black = shot;
          std::fill(black.rgb.begin(), black.rgb.end(), 0);
          return test_support::difference(black, shot, area) > 0.5;
        },
        area);
  }
  // The screen inside a window's area once it has stopped changing.
  test_support::screenshot settled() const { return test_support::settled_capture(*screen); }

  test_support::scratch_dir dir;
  std::optional<test_support::virtual_display> screen;
  std::optional<test_support::sim_server> server;
  std::optional<test_support::sim_dongle> dongle;
  std::unique_ptr<test_support::child_process> tool;
};

TEST_F(server_windows_e2e, table_and_alarm_windows_open_refresh_and_close_beside_the_main_window) {
  ASSERT_NO_FATAL_FAILURE(start_session_with_controls());
  const std::string main_id = windows_titled("Kaldrion").at(0);
  const geometry main_size = geometry_of(main_id);

  // "Read system config": a second top-level window with the table's title.
  ASSERT_TRUE(click_in(main_id, panel_button("Read system config", main_size)));
  ASSERT_TRUE(wait_for_line(server->log(), "client 6 ")) << "the button sent nothing";
  ASSERT_TRUE(wait_until([&] { return windows_titled("System config").size() == 1; })) << "no table window";
  const std::string table_id = windows_titled("System config").at(0);
  const geometry table_size = geometry_of(table_id);
  EXPECT_EQ(table_size.width, 640);
  EXPECT_GT(table_size.height, 480) << "the window takes the work area's height";
  const test_support::region table_area{table_size.x, table_size.y, table_size.width, table_size.height};
  const auto before = drawn(table_area);
  ASSERT_TRUE(before) << "the table window is not drawn";
  EXPECT_TRUE(shoot(table_id, "server_windows_table"));

  // "Refresh": the refresh command with a 4-byte identifier, bits 15 and 31 clear; the answer
  // changes the window in place.
  ASSERT_TRUE(click_in(table_id, refresh_button(table_size)));
  ASSERT_TRUE(wait_for_line(server->log(), "client 112 ")) << "Refresh sent nothing";
  const std::string refresh = lines_starting(server->log(), "client 112 ").at(0);
  const std::string id_hex = refresh.substr(std::string("client 112 ").size());
  ASSERT_EQ(id_hex.size(), 8u) << refresh;
  const unsigned long id = std::stoul(id_hex.substr(6, 2) + id_hex.substr(4, 2) + id_hex.substr(2, 2) + id_hex.substr(0, 2),
                                      nullptr, 16);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(id & 0x80008000ul, 0u) << refresh;
  ASSERT_TRUE(wait_until([&] { return test_support::difference(*before, screen->capture(), table_area) > 0; }))
      << "the window did not change";
  EXPECT_EQ(windows_titled("System config").size(), 1u) << "the update opened nothing";

  // A later session updates the window by its identifier.
  const auto refreshed = settled();
  ASSERT_EQ(server->tell("drop"), "ok");
  ASSERT_TRUE(wait_for_lines(server->log(), "sent 000000011f", 2, 60s)) << "no second session";
  ASSERT_EQ(server->tell(R"(text 3 {"t":"Ignored","i":)" + std::to_string(id) +
                         R"(,"c":112,"d":{"Later session":[{"n":"Answer","v":"from session 2"}]}})"),
            "ok");
  ASSERT_TRUE(wait_until([&] { return test_support::difference(refreshed, screen->capture(), table_area) > 0.01; }))
      << "the later session's message did not update the window";
  EXPECT_EQ(windows_titled("System config").size(), 1u);
  EXPECT_TRUE(windows_titled("Ignored").empty());

  // "Read alarm data": an "Alarm-Viewer" window.
  ASSERT_TRUE(click_in(main_id, panel_button("Read alarm data", main_size)));
  ASSERT_TRUE(wait_for_line(server->log(), "client 8 "));
  ASSERT_TRUE(wait_until([&] { return windows_titled("Alarm-Viewer").size() == 1; })) << "no alarm window";
  const std::string alarm_id = windows_titled("Alarm-Viewer").at(0);
  settled();  // the window has taken its size
  const geometry alarm_size = geometry_of(alarm_id);
  EXPECT_TRUE(drawn({alarm_size.x, alarm_size.y, alarm_size.width, alarm_size.height})) << "the alarm window is not drawn";
  EXPECT_TRUE(shoot(alarm_id, "server_windows_alarms"));

  // Closing both leaves the main window and the session.
  ASSERT_TRUE(close_window(table_id));
  ASSERT_TRUE(close_window(alarm_id));
  ASSERT_TRUE(wait_until([&] { return windows_titled("System config").empty() && windows_titled("Alarm-Viewer").empty(); }));
  std::this_thread::sleep_for(500ms);  // time to end with the closed windows, which it must not
  EXPECT_TRUE(tool->running());
  EXPECT_EQ(windows_titled("Kaldrion").size(), 1u);
  EXPECT_EQ(server->tell("status"), "ok session=active sessions=2");
  ASSERT_TRUE(click_in(main_id, panel_button("Device info", main_size)));
  ASSERT_TRUE(wait_for_line(server->log(), "client 18 ")) << "the main window's buttons still work";
  ASSERT_TRUE(wait_until([&] { return windows_titled("Device info").size() == 1; }));
}

TEST_F(server_windows_e2e, texts_that_cairo_refuses_leave_every_window_drawn) {
  ASSERT_NO_FATAL_FAILURE(start_session_with_controls());
  const geometry main_size = geometry_of(windows_titled("Kaldrion").at(0));
  const test_support::region main_area{main_size.x, main_size.y, main_size.width, main_size.height};
  const auto main_before = test_support::settled_capture(*screen, main_area);

  // Each window as shown (saved as name, unless empty), then closed: the screen once it has
  // settled inside the drawn window.
  struct window_shot {
    test_support::screenshot shot;
    test_support::region area;
  };
  const auto shot_of = [&](const std::string& title, const std::string& name) {
    window_shot shot;
    if (!wait_until([&] { return windows_titled(title).size() == 1; })) return shot;
    const std::string id = windows_titled(title).at(0);
    const geometry g = geometry_of(id);
    shot.area = {g.x, g.y, g.width, g.height};
    const auto drawn_shot = drawn(shot.area);
    EXPECT_TRUE(drawn_shot) << title << " is not drawn";
    if (drawn_shot) shot.shot = *drawn_shot;
    if (!name.empty()) EXPECT_TRUE(shoot(id, name));
    EXPECT_TRUE(close_window(id));
    EXPECT_TRUE(wait_until([&] { return windows_titled(title).empty(); }));
    return shot;
  };
  const auto table = [](const std::string& name) {
    return R"({"t":"Hostile","d":{"Grid":[{"n":"Voltage","v":"1"},{"n":")" + name + R"(","v":"2"},{"n":"After","v":"3"}]}})";
  };
  const auto alarms = [](const std::string& text) {
    const std::string json = R"([{"m":")" + text + R"(","s":"Before","e":"E1"},{"m":"After","s":"Fan fault","e":"E2"}])";
    return test_support::hex(test_support::bytes(json.begin(), json.end()));
  };
  ASSERT_EQ(server->tell("text 3 " + table(R"(\uFFFF)")), "ok");
  const auto hostile_table = shot_of("Hostile", "refused_text_table");
  ASSERT_EQ(server->tell("message 6 " + alarms("\xED\xA0\x80")), "ok");
  const auto hostile_alarms = shot_of("Alarm-Viewer", "refused_text_alarms");
  ASSERT_EQ(server->tell("text 3 " + table("?")), "ok");
  const auto plain_table = shot_of("Hostile", "refused_text_table_plain");
  ASSERT_EQ(server->tell("message 6 " + alarms("???")), "ok");  // one '?' for each byte of the surrogate
  const auto plain_alarms = shot_of("Alarm-Viewer", "refused_text_alarms_plain");
  for (const auto* shot : {&hostile_table, &hostile_alarms, &plain_table, &plain_alarms})
    ASSERT_FALSE(shot->shot.rgb.empty()) << "a window did not open";
  EXPECT_EQ(test_support::difference(hostile_table.shot, plain_table.shot, hostile_table.area), 0.0)
      << "the table is drawn as with '?'";
  EXPECT_EQ(test_support::difference(hostile_alarms.shot, plain_alarms.shot, hostile_alarms.area), 0.0)
      << "the alarms are drawn as with '?'";

  // The controls built again after those texts look as they did before them. A table sent after
  // the flags opens once the rebuild, posted before it, has run.
  ASSERT_EQ(server->tell("flags 1f"), "ok");
  ASSERT_TRUE(wait_for_lines(server->log(), "sent 000000011f", 2));
  ASSERT_EQ(server->tell("text 3 " + table("After the rebuild")), "ok");
  ASSERT_FALSE(shot_of("Hostile", "").shot.rgb.empty()) << "the table after the flags did not open";
  EXPECT_TRUE(test_support::wait_for_screen(
      *screen, [&](const auto& shot) { return test_support::difference(main_before, shot, main_area) == 0.0; },
      main_area))
      << "the main window lost texts";
  EXPECT_TRUE(tool->running());
}

TEST_F(server_windows_e2e, a_very_long_first_row_keeps_the_windows_within_the_screen_and_the_other_rows_in_sight) {
  ASSERT_NO_FATAL_FAILURE(start_session());
  const auto screen_size = screen->capture();
  ASSERT_GT(screen_size.width, 0);

  const std::string long_text(20000, 'W');
  const std::vector<alarm_row> rows{{"M1", "E1", long_text}, {"Message two", "Error two", "State two"}};
  ASSERT_EQ(server->tell(R"(text 6 [{"m":"M1","s":")" + long_text +
                         R"(","e":"E1"},{"m":"Message two","s":"State two","e":"Error two"}])"),
            "ok");
  ASSERT_TRUE(wait_until([&] { return windows_titled("Alarm-Viewer").size() == 1; })) << "no alarm window";
  const std::string alarm_id = windows_titled("Alarm-Viewer").at(0);
  settled();  // the window has taken its size
  const geometry alarm = geometry_of(alarm_id);
  const auto drawn_alarms = drawn({alarm.x, alarm.y, alarm.width, alarm.height});
  ASSERT_TRUE(drawn_alarms) << "the alarm window is not drawn";
  const auto& shot = *drawn_alarms;
  EXPECT_EQ(alarm.width, screen_size.width) << "the window takes the work area's width, no more";
  EXPECT_EQ(alarm.height, 480);
  EXPECT_TRUE(shoot(alarm_id, "server_windows_long_alarm_row"));
  // The second line's "e" and "m" texts are drawn where they belong, inside the window on screen.
  auto background = shot;
  for (std::size_t i = 0; i + 2 < background.rgb.size(); i += 3) {
    background.rgb[i] = 35;
    background.rgb[i + 1] = 35;
    background.rgb[i + 2] = 37;
  }
  for (const char* text : {"Message two", "Error two"}) {
    const kit::rect r = alarm_text(rows, text, alarm);
    ASSERT_GT(r.width(), 0) << text;
    const test_support::region where{alarm.x + static_cast<int>(r.left), alarm.y + static_cast<int>(r.top),
                                     static_cast<int>(r.width()), static_cast<int>(r.height())};
    ASSERT_LE(where.x + where.width, screen_size.width) << text;
    EXPECT_GT(test_support::difference(background, shot, where), 0.05) << text << " is not drawn";
  }

  ASSERT_EQ(server->tell(R"(text 3 {"t":"Wide table","d":{"Grid":[{"n":")" + long_text +
                         R"(","v":"first"},{"n":"Voltage","v":"230 V"}]}})"),
            "ok");
  ASSERT_TRUE(wait_until([&] { return windows_titled("Wide table").size() == 1; })) << "no table window";
  const std::string table_id = windows_titled("Wide table").at(0);
  settled();  // the window has taken its size
  const geometry table = geometry_of(table_id);
  EXPECT_TRUE(drawn({table.x, table.y, table.width, table.height})) << "the table window is not drawn";
  EXPECT_EQ(table.width, screen_size.width);
  EXPECT_EQ(table.height, screen_size.height) << "the window takes the work area's height";
  EXPECT_TRUE(shoot(table_id, "server_windows_long_table_row"));

  EXPECT_TRUE(tool->running());
  const std::string output = test_support::read_file(dir / "tool.out");
  EXPECT_EQ(output.find("32767"), std::string::npos) << output.substr(0, 2000);
}

}  // namespace
