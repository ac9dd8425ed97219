// Protects the whole relay as a user meets it: the real executable under a virtual display, in a
// private network namespace, against the stand-in server and the simulated dongle. What the window
// shows is checked loosely by screenshots (the waiting screen, an alert and the controls differ
// strongly in pixels); what goes over the wire is checked byte for byte in the stand-ins' logs.
#include <gtest/gtest.h>

#include <iostream>
#include <thread>

#include "support/e2e_harness.h"
#include "support/sim_harness.h"

namespace {

using namespace std::chrono_literals;
using test_support::wait_until;
using test_support::bytes;
using test_support::hex;
using test_support::lines_starting;
using test_support::scratch_dir;
using test_support::screenshot;
using test_support::sim_dongle;
using test_support::sim_server;
using test_support::virtual_display;
using test_support::wait_for_line;
using test_support::wait_for_lines;

constexpr int tool_port = 41902;
constexpr const char* serial_number = "KD0000004711";
// Screens showing different things differ in at least this share of pixels; two shots of the
// same screen in at most the second.
constexpr double different_screens = 0.002;
constexpr double same_screen = 0.0005;
// A message box over the window changes far more of it than a new status text does.
constexpr double box_over_screen = 0.05;
// Where the main window first opens: the window may grow to fit the controls and keep that size,
// so screens are compared inside its first bounds.
constexpr test_support::region window_area{20, 20, 640, 480};

double changed(const screenshot& a, const screenshot& b) { return test_support::difference(a, b, window_area); }

class relay_e2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::enter_private_network())
      GTEST_SKIP() << "no private network namespace available (needs root or user namespaces)";
    screen.emplace();
  }
  void TearDown() override {
    tool.reset();  // before the display goes
    if (HasFailure()) test_support::print_files(dir, {"tool.out", "server.log", "dongle.log"});
  }

  void start_dongle(std::vector<std::string> args = {}) {
    args.insert(args.end(), {"--serial", serial_number});
    dongle.emplace(dir, args);
  }
  void start_server(std::vector<std::string> args = {}) { server.emplace(dir, args, tool_port); }
  void start_tool() {
    tool = test_support::start_tool_again_if_ended(dir, *screen, *dongle);
    ASSERT_TRUE(wait_until([&] { return screen->has_window("Kaldrion"); }, 60s)) << "no window";
  }

  // A screenshot once the screen has stopped changing (two equal shots in a row).
  screenshot settled_screen() { return test_support::settled_capture(*screen, window_area); }
  // The settled screen once it holds; fails the test naming the state when it never does.
  template <typename Condition>
  screenshot screen_once(Condition holds, const char* state) {
    auto shot = test_support::wait_for_screen(*screen, holds, window_area);
    EXPECT_TRUE(shot) << state << " never showed";
    return shot ? *shot : screenshot{};
  }
  screenshot waiting_screen() { return screen_once(test_support::shows_status_text, "the waiting screen"); }
  screenshot controls_screen() { return screen_once(test_support::shows_controls, "the controls"); }

  // Waits for a session of the server whose opening frames have been answered.
  bool session_opened(std::size_t count = 1) {
    return wait_for_lines(server->log(), "sent 000000011f", count, 60s);
  }

  scratch_dir dir;
  std::optional<virtual_display> screen;
  std::optional<sim_server> server;
  std::optional<sim_dongle> dongle;
  std::unique_ptr<test_support::child_process> tool;
};

std::string hex_of(const std::string& text) { return hex(bytes(text.begin(), text.end())); }

TEST_F(relay_e2e, waits_for_the_dongle_then_opens_the_session_and_shows_the_controls) {
  start_server();
  start_dongle({"--unplugged"});
  start_tool();
  const screenshot waiting = waiting_screen();
  std::this_thread::sleep_for(1500ms);  // time to connect, which it must not use
  EXPECT_TRUE(lines_starting(server->log(), "connect").empty());  // nothing without a dongle
  EXPECT_LT(changed(waiting, settled_screen()), same_screen);  // the waiting screen stays

  EXPECT_EQ(dongle->tell("plug"), "ok");
  ASSERT_TRUE(session_opened());
  const auto frames = lines_starting(server->log(), "client ");
  ASSERT_GE(frames.size(), 2u);
  // The version report first, then the dongle's serial number.
  EXPECT_EQ(frames[0].rfind("client 253 " + hex_of("Windows NT "), 0), 0u) << frames[0];
  EXPECT_EQ(frames[1], "client 252 " + hex_of(serial_number));
  const screenshot controls = controls_screen();
  EXPECT_GT(changed(waiting, controls), different_screens);
}

TEST_F(relay_e2e, connecting_screen_stays_until_control_flags_arrive) {
  start_server({"--flags", "none"});
  start_dongle({"--unplugged"});
  start_tool();
  const screenshot waiting = waiting_screen();
  EXPECT_EQ(dongle->tell("plug"), "ok");
  ASSERT_TRUE(wait_for_line(server->log(), "client 252 ", 60s));
  // Another status text.
  const screenshot connecting = screen_once(
      [&](const screenshot& s) { return changed(waiting, s) > 0.0 && test_support::shows_status_text(s); },
      "the connecting screen");
  std::this_thread::sleep_for(1s);  // time to show the controls, which it must not use
  EXPECT_LT(changed(connecting, settled_screen()), same_screen);
  EXPECT_FALSE(test_support::shows_controls(settled_screen()));
  EXPECT_EQ(server->tell("flags 1f"), "ok");
  EXPECT_GT(changed(connecting, controls_screen()), different_screens);
}

TEST_F(relay_e2e, relays_dongle_reports_after_the_opening_frames_in_their_sizes) {
  struct report_case {
    std::uint8_t length;
    std::size_t frame_size;
  };
  const report_case cases[] = {{0, 3}, {1, 19}, {16, 19}, {17, 35}, {49, 67}, {64, 67}, {250, 67}};
  start_server();
  start_dongle();
  start_tool();
  ASSERT_TRUE(session_opened());
  std::size_t seen = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(int(k.length));
    // A full 64-byte report, as a real dongle delivers it.
    bytes report(64);
    report[0] = 0x3C;
    report[1] = k.length;
    for (std::size_t i = 2; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(dongle->tell("input " + hex(report)), "ok");
    ASSERT_TRUE(wait_for_lines(server->log(), "dongle ", ++seen));
    // 0x00, then the report; past its 64 bytes the frame buffer holds zeros.
    bytes expected(k.frame_size, 0);
    std::copy_n(report.begin(), std::min(report.size(), k.frame_size - 1), expected.begin() + 1);
    EXPECT_EQ(lines_starting(server->log(), "dongle ").back(), "dongle " + hex(expected));
  }
  // No dongle frame before the opening frames.
  const auto lines = test_support::read_lines(server->log());
  std::size_t first_dongle = 0, serial = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("client 252 ", 0) == 0 && !serial) serial = i;
    if (lines[i].rfind("dongle ", 0) == 0 && !first_dongle) first_dongle = i;
  }
  EXPECT_LT(serial, first_dongle);
}

TEST_F(relay_e2e, dongle_frames_from_the_server_reach_the_dongle_byte_exact) {
  struct frame_case {
    std::string command;
    std::string output;  // what the dongle is given
  };
  const frame_case cases[] = {
      {"dongle 9", "0900"},
      {"dongle 7 aabbcc", "0703aabbcc" + std::string(26, '0')},
      {"dongle 0x41 " + std::string(40, 'e'), "4114" + std::string(40, 'e') + std::string(24, '0')},
  };
  start_server({"--no-echo"});
  start_dongle();
  start_tool();
  ASSERT_TRUE(session_opened());
  std::size_t seen = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.command);
    ASSERT_EQ(server->tell(k.command), "ok");
    ASSERT_TRUE(wait_for_lines(dongle->log(), "output ", ++seen));
    EXPECT_EQ(lines_starting(dongle->log(), "output ").back(), "output " + k.output);
  }
}

TEST_F(relay_e2e, unplugging_mid_session_ends_it_and_shows_the_waiting_screen) {
  start_server();
  start_dongle({"--unplugged"});
  start_tool();
  const screenshot waiting = waiting_screen();
  EXPECT_EQ(dongle->tell("plug"), "ok");
  ASSERT_TRUE(session_opened());
  EXPECT_GT(changed(waiting, controls_screen()), different_screens);

  EXPECT_EQ(dongle->tell("unplug"), "ok");
  ASSERT_TRUE(wait_for_line(server->log(), "closed")) << "the tool did not close the session";
  EXPECT_TRUE(wait_until([&] { return changed(waiting, screen->capture()) < same_screen; }))
      << "the waiting screen did not return";
  // It comes back once the dongle does.
  EXPECT_EQ(dongle->tell("plug"), "ok");
  EXPECT_TRUE(session_opened(2));
}

TEST_F(relay_e2e, unreachable_server_shows_the_error_until_ok_then_tries_again) {
  start_dongle({"--unplugged"});
  start_tool();
  const screenshot waiting = waiting_screen();
  EXPECT_EQ(dongle->tell("plug"), "ok");
  // The attempt fails at once (nothing listens); the alert stays over the screen. The dongle is
  // found on the next look and the attempt made then, which a loaded machine may delay.
  screenshot alert;
  ASSERT_TRUE(wait_until([&] {
    alert = settled_screen();
    return changed(waiting, alert) > box_over_screen;
  }, 60s)) << "no alert over the screen";

  start_server();
  std::this_thread::sleep_for(2s);  // time to retry, which it must not use before "OK"
  EXPECT_TRUE(lines_starting(server->log(), "connect").empty()) << "retried before OK";
  EXPECT_LT(changed(alert, settled_screen()), same_screen);

  ASSERT_TRUE(screen->press_key("Kaldrion", "Return"));
  EXPECT_TRUE(session_opened());
}

TEST_F(relay_e2e, reconnects_after_the_server_restarts) {
  start_server();
  start_dongle();
  start_tool();
  ASSERT_TRUE(session_opened());
  server->process().stop();
  // The session ends without an alert; the next attempt finds the port closed and alerts, or
  // the server is already back: restart at once so the tool reconnects by itself.
  start_server();
  if (!session_opened(2)) {
    // The tool tried while the port was closed: "OK" lets it try again.
    ASSERT_TRUE(screen->press_key("Kaldrion", "Return"));
    ASSERT_TRUE(session_opened(2));
  }
  EXPECT_EQ(lines_starting(server->log(), "client 253 ").size(), 2u);
}

}  // namespace
