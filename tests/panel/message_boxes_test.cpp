// Protects the message boxes: icon, text area, button texts, colours, order and widths of each form,
// Enter and Escape, the one-time release of a waiting thread, stacking, the failure screen, and a
// text too long for its area drawn cut with an ellipsis inside a box that stays inside the window.
#include "panel/message_boxes.h"

#include <gtest/gtest.h>

#include <memory>
#include <semaphore>
#include <string>
#include <thread>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/app_globals.h"
#include "panel/update_failed_box.h"
#include "support/drawn_texts.h"
#include "support/panel_fixture.h"
#include "support/rendered_view.h"

namespace {

using namespace std::chrono_literals;
using kit::headless::click;
using kit::headless::find_all_by_kind;
using kit::headless::find_by_kind;
using kit::headless::press;

// The body colour every OK button must have, in the kit's rgba form with channels as fractions of
// 255. It is compared with EXPECT_EQ, so it must match the box's colour exactly, not
// approximately.
constexpr kit::color indicator = kit::rgba(0, 127 / 255.0f, 1, 200 / 255.0f);
// The body colour of the Cancel button, compared exactly in the same way as indicator.
constexpr kit::color cancel_grey = kit::rgba(0, 0, 0, 50 / 255.0f);

// Each test gets a fresh panel_view, so boxes left open by one test never reach the next.
class message_boxes : public ::testing::Test {
 protected:
  // Shows a box and runs the UI thread until it is a layer of the view.
  void show(const kit::element_ptr& box) {
    // Showing a popup does not make it a layer at once: it becomes one only after the UI thread
    // runs. An ASSERT failure here ends only this helper, so the calling test goes on.
    kit::show_popup(ui.view(), box);
    ASSERT_TRUE(ui.pump_until([&] { return ui.v().has_layer(*box); }));
  }
  // dynamic_cast yields nullptr both when ui.find gives nullptr and when the element with that
  // text is not a basic_button.
  kit::basic_button* button(const char* text) {
    return dynamic_cast<kit::basic_button*>(ui.find(text));
  }

  test_support::panel_view ui;
};

// One form under test. open gets the view, the semaphore and the result cell; forms that do not
// wait for an answer ignore the last two.
struct form_case {
  const char* name;
  std::uint32_t icon;
  bool two_buttons;
  std::function<void(const view_handle&, std::binary_semaphore&, std::shared_ptr<int>)> open;
};

TEST_F(message_boxes, each_form_has_its_icon_text_area_and_buttons) {
  const form_case cases[] = {
      {"message_alert", icon_warning, false,
       [](const view_handle& v, auto&, auto) { make_alert(v, "Invalid serial number!"); }},
      {"message_blocking_alert", icon_warning, false,
       [](const view_handle& v, auto& s, auto) { make_alert_lock(v, "Invalid serial number!", s); }},
      {"message_confirmation", icon_question, true,
       [](const view_handle& v, auto& s, auto r) { make_alert_confirm_lock(v, "Invalid serial number!", s, r); }},
      {"message_update_failed", icon_error, false,
       [](const view_handle& v, auto&, auto) { show_update_failed(v); }},
  };
  for (const auto& c : cases) {
    // A new semaphore and result cell for each case. -1 is a value that no answer writes.
    std::binary_semaphore answered{0};
    auto result = std::make_shared<int>(-1);
    // Resetting the content to the background alone removes the previous case's box, which is
    // never answered. Without it, find_by_kind could return the previous case's icon or text area.
    ui.v().content({window_background});
    c.open(ui.view(), answered, result);
    // Waits until the box is registered, then lets the UI thread run a little longer before any
    // bounds are read.
    ASSERT_TRUE(ui.pump_until([&] { return !ui.dialogs().empty(); })) << c.name;
    ui.pump_for(1ms);

    auto* icon = find_by_kind<kit::basic_icon>(ui.v());
    ASSERT_NE(icon, nullptr) << c.name;
    EXPECT_EQ(icon->code_point(), c.icon) << c.name;
    EXPECT_FLOAT_EQ(icon->size(), 2.5f * kit::get_theme().icon_size) << c.name;
    auto* text = find_by_kind<kit::basic_static_text_box>(ui.v());
    ASSERT_NE(text, nullptr) << c.name;
    // The text area has a fixed size of 300 by 120. It sits 20 to the right of the icon and its
    // top is level with the icon's top.
    EXPECT_FLOAT_EQ(text->bounds().width(), 300) << c.name;
    EXPECT_FLOAT_EQ(text->bounds().height(), 120) << c.name;
    EXPECT_NEAR(text->bounds().left - icon->bounds().right, 20, 0.5) << c.name;
    EXPECT_FLOAT_EQ(icon->bounds().top, text->bounds().top) << c.name << ": icon aligned to the top";

    auto* ok = button("OK");
    ASSERT_NE(ok, nullptr) << c.name;
    EXPECT_EQ(ok->body_color(), indicator) << c.name;
    EXPECT_FLOAT_EQ(ok->bounds().width(), 100) << c.name;
    // The button row starts 20 below the text area, and its right edge is level with the area's
    // right edge.
    EXPECT_NEAR(ok->bounds().top - text->bounds().bottom, 20, 0.5) << c.name;
    EXPECT_NEAR(ok->bounds().right, text->bounds().right, 0.5) << c.name << ": row aligned right";
    auto* cancel = button("Cancel");
    EXPECT_EQ(cancel != nullptr, c.two_buttons) << c.name;
    if (cancel) {
      EXPECT_EQ(cancel->body_color(), cancel_grey);
      EXPECT_FLOAT_EQ(cancel->bounds().width(), 100);
      // With two buttons, Cancel ends 20 before OK begins, so the row reads Cancel then OK from
      // left to right.
      EXPECT_NEAR(ok->bounds().left - cancel->bounds().right, 20, 0.5) << "Cancel left of OK";
    }
    // Counting the buttons catches an extra button that the two lookups by text would miss.
    EXPECT_EQ(find_all_by_kind<kit::basic_button>(ui.v()).size(), c.two_buttons ? 2u : 1u) << c.name;
    EXPECT_FALSE(kit::headless::save_screen(ui.v(), c.name).empty());
  }
  // Leaves only the background after the last case, as at the start of each case.
  ui.v().content({window_background});
}

// In a one-button box, Escape must neither call the callback nor close the box. Enter calls the
// callback exactly once and removes the layer.
TEST_F(message_boxes, enter_presses_ok_and_escape_does_nothing_in_a_one_button_box) {
  int ok = 0;
  auto box = message_box_ok(ui.v(), "Notice", icon_warning, [&] { ++ok; });
  show(box);
  press(ui.v(), kit::key_code::escape);
  ui.pump_for(5ms);
  EXPECT_EQ(ok, 0);
  EXPECT_TRUE(ui.v().has_layer(*box));
  press(ui.v(), kit::key_code::enter);
  ui.pump_for(5ms);
  EXPECT_EQ(ok, 1);
  EXPECT_FALSE(ui.v().has_layer(*box));
}

TEST_F(message_boxes, confirmation_stores_the_answer_before_releasing_the_waiting_thread) {
  struct key_case {
    kit::key_code key;
    int answer;
  };
  // Escape must store 0 and Enter must store 1.
  for (const auto& c : {key_case{kit::key_code::escape, 0}, key_case{kit::key_code::enter, 1}}) {
    std::binary_semaphore answered{0};
    auto result = std::make_shared<int>(-1);
    int seen = -1;
    // The waiter reads the result as soon as it acquires the semaphore. If the box released the
    // semaphore before storing the answer, seen could still be -1.
    std::thread waiter([&] {
      answered.acquire();
      seen = *result;
    });
    make_alert_confirm_lock(ui.view(), "Would you like to update now?", answered, result);
    ASSERT_TRUE(ui.pump_until([&] { return !ui.dialogs().empty(); }));
    press(ui.v(), c.key);
    // Joining before the check makes sure the waiter has read the result.
    waiter.join();
    EXPECT_EQ(seen, c.answer);
    ui.pump_for(2ms);
    // The dialog leaves the list only after the UI thread runs the posted removal.
    EXPECT_TRUE(ui.dialogs().empty());
  }
}

TEST_F(message_boxes, a_blocking_box_releases_its_thread_once_however_often_it_is_pressed) {
  std::binary_semaphore answered{0};
  make_alert_lock(ui.view(), "Error connecting to the server!", answered);
  ASSERT_TRUE(ui.pump_until([&] { return !ui.dialogs().empty(); }));
  auto* dialog = ui.dialogs().front();
  // Two presses before the posted removal has run.
  dialog->press_ok();
  // The second press comes while the box is still listed, because removal has not run yet. Exactly
  // one try_acquire may succeed.
  dialog->press_ok();
  EXPECT_TRUE(answered.try_acquire());
  EXPECT_FALSE(answered.try_acquire());
  ui.pump_for(2ms);
  EXPECT_TRUE(ui.dialogs().empty());
}

TEST_F(message_boxes, alerts_stack_and_each_ok_closes_only_its_own_box) {
  make_alert(ui.view(), "First");
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("First"); }));
  make_alert(ui.view(), "Second");
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("Second"); }));
  ASSERT_EQ(ui.dialogs().size(), 2u);
  // dialogs() lists the newest box, Second, first, and that box is the top layer.
  EXPECT_EQ(ui.top_layer(), ui.dialogs().front());
  press(ui.v(), kit::key_code::enter);  // the top box takes the key
  ui.pump_for(2ms);
  EXPECT_FALSE(ui.shown("Second"));
  EXPECT_TRUE(ui.shown("First"));
}

TEST_F(message_boxes, make_alert_works_from_another_thread) {
  // The thread is joined before pumping, because the box appears only when the UI thread runs the
  // posted work.
  std::thread([&] { make_alert(ui.view(), "No updates available."); }).join();
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown("No updates available."); }));
}

TEST_F(message_boxes, a_long_text_wraps_and_the_box_keeps_its_size) {
  std::string text;
  // 30 repeats give 450 characters, more than one line of the 300-wide area.
  for (int i = 0; i < 30; ++i) text += "wrapping words ";
  show(message_box_ok(ui.v(), text, icon_warning, [] {}));
  ui.pump_for(1ms);
  auto* box = find_by_kind<kit::basic_static_text_box>(ui.v());
  ASSERT_NE(box, nullptr);
  EXPECT_GT(box->line_count(), 1u);
  EXPECT_FLOAT_EQ(box->bounds().width(), 300);
  EXPECT_FLOAT_EQ(box->bounds().height(), 120);
}

TEST_F(message_boxes, a_text_too_long_for_its_area_is_cut_with_an_ellipsis_inside_the_window) {
  std::string words;
  for (int i = 0; i < 60; ++i) words += "wrapping words ";
  // The words give 900 characters with spaces to break at. The 2000 'W's have no break point at
  // all.
  const std::string texts[] = {words, std::string(2000, 'W')};
  for (const auto& text : texts) {
    for (bool two : {false, true}) {
      // The trace shows the first 4 characters of the text, "wrap" or "WWWW", so each case can be
      // told apart.
      SCOPED_TRACE(std::string(two ? "two buttons, " : "one button, ") + text.substr(0, 4));
      int oks = 0;
      auto box = two ? message_box_ok_cancel(ui.v(), text, icon_question, [&] { ++oks; }, [] {})
                     : message_box_ok(ui.v(), text, icon_warning, [&] { ++oks; });
      show(box);
      // The long text must not enlarge the window beyond 640 by 480.
      ASSERT_EQ(ui.v().size(), (kit::extent{640, 480})) << "the window's own size";
      auto* area = find_by_kind<kit::basic_static_text_box>(ui.v());
      auto* ok = button("OK");
      ASSERT_TRUE(area && ok);
      EXPECT_EQ(area->bounds().size(), (kit::extent{300, 120}));
      EXPECT_TRUE(ui.in_view(*area) && ui.in_view(*ok));
      if (two) EXPECT_TRUE(button("Cancel") && ui.in_view(*button("Cancel")));
      {
        // The block limits what drawn records to this one render.
        test_support::drawn_texts drawn;
        test_support::render(ui.v());
        EXPECT_EQ(drawn.cut().size(), 1u) << "the last line drawn ends with the ellipsis";
      }
      // Only the drawing is cut: get_text still returns the whole text given.
      EXPECT_EQ(area->get_text(), text) << "the box keeps the whole text";
      EXPECT_FALSE(kit::headless::save_screen(ui.v(), "message_long_text").empty());
      // Clicking OK must close the box and call the callback exactly once.
      ASSERT_TRUE(click(ui.v(), *ok));
      ASSERT_TRUE(ui.pump_until([&] { return !ui.v().has_layer(*box); }));
      EXPECT_EQ(oks, 1);
    }
  }
}

TEST_F(message_boxes, update_failed_box_names_the_website_and_its_ok_stops_the_app) {
  // rfind with a start position of 0 checks that the text starts with this sentence.
  EXPECT_EQ(update_failed_text().rfind("Update failed!\n\nPlease try again, or download the update manually from ", 0), 0u);
  EXPECT_NE(update_failed_text().find(" if the issue persists!"), std::string::npos);
  // main_app is the application of the test session's view for this test.
  main_app = std::shared_ptr<kit::app>(std::shared_ptr<kit::app>{}, &ui.session_app());
  show_update_failed(ui.view());
  ASSERT_TRUE(ui.pump_until([&] { return ui.shown(update_failed_text()); }));
  // Exactly two layers: the background and the box, with no other element on the screen.
  EXPECT_EQ(ui.v().layers().size(), 2u) << "background and the box only";
  ASSERT_TRUE(main_app->running());
  press(ui.v(), kit::key_code::escape);
  // Escape leaves the app running; only Enter, which presses OK, stops it.
  EXPECT_TRUE(main_app->running());
  press(ui.v(), kit::key_code::enter);
  EXPECT_FALSE(main_app->running());
  // Clears the global so it does not point at this fixture's app after the test ends.
  main_app.reset();
}

}  // namespace
