// Protects the server dialogs, the About box and the report of "Check for updates" as a user meets
// them: the real executable under a virtual display, in a private network namespace, against the
// stand-in server and the simulated dongle. Buttons are clicked where the kit lays them out at the
// window's size; the answers are checked byte for byte in the stand-in server's log; an address
// from the server reaches a fake opener that keeps running while the relay and the window go on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/app_globals.h"
#include "panel/control_panel.h"
#include "panel/dialogs/choice_list.h"
#include "panel/inverters/inverter_lists.h"
#include "support/e2e_harness.h"
#include "support/environment.h"
#include "support/panel_fixture.h"
#include "support/paths.h"
#include "support/scratch_folder.h"
#include "support/sim_harness.h"

namespace {

using namespace std::chrono_literals;
using test_support::wait_until;
using test_support::bytes;
using test_support::hex;
using test_support::lines_starting;
using test_support::shell_output;
using test_support::wait_for_line;
using test_support::wait_for_lines;

constexpr int tool_port = 41902;

struct point {
  int x = 0, y = 0;
};

class dialogs_e2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::enter_private_network())
      GTEST_SKIP() << "no private network namespace available (needs root or user namespaces)";
    // The fake opener, first on PATH for the tool: records its arguments, then runs on until the
    // test lets it end (or for a minute).
    const auto opener = dir / "bin" / "xdg-open";
    std::filesystem::create_directories(opener.parent_path());
    test_support::write_file(opener, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                         (dir / "opener.partial").string() + "\"\nmv \"" +
                                         (dir / "opener.partial").string() + "\" \"" +
                                         (dir / "opener.args").string() + "\"\nfor i in $(seq 600); do [ -e \"" +
                                         (dir / "opener.release").string() + "\" ] && break; sleep 0.1; done\ntouch \"" +
                                         (dir / "opener.done").string() + "\"\n");
    ::chmod(opener.c_str(), 0755);
    path.emplace("PATH", (opener.parent_path().string() + ":" + std::getenv("PATH")).c_str());

    screen.emplace();
    server.emplace(dir, std::vector<std::string>{}, tool_port);
    dongle.emplace(dir, std::vector<std::string>{"--serial", "KD0000004711"});
    tool = test_support::start_tool_again_if_ended(dir, *screen, *dongle);
    ASSERT_TRUE(wait_until([&] { return screen->has_window("Kaldrion"); }, 60s)) << "no window";
    ASSERT_TRUE(wait_for_lines(server->log(), "sent 000000011f", 1, 60s)) << "no session";
    window = shell_output("DISPLAY=" + screen->name() + " xdotool search --onlyvisible --name '^Kaldrion$' | head -n 1");
    window = window.substr(0, window.find('\n'));
    ASSERT_TRUE(test_support::wait_for_screen(*screen, test_support::shows_controls)) << "the controls were not drawn";
  }
  void TearDown() override {
    tool.reset();
    if (HasFailure()) test_support::print_files(dir, {"tool.out", "server.log"});
  }

  std::string xdotool(const std::string& args) const {
    return shell_output("DISPLAY=" + screen->name() + " xdotool " + args + " 2>/dev/null");
  }
  kit::extent window_size() const {
    std::istringstream in(xdotool("getwindowgeometry --shell " + window));
    kit::extent size{};
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("WIDTH=", 0) == 0) size.x = std::stof(line.substr(6));
      if (line.rfind("HEIGHT=", 0) == 0) size.y = std::stof(line.substr(7));
    }
    return size;
  }
  // Where the kit puts the element showing text in the control panel at the window's size.
  point panel_button(const std::string& text) const {
    test_support::panel_view ui;
    create_serial_input();
    ui.v().resize(window_size());
    ui.v().content({make_controls(ui.view(), 0x1F), window_background});
    ui.pump_for(1ms);
    auto* e = ui.find(text);
    if (!e) return {};
    const auto b = e->bounds();
    return {static_cast<int>((b.left + b.right) / 2), static_cast<int>((b.top + b.bottom) / 2)};
  }
  // Where the kit puts the choice dialog's menu button and, once it is open, the item showing
  // label, for a choice message with these labels at the window's size.
  std::pair<point, point> choice_menu_item(const std::string& json, const std::string& label) const {
    test_support::panel_view ui;
    create_serial_input();
    ui.v().resize(window_size());
    ui.v().content({make_controls(ui.view(), 0x1F), window_background});
    bytes payload(1 + json.size());
    payload[0] = 0x30;
    std::copy(json.begin(), json.end(), payload.begin() + 1);
    power_selector(payload.data(), static_cast<std::uint16_t>(payload.size()), ui.view());
    if (!ui.pump_until([&] { return !ui.dialogs().empty(); })) return {};
    ui.pump_for(1ms);
    const auto centre = [](const kit::element& e) {
      const auto b = e.bounds();
      return point{static_cast<int>((b.left + b.right) / 2), static_cast<int>((b.top + b.bottom) / 2)};
    };
    auto* menu = kit::headless::find_by_kind<kit::basic_selection_menu>(ui.v());
    if (!menu) return {};
    const point button = centre(*menu);
    kit::headless::click(ui.v(), *menu);
    ui.pump_for(20ms);
    for (auto* item : kit::headless::find_all_by_kind<kit::basic_menu_item>(ui.v())) {
      if (item->get_text() == label) return {button, centre(*item)};
    }
    return {};
  }
  void click_at(point p) const {
    xdotool("mousemove --window " + window + " " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1");
    // The pointer leaves the button, so its hover look does not count as a change of screen.
    xdotool("mousemove --window " + window + " 2 2");
  }
  void click(const std::string& text) const {
    const point p = panel_button(text);
    ASSERT_GT(p.x, 0) << text;
    click_at(p);
  }
  void key(const std::string& name) const { xdotool("windowfocus --sync " + window + " key " + name); }
  void type(const std::string& text) const { xdotool("windowfocus --sync " + window + " type --delay 30 '" + text + "'"); }
  // Saves the window's pixels to build/screens/<name>.png.
  void shot(const std::string& name) const {
    const auto folder = test_paths::build_dir() / "screens";
    std::filesystem::create_directories(folder);
    shell_output("DISPLAY=" + screen->name() + " " + test_paths::test_program("x11_window_tool").string() +
                 " shot " + window + " " + (folder / (name + ".png")).string());
  }
  test_support::screenshot settled() const { return test_support::settled_capture(*screen); }
  // The settled screen once it differs from before as much as a box over it does; nothing when
  // it never does.
  std::optional<test_support::screenshot> changed_from(const test_support::screenshot& before) const {
    return test_support::wait_for_screen(
        *screen, [&](const test_support::screenshot& now) { return test_support::difference(before, now) > 0.002; });
  }
  bool box_shown_over(const test_support::screenshot& before) const { return changed_from(before).has_value(); }
  // Whether the settled screen comes back to before (the box is gone).
  bool back_to(const test_support::screenshot& before) const {
    return wait_until([&] { return test_support::difference(before, settled()) < 0.0005; });
  }

  test_support::scratch_dir dir;
  std::optional<test_support::environment_variable> path;
  std::optional<test_support::virtual_display> screen;
  std::optional<test_support::sim_server> server;
  std::optional<test_support::sim_dongle> dongle;
  std::unique_ptr<test_support::child_process> tool;
  std::string window;
};

TEST_F(dialogs_e2e, a_chosen_power_limit_is_sent_after_the_confirmation) {
  const auto before = settled();
  click("Change power limit");
  ASSERT_TRUE(wait_for_line(server->log(), "client 10 "));
  const auto dialog = changed_from(before);
  ASSERT_TRUE(dialog) << "no dialog";
  // The labels the stand-in server sends.
  const auto [menu, item] = choice_menu_item(
      R"({"a":[{"i":100,"d":"100 %"},{"i":80,"d":"80 %"},{"i":60,"d":"60 %"},{"i":30,"d":"30 %"}]})", "60 %");
  ASSERT_GT(item.y, 0);
  click_at(menu);
  const auto open_menu = changed_from(*dialog);
  ASSERT_TRUE(open_menu) << "the menu did not open";
  shot("e2e_choice_list");
  click_at(item);
  const auto chosen = changed_from(*open_menu);
  ASSERT_TRUE(chosen) << "the menu did not close on the choice";
  // Enter is the dialog's "OK": the warning comes next.
  key("Return");
  ASSERT_TRUE(changed_from(*chosen)) << "no warning";
  shot("e2e_choice_warning");
  EXPECT_TRUE(lines_starting(server->log(), "answer ").empty()) << "nothing before the confirmation";
  key("Return");
  ASSERT_TRUE(wait_for_line(server->log(), "answer "));
  EXPECT_EQ(lines_starting(server->log(), "answer ").front(), "answer 01300001" + hex({60}) + std::string(30, '0'));
}

TEST_F(dialogs_e2e, both_answers_of_an_input_request_go_in_one_frame) {
  const auto before = settled();
  click("Set energy");
  ASSERT_TRUE(wait_for_line(server->log(), "client 15 "));
  ASSERT_TRUE(box_shown_over(before)) << "no dialog";
  type("12.5");
  shot("e2e_input_request");
  const auto first_question = settled();
  key("Return");
  // The second question takes the first one's place: a box over the panel again, showing
  // something else. Typing before it is there would go to the panel.
  ASSERT_TRUE(wait_until([&] {
    const auto now = settled();
    return test_support::difference(before, now) > 0.002 && test_support::difference(first_question, now) > 0.0005;
  })) << "no second question";
  type("abc");
  key("Return");
  ASSERT_TRUE(wait_for_line(server->log(), "answer "));
  // 12.5 gives 1250 (E2 04 00 00), then the text with its length byte.
  EXPECT_EQ(lines_starting(server->log(), "answer ").front(), "answer 01310008e204000003616263" + std::string(16, '0'));
}

TEST_F(dialogs_e2e, firmware_info_shows_the_notice_box) {
  const auto before = settled();
  click("Firmware info");
  ASSERT_TRUE(wait_for_line(server->log(), "client 12 "));
  ASSERT_TRUE(box_shown_over(before)) << "no notice box";
  shot("e2e_server_notice");
  key("Return");
  EXPECT_TRUE(back_to(before)) << "OK closes it";
}

TEST_F(dialogs_e2e, about_opens_the_box) {
  const auto before = settled();
  click("About");
  ASSERT_TRUE(box_shown_over(before)) << "no About box";
  shot("e2e_about_box");
  key("Return");
  EXPECT_TRUE(back_to(before)) << "OK closes it";
  EXPECT_TRUE(lines_starting(server->log(), "answer ").empty());
}

TEST_F(dialogs_e2e, check_for_updates_without_an_update_server_reports_the_failure) {
  // Nothing answers at the version record address inside the private network.
  const auto before = settled();
  click("Check for updates");
  ASSERT_TRUE(box_shown_over(before)) << "the button started no check that reports";
  shot("e2e_update_failed_from_button");
  key("Return");
  EXPECT_TRUE(back_to(before)) << "OK closes the report";
}

TEST_F(dialogs_e2e, an_address_from_the_server_opens_while_the_relay_and_window_go_on) {
  ASSERT_EQ(server->tell("text 7 https://example.com/manual?page=2"), "ok");
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(dir / "opener.args"); })) << "the opener was not started";
  EXPECT_EQ(test_support::read_file(dir / "opener.args"), "https://example.com/manual?page=2\n");
  // While the opener runs: a dongle report is relayed and a click is answered.
  bytes report(64, 0);
  report[0] = 0x3C;
  report[1] = 4;
  ASSERT_EQ(dongle->tell("input " + hex(report)), "ok");
  click("Run data");
  EXPECT_TRUE(wait_for_line(server->log(), "dongle ")) << "no dongle report relayed";
  EXPECT_TRUE(wait_for_line(server->log(), "client 14 ")) << "the click was not answered";
  EXPECT_FALSE(std::filesystem::exists(dir / "opener.done")) << "both arrived while the opener was still running";
  test_support::write_file(dir / "opener.release", "");
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(dir / "opener.done"); })) << "the opener did not end";
}

}  // namespace
