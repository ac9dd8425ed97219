// Protects choosing an inverter in the real window, the three ways a user does it: typing a serial
// and pressing "Apply", choosing an entry of the known-inverter drop-down, and "Search" with a
// found inverter chosen in the selector and "OK". The real executable runs under a virtual display
// in a private network namespace against the stand-ins; the frames are checked byte for byte in the
// stand-in server's log. Where to click is taken from the same panel laid out headlessly at the
// window's size. Screenshots of the open menu and of the selector go to build/screens/.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/control_panel.h"
#include "panel/inverters/inverter_lists.h"
#include "panel/inverters/inverter_search.h"
#include "panel/inverters/inverter_selector.h"
#include "panel/ui_bridge.h"
#include "support/e2e_harness.h"
#include "support/paths.h"
#include "support/sim_harness.h"

namespace {

using namespace std::chrono_literals;
using test_support::wait_until;
using test_support::lines_starting;
using test_support::scratch_dir;
using test_support::shell_output;
using test_support::wait_for_line;
using test_support::wait_for_lines;

constexpr int tool_port = 41902;

// The tool's window on the virtual display, driven with xdotool.
class tool_window {
 public:
  explicit tool_window(const test_support::virtual_display& screen) : display(screen.name()) {
    const std::string found = shell_output(xdotool() + " search --onlyvisible --name '^Kaldrion$' 2>/dev/null | head -n 1");
    id = found.substr(0, found.find('\n'));
  }
  bool found() const { return !id.empty(); }
  kit::extent size() const { return geometry().size(); }
  // Where a rectangle of the window lies on the screen.
  test_support::region on_screen(const kit::rect& r) const {
    const kit::rect g = geometry();
    return {static_cast<int>(g.left + r.left), static_cast<int>(g.top + r.top), static_cast<int>(r.width()),
            static_cast<int>(r.height())};
  }
  // Clicks at p, then moves the pointer to the window's corner, so no hover look stays on the
  // screen.
  bool click(kit::point p) const {
    return run(" mousemove --window " + id + " " + std::to_string(int(p.x)) + " " + std::to_string(int(p.y)) +
               " sleep 0.2 click 1 mousemove --window " + id + " 2 2");
  }
  bool park_pointer() const { return run(" mousemove --window " + id + " 2 2"); }
  bool type(const std::string& text) const {
    return run(" windowfocus --sync " + id + " type --delay 60 '" + text + "'");
  }

 private:
  std::string xdotool() const { return "DISPLAY=" + display + " xdotool"; }
  kit::rect geometry() const {
    std::istringstream in(shell_output(xdotool() + " getwindowgeometry --shell " + id));
    std::string line;
    float x = 0, y = 0, width = 0, height = 0;
    while (std::getline(in, line)) {
      if (line.rfind("X=", 0) == 0) x = std::stof(line.substr(2));
      if (line.rfind("Y=", 0) == 0) y = std::stof(line.substr(2));
      if (line.rfind("WIDTH=", 0) == 0) width = std::stof(line.substr(6));
      if (line.rfind("HEIGHT=", 0) == 0) height = std::stof(line.substr(7));
    }
    return {x, y, x + width, y + height};
  }
  bool run(const std::string& args) const { return std::system((xdotool() + args + " >/dev/null 2>&1").c_str()) == 0; }
  std::string display;
  std::string id;
};

// The main panel laid out headlessly at the window's size: where its controls lie.
class panel_map {
 public:
  explicit panel_map(kit::extent size) {
    kit::headless::activate();
    session = std::make_unique<kit::headless::session>(size);
    create_serial_input();
    rebuild_controls(session->view, 0x1F);
    kit::headless::run_posted();
  }
  ~panel_map() {
    busy_bar->animate(std::chrono::duration<double>::zero());
    clear_inverter_state();
    inverter_list().resize(1);
  }
  std::optional<kit::point> centre_of(std::string_view text) {
    const auto r = bounds_of(text);
    if (!r) return std::nullopt;
    return r->center();
  }
  std::optional<kit::rect> bounds_of(std::string_view text) {
    kit::headless::run_posted();
    auto* e = kit::headless::find_by_text(*session->view, text);
    if (!e) return std::nullopt;
    return e->bounds();
  }
  kit::point field() { return serial_input->bounds().center(); }
  kit::point drop_down() { return kit::headless::find_by_kind<kit::basic_button_menu>(*session->view)->bounds().center(); }
  void open_menu_with(std::vector<inverter_id> known) {
    known_inverter_ids = std::move(known);
    auto* button = kit::headless::find_by_kind<kit::basic_button_menu>(*session->view);
    kit::headless::click(*session->view, *button);
  }
  void close_menu() {
    kit::headless::find_by_kind<kit::basic_button_menu>(*session->view)->close_menu();
    kit::headless::run_posted();
  }
  void open_selector_with(const std::vector<std::pair<std::string, std::string>>& found) {
    inverter_selector(session->view, false);
    kit::headless::advance(20ms);
    for (const auto& [serial, label] : found) add_found_inverter(session->view, serial, label);
    kit::headless::run_posted();
  }

 private:
  std::unique_ptr<kit::headless::session> session;
};

class inverter_e2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::enter_private_network())
      GTEST_SKIP() << "no private network namespace available (needs root or user namespaces)";
    screen.emplace();
    server.emplace(dir, std::vector<std::string>{"--script", (test_paths::source_dir() / "sim/server/demo.script").string()},
                   tool_port);
    dongle.emplace(dir, std::vector<std::string>{"--serial", "KD0000000001"});
    tool = test_support::start_tool_again_if_ended(dir, *screen, *dongle);
    ASSERT_TRUE(wait_until([&] { return screen->has_window("Kaldrion"); }, 60s)) << "no window";
    ASSERT_TRUE(wait_for_line(server->log(), "sent 000b000c28e60a418833201912345678", 60s)) << "no known-inverter list";
    window.emplace(*screen);
    ASSERT_TRUE(window->found());
    ASSERT_TRUE(window->park_pointer());
    // The panel is shown and the window has taken its size: the whole screen has settled.
    ASSERT_TRUE(test_support::wait_for_screen(*screen, test_support::shows_controls)) << "the controls were not drawn";
    map.emplace(window->size());
  }
  void TearDown() override {
    tool.reset();
    if (HasFailure()) test_support::print_files(dir, {"tool.out", "server.log"});
  }

  test_support::screenshot settled() const { return test_support::settled_capture(*screen); }
  // The settled screen once it differs from before (a menu or a selection shown); fails the test
  // naming the state when it never does.
  test_support::screenshot changed_from(const test_support::screenshot& before, const char* state) const {
    const auto shot = test_support::wait_for_screen(
        *screen, [&](const test_support::screenshot& now) { return test_support::difference(before, now) > 0.0005; });
    EXPECT_TRUE(shot) << state << " never showed";
    return shot ? *shot : test_support::screenshot{};
  }

  // Waits for the n-th frame of a command in the server's log and returns it.
  std::string client_frame(int code, std::size_t n = 1) {
    const std::string prefix = "client " + std::to_string(code) + " ";
    if (!wait_for_lines(server->log(), prefix, n)) return "";
    return lines_starting(server->log(), prefix)[n - 1];
  }

  scratch_dir dir;
  std::optional<test_support::virtual_display> screen;
  std::optional<test_support::sim_server> server;
  std::optional<test_support::sim_dongle> dongle;
  std::unique_ptr<test_support::child_process> tool;
  std::optional<tool_window> window;
  std::optional<panel_map> map;
};

TEST_F(inverter_e2e, a_serial_typed_and_applied_selects_its_inverter) {
  ASSERT_TRUE(window->click(map->field()));
  ASSERT_TRUE(window->type("12a3456789012"));  // the letter is filtered out as it is typed
  const auto apply = map->centre_of("Apply");
  ASSERT_TRUE(apply);
  ASSERT_TRUE(window->click(*apply));
  EXPECT_EQ(client_frame(255), "client 255 123456789012");
}

TEST_F(inverter_e2e, an_entry_of_the_known_inverter_menu_selects_its_inverter) {
  const auto closed = settled();
  ASSERT_TRUE(window->click(map->drop_down()));
  map->open_menu_with({{0x28, 0xE6, 0x0A, 0x41, 0x88, 0x33}, {0x20, 0x19, 0x12, 0x34, 0x56, 0x78}});
  const auto symbol_entry = map->bounds_of("A7654321K-1RT");
  const auto decimal_entry = map->bounds_of("201912345678");
  ASSERT_TRUE(symbol_entry && decimal_entry) << "the menu lists both known inverters";
  // The settled screen once the menu is open (or closed): where its first entry lies, the screen
  // differs from the closed menu's (or not).
  const auto menu = [&](bool open) {
    return test_support::wait_for_screen(*screen, [&](const test_support::screenshot& now) {
      return (test_support::difference(closed, now, window->on_screen(*symbol_entry)) > 0.0) == open;
    });
  };
  const auto shown = menu(true);
  ASSERT_TRUE(shown) << "the menu did not open";
  EXPECT_TRUE(test_support::save_screen_png(*shown, "inverter_menu"));
  ASSERT_TRUE(window->click(decimal_entry->center()));
  EXPECT_EQ(client_frame(255), "client 255 201912345678");
  map->close_menu();

  ASSERT_TRUE(menu(false)) << "the menu did not close on the choice";
  ASSERT_TRUE(window->click(map->drop_down()));
  ASSERT_TRUE(menu(true)) << "the menu did not open again";
  ASSERT_TRUE(window->click(symbol_entry->center()));
  EXPECT_EQ(client_frame(255, 2), "client 255 28e60a418833");
}

TEST_F(inverter_e2e, a_found_inverter_chosen_in_the_selector_is_selected_and_the_search_ends) {
  const auto search = map->centre_of("Search");
  ASSERT_TRUE(search);
  ASSERT_TRUE(window->click(*search));
  EXPECT_EQ(client_frame(247), "client 247 01");
  // The search start and its three results, the last in hexadecimal form.
  ASSERT_TRUE(wait_for_line(server->log(), "sent 000c0006200000000001"));
  map->open_selector_with({{"A12345678-155", "A12345678-155Roof"},
                           {"123456789012", "123456789012"},
                           {"200000000001", "200000000001"}});
  const auto row = map->bounds_of("200000000001");
  const auto ok = map->centre_of("OK");
  ASSERT_TRUE(row && ok);
  // The last result is drawn in its row before it is clicked.
  const auto listed = test_support::wait_for_screen(
      *screen, [&](const test_support::screenshot& now) { return test_support::ink(now, window->on_screen(*row)) > 0.0; });
  ASSERT_TRUE(listed) << "the last found inverter was not listed";
  ASSERT_TRUE(window->click(row->center()));
  EXPECT_TRUE(test_support::save_screen_png(changed_from(*listed, "the chosen row"), "inverter_selector"));
  ASSERT_TRUE(window->click(*ok));
  EXPECT_EQ(client_frame(247, 2), "client 247 00");
  const auto lines = lines_starting(server->log(), "client 2");
  ASSERT_GE(lines.size(), 3u);
  // "OK" selects the chosen inverter, then ends the search.
  EXPECT_EQ(lines[lines.size() - 2], "client 255 200000000001");
  EXPECT_EQ(lines.back(), "client 247 00");
}

}  // namespace
