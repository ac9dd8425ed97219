// Protects the server notices: the code picks its text, codes from 8 on show nothing, one box at a
// time with later notices dropped, "OK" and every control-flags message freeing the next one, and a
// notice standing above a blocking alert.
#include "panel/dialogs/server_notices.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "connection/server_dispatch.h"
#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/app_globals.h"
#include "panel/inverters/inverter_lists.h"
#include "panel/ui_bridge.h"
#include "protocol/scrambled_strings.h"
#include "support/panel_fixture.h"

namespace {

using namespace std::chrono_literals;

class server_notices : public ::testing::Test {
 protected:
  // server_msg_shown and rebuild_pending are globals, so each test resets them; TearDown clears
  // the flag again so a notice left open cannot block the next test.
  void SetUp() override {
    create_serial_input();
    server_msg_shown = false;
    rebuild_pending = false;
    ui.v().content({window_background});
  }
  void TearDown() override { server_msg_shown = false; }

  // The notice message as the server sends it: 16-bit big-endian code, an unused byte, the extra byte.
  void notice(std::uint16_t code, std::uint8_t unused = 0, std::uint8_t extra = 0) {
    const std::uint8_t payload[4] = {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code), unused, extra};
    dispatch_program_message(msg_server_text, payload, 4, ui.view());
  }
  std::size_t boxes() const { return ui.dialogs().size(); }
  void settle() { ui.pump_for(20ms); }
  void press_ok() {
    auto* ok = ui.find("OK");
    ASSERT_NE(ok, nullptr);
    kit::headless::click(ui.v(), *ok);
    settle();
  }

  test_support::panel_view ui;
};

TEST_F(server_notices, the_code_picks_the_text_whatever_the_other_bytes) {
  struct code_case {
    std::uint16_t code;
    std::uint8_t unused, extra;
  };
  // Codes 0 and 7 are the ends of the range that has a text. Code 3 with both other bytes set
  // shows that those bytes do not change the text.
  for (const auto& c : {code_case{0, 0, 0}, code_case{7, 0, 0}, code_case{3, 0xFF, 0xAA}}) {
    notice(c.code, c.unused, c.extra);
    settle();
    ASSERT_EQ(boxes(), 1u) << c.code;
    EXPECT_TRUE(ui.shown(server_texts[c.code])) << c.code;
    auto* icon = kit::headless::find_by_kind<kit::basic_icon>(ui.v());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->code_point(), 0xE849u);
    EXPECT_EQ(ui.dialogs().front()->ok_button().body_color(), kit::get_theme().indicator_color);
    if (c.code == 0) {
      EXPECT_FALSE(kit::headless::save_screen(ui.v(), "server_notice").empty());
    }
    press_ok();
    EXPECT_EQ(boxes(), 0u);
    EXPECT_FALSE(server_msg_shown) << "OK frees the next notice";
  }
}

TEST_F(server_notices, codes_from_8_show_nothing_and_leave_the_flag) {
  // 8 is the first code with no text, and 0xFFFF is the top of the 16-bit range.
  for (const std::uint16_t code : {8, 0x00FF, 0xFFFE, 0xFFFF}) {
    notice(code);
    settle();
    EXPECT_EQ(boxes(), 0u) << code;
    EXPECT_FALSE(server_msg_shown) << code;
  }
}

// A second notice arriving while one is shown is discarded, not queued, so pressing OK leaves
// nothing.
TEST_F(server_notices, a_second_notice_while_one_is_shown_is_dropped_for_good) {
  notice(1);
  notice(2);
  settle();
  ASSERT_EQ(boxes(), 1u);
  EXPECT_TRUE(ui.shown(server_texts[1]));
  press_ok();
  settle();
  EXPECT_EQ(boxes(), 0u) << "the dropped notice does not come back";
}

TEST_F(server_notices, control_flags_remove_the_box_and_free_the_next_notice) {
  notice(1);
  settle();
  ASSERT_EQ(boxes(), 1u);
  // A control-flags message rebuilds the controls. Waiting for their "Search" text shows the
  // rebuild ran, and the box it removed no longer blocks notice 2.
  on_control_flags(ui.view(), 0x1F);
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("Search"); }));
  EXPECT_EQ(boxes(), 0u);
  notice(2);
  settle();
  ASSERT_EQ(boxes(), 1u);
  EXPECT_TRUE(ui.shown(server_texts[2]));
}

TEST_F(server_notices, a_notice_stands_above_a_blocking_alert) {
  // alert_from_worker blocks its caller until the alert is dismissed, so it runs on another thread
  // while this one pumps the UI.
  auto alert = std::async(std::launch::async, [&] { alert_from_worker(ui.view(), "Blocking alert"); });
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("Blocking alert"); }));
  notice(4);
  ASSERT_TRUE(ui.pump_until([&] { return boxes() == 2; }));
  EXPECT_NE(kit::headless::find_by_text(ui.v(), server_texts[4]), nullptr);
  EXPECT_TRUE(kit::headless::is_shown(ui.v(), *ui.find(server_texts[4])));
  // The top layer holds the notice.
  auto* top = ui.dialogs().front();
  // The front dialog holds the notice's text, so the notice lies above the alert.
  EXPECT_NE(kit::find_element<kit::basic_static_text_box>(*top), nullptr);
  EXPECT_EQ(kit::find_element<kit::basic_static_text_box>(*top)->get_text(), server_texts[4]);
  press_ok();  // the notice's OK, on top
  EXPECT_TRUE(ui.shown("Blocking alert"));
  EXPECT_FALSE(server_msg_shown);
  // The second OK closes the alert, which lets the worker's call return and the future become
  // ready.
  press_ok();
  ASSERT_TRUE(ui.pump_until([&] { return alert.wait_for(0s) == std::future_status::ready; }));
}

}  // namespace
