// Protects the UI bridge: blocking dialogs for worker threads (one at a time, answered by their
// buttons), status screens and rebuilds held back while such a dialog is open, one deferred rebuild
// with the newest control flags, and the busy indicator's start and stop.
#include "panel/ui_bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/control_panel.h"
#include "panel/inverters/inverter_lists.h"
#include "panel/message_boxes.h"
#include "panel/dialogs/server_notices.h"
#include "support/panel_fixture.h"

namespace {

using namespace std::chrono_literals;
using kit::headless::click;
using kit::headless::is_enabled;
using kit::headless::press;

class ui_bridge : public ::testing::Test {
 protected:
  // Clears the shared rebuild_pending flag so a rebuild deferred in one test cannot show up in the
  // next.
  void SetUp() override {
    create_serial_input();
    rebuild_pending = false;
  }
  void TearDown() override {
    // Passes a zero period to the busy bar's animate after every test, because busy_bar is shared
    // and busy_state_starts_once_and_stops leaves it having been animated.
    busy_bar->animate(std::chrono::duration<double>::zero());
  }

  // Polls with a zero timeout, so it never blocks. The test thread can keep pumping UI events
  // while checking whether a worker thread has returned.
  bool ready(const std::future<void>& f) { return f.wait_for(0s) == std::future_status::ready; }
  template <class T>
  bool ready(const std::future<T>& f) { return f.wait_for(0s) == std::future_status::ready; }

  // Whether the panel is shown and "Search" (bit 4) and "Read alarm data" (bit 0) are as expected.
  bool panel_with(bool search, bool inverter) {
    // Both lookups fail until the panel has been built, so a false result can mean "not rebuilt
    // yet" as well as "wrong flags".
    auto* s = ui.find("Search");
    auto* r = ui.find("Read alarm data");
    return s && r && is_enabled(ui.v(), *s) == search && is_enabled(ui.v(), *r) == inverter;
  }

  test_support::panel_view ui;
};

TEST_F(ui_bridge, confirmation_returns_the_answer_of_the_pressed_button) {
  struct answer_case {
    const char* how;
    std::function<void(test_support::panel_view&)> answer;
    int expected;
  };
  // Enter gives 1 like OK, and Escape gives 0 like Cancel.
  const answer_case cases[] = {
      {"OK clicked", [](auto& u) { click(u.v(), *u.find("OK")); }, 1},
      {"Cancel clicked", [](auto& u) { click(u.v(), *u.find("Cancel")); }, 0},
      {"Enter", [](auto& u) { press(u.v(), kit::key_code::enter); }, 1},
      {"Escape", [](auto& u) { press(u.v(), kit::key_code::escape); }, 0},
  };
  for (const auto& c : cases) {
    // std::async runs the blocking call on another thread, because the dialog can only be answered
    // while this thread pumps the UI.
    auto answer = std::async(std::launch::async, [&] { return confirm_from_worker(ui.view(), "Update now?"); });
    ASSERT_TRUE(ui.pump_until([&] { return ui.shown("Update now?"); })) << c.how;
    // Pumping for a while before answering shows the worker is really blocked and did not just
    // return late.
    ui.pump_for(30ms);
    EXPECT_FALSE(ready(answer)) << "the worker waits for an answer (" << c.how << ")";
    c.answer(ui);
    ASSERT_TRUE(ui.pump_until([&] { return ready(answer); })) << c.how;
    EXPECT_EQ(answer.get(), c.expected) << c.how;
    // Each case waits for its dialog to disappear, so the next case's shown() check cannot see the
    // previous dialog.
    ASSERT_TRUE(ui.pump_until([&] { return !ui.shown("Update now?"); })) << c.how;
  }
}

TEST_F(ui_bridge, a_second_blocking_dialog_waits_for_the_first_to_be_answered) {
  auto first = std::async(std::launch::async, [&] { alert_from_worker(ui.view(), "First alert"); });
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("First alert"); }));
  // The second alert is requested only after the first is visible, so the order of the two dialogs
  // is fixed.
  auto second = std::async(std::launch::async, [&] { alert_from_worker(ui.view(), "Second alert"); });
  ui.pump_for(50ms);
  EXPECT_FALSE(ui.shown("Second alert"));
  EXPECT_EQ(ui.dialogs().size(), 1u);
  EXPECT_FALSE(ready(first));

  // Enter answers the first alert, which frees the second worker to show its own dialog.
  press(ui.v(), kit::key_code::enter);
  ASSERT_TRUE(ui.pump_until([&] { return ready(first) && ui.shown("Second alert"); }));
  EXPECT_FALSE(ui.shown("First alert"));
  ui.pump_for(30ms);
  EXPECT_FALSE(ready(second));

  click(ui.v(), *ui.find("OK"));
  ASSERT_TRUE(ui.pump_until([&] { return ready(second); }));
}

TEST_F(ui_bridge, status_screen_waits_while_a_blocking_alert_is_open) {
  auto alert = std::async(std::launch::async, [&] { alert_from_worker(ui.view(), "Error connecting to the server!"); });
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("Error connecting to the server!"); }));
  // post_status_overlay is called from a worker here because it blocks while the alert is open.
  // Its future staying unready is what the test checks.
  auto status = std::async(std::launch::async, [&] { post_status_overlay(ui.view(), "Connecting to server..."); });
  ui.pump_for(50ms);
  EXPECT_FALSE(ready(status));
  EXPECT_FALSE(ui.shown("Connecting to server..."));
  EXPECT_TRUE(ui.shown("Error connecting to the server!"));

  click(ui.v(), *ui.find("OK"));
  ASSERT_TRUE(ui.pump_until([&] { return ready(alert) && ready(status) && ui.shown("Connecting to server..."); }));
  ui.pump_for(5ms);
  EXPECT_FALSE(ui.shown("Error connecting to the server!"));
}

TEST_F(ui_bridge, status_screen_shows_the_text_over_the_background) {
  post_status_overlay(ui.view(), "Please connect your Dongle.");
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("Please connect your Dongle."); }));
  const auto& layers = ui.v().layers();
  // Two layers are expected: the status screen plus one beneath it; any leftover dialog would make
  // it three.
  ASSERT_EQ(layers.size(), 2u);
  auto* icon = kit::headless::find_by_kind<kit::basic_icon>(ui.v());
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->code_point(), 0xF256u);
  // The icon is scaled from the theme. For example, an icon_size of 24 would give 60.
  EXPECT_FLOAT_EQ(icon->size(), 2.5f * kit::get_theme().icon_size);
  auto* text = kit::headless::find_by_kind<kit::basic_static_text_box>(ui.v());
  ASSERT_NE(text, nullptr);
  EXPECT_FLOAT_EQ(text->bounds().width(), 300);
  EXPECT_FLOAT_EQ(text->bounds().height(), 120);
  // The gap between the icon's right edge and the text's left edge must be 20 units, give or take
  // 0.5 for rounding.
  EXPECT_NEAR(text->bounds().left - icon->bounds().right, 20, 0.5);
  EXPECT_FALSE(kit::headless::save_screen(ui.v(), "status_screen").empty());
}

TEST_F(ui_bridge, control_flags_without_a_blocking_dialog_rebuild_at_once) {
  server_msg_shown = true;
  // 0x11 has bits 4 and 0 set, so "Search" and "Read alarm data" become enabled. With no blocking
  // dialog open, nothing is deferred, but pending_control_flags still records the value.
  on_control_flags(ui.view(), 0x11);
  EXPECT_FALSE(server_msg_shown);
  EXPECT_FALSE(rebuild_pending);
  EXPECT_EQ(pending_control_flags, 0x11);
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("Search"); }));
  EXPECT_TRUE(panel_with(true, true));
  EXPECT_FALSE(is_enabled(ui.v(), *ui.find("Update dongle BL")));
}

// Answers the open confirmation with OK after letting every other thread post, and returns how many
// handlers the UI thread then ran.
std::size_t handlers_after_answer(test_support::panel_view& ui, std::future<int>& answer) {
  click(ui.v(), *ui.find("OK"));
  // Waits on the future without pumping, so handlers posted by the worker or by on_control_flags
  // pile up. The sleep gives other threads time to finish posting. run_ready is then repeated
  // until a pass runs nothing, and the counts are summed.
  while (answer.wait_for(1ms) != std::future_status::ready) {}
  std::this_thread::sleep_for(200ms);
  std::size_t ran = 0;
  for (std::size_t n; (n = ui.v().run_ready()) > 0;) ran += n;
  return ran;
}

TEST_F(ui_bridge, control_flags_during_a_blocking_dialog_defer_one_rebuild_with_the_newest_flags) {
  // The same question once without control flags, to learn what answering alone runs.
  auto plain = std::async(std::launch::async, [&] { return confirm_from_worker(ui.view(), "Question?"); });
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("Question?"); }));
  // The count for a plain answer is the baseline. The second round should differ from it only by
  // the deferred rebuild.
  const std::size_t baseline = handlers_after_answer(ui, plain);

  auto answer = std::async(std::launch::async, [&] { return confirm_from_worker(ui.view(), "Question?"); });
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("Question?"); }));
  server_msg_shown = true;
  // Three messages arrive while the dialog blocks. 0x01 and 0x1F must be overwritten by 0x11
  // rather than each queuing its own rebuild.
  for (const std::uint8_t flags : {0x01, 0x1F, 0x11}) on_control_flags(ui.view(), flags);
  EXPECT_FALSE(server_msg_shown) << "cleared at once, although the rebuild waits";
  EXPECT_TRUE(rebuild_pending);
  ui.pump_for(50ms);
  EXPECT_TRUE(ui.shown("Question?")) << "the blocking dialog is never removed by a rebuild";
  EXPECT_FALSE(ui.shown("Search"));

  EXPECT_EQ(handlers_after_answer(ui, answer), baseline + 1) << "exactly one deferred rebuild ran";
  EXPECT_EQ(answer.get(), 1);
  EXPECT_FALSE(rebuild_pending);
  EXPECT_TRUE(panel_with(true, true)) << "the third message's flags 0x11 apply";
  EXPECT_FALSE(is_enabled(ui.v(), *ui.find("Update dongle BL")));
  EXPECT_FALSE(ui.shown("Question?"));
}

// Holds ui_post_mutex on another thread (as a blocking dialog does) until released.
class mutex_holder {
 public:
  mutex_holder() {
    std::promise<void> locked;
    // The thread holds ui_post_mutex from its lock until release_ is set. The constructor waits
    // for `locked`, so code after construction always finds the mutex taken.
    thread_ = std::thread([this, &locked] {
      std::lock_guard hold(ui_post_mutex);
      locked.set_value();
      release_.get_future().wait();
    });
    locked.get_future().wait();
  }
  ~mutex_holder() { release(); }
  // Returns early once joined, so an explicit release followed by the destructor is harmless.
  void release() {
    if (!thread_.joinable()) return;
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> release_;
  std::thread thread_;
};

TEST_F(ui_bridge, a_deferred_rebuild_after_a_direct_one_applies_the_newest_flags) {
  {
    mutex_holder holder;
    // 0x00 enables neither button. That distinguishes the deferred rebuild's flags from the 0x1F
    // used later.
    on_control_flags(ui.view(), 0x00);
    EXPECT_TRUE(rebuild_pending) << "deferred, not dropped";
    ui.pump_for(50ms);
    EXPECT_FALSE(ui.shown("Search")) << "no rebuild while the mutex is held";
  }
  ASSERT_TRUE(ui.pump_until([&] { return !rebuild_pending && ui.shown("Search"); }))
      << "the deferred rebuild runs once the mutex is free";
  EXPECT_TRUE(panel_with(false, false)) << "with the deferred message's flags";

  // Deferred again; newer flags then take the direct path (or join the deferred rebuild if it holds
  // the mutex) before the deferred rebuild has run: it applies those newest flags.
  {
    mutex_holder holder;
    on_control_flags(ui.view(), 0x00);
  }
  // The sleep lets the deferred rebuild start, or even finish, before the direct message. The
  // assertions below accept either order and only require 0x1F to win.
  std::this_thread::sleep_for(100ms);
  on_control_flags(ui.view(), 0x1F);
  EXPECT_EQ(pending_control_flags, 0x1F) << "stored on the direct path too";
  ASSERT_TRUE(ui.pump_until([&] { return !rebuild_pending && ui.shown("Search"); }));
  ui.pump_for(20ms);
  EXPECT_TRUE(panel_with(true, true));
}

TEST_F(ui_bridge, status_screen_and_rebuild_remove_open_dialogs_without_running_their_actions) {
  // ran counts calls of the message box's action; it must stay 0, because removal is not an
  // answer.
  int ran = 0;
  auto open_box = [&] {
    kit::show_popup(ui.view(), message_box_ok(ui.v(), "Open box", icon_warning, [&] { ++ran; }));
    ASSERT_TRUE(ui.pump_until([&] { return ui.shown("Open box"); }));
  };
  open_box();
  on_control_flags(ui.view(), 0x1F);
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("Search"); }));
  EXPECT_FALSE(ui.shown("Open box"));
  // After the rebuild only two layers remain, so the box was removed rather than hidden under the
  // panel.
  EXPECT_EQ(ui.v().layers().size(), 2u);

  open_box();
  post_status_overlay(ui.view(), "Connecting to server...");
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("Connecting to server..."); }));
  EXPECT_FALSE(ui.shown("Open box"));
  EXPECT_EQ(ran, 0);
}

TEST_F(ui_bridge, busy_state_starts_once_and_stops) {
  on_control_flags(ui.view(), 0x1F);
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("Search"); }));

  // Stopping the bar while it is already stopped is tried first, to show it starts nothing.
  post_busy_state(ui.view(), false);
  ui.pump_for(5ms);
  EXPECT_FALSE(busy_bar->is_animating()) << "stop while stopped changes nothing";

  post_busy_state(ui.view(), true);
  post_busy_state(ui.view(), true);
  ui.pump_for(5ms);
  ASSERT_TRUE(busy_bar->is_animating());
  EXPECT_DOUBLE_EQ(busy_bar->animation_period().count(), 0.05);
  // At a 0.05 s period, 200 ms gives about 4 steps; 3 to 5 allows for timer jitter. A second
  // running animation would give about 8.
  const long before = busy_bar->steps();
  ui.pump_for(200ms);
  const long steps = busy_bar->steps() - before;
  EXPECT_GE(steps, 3);
  EXPECT_LE(steps, 5) << "a second start must not double the pace";

  post_busy_state(ui.view(), false);
  ui.pump_for(5ms);
  EXPECT_FALSE(busy_bar->is_animating());
}

}  // namespace
