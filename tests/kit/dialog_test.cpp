// Protects the dialog templates and popups: the 10 ms delay, never twice, modality, Enter/Escape
// on key press only, button actions before the posted removal, content replacement removing
// dialogs without running their actions, and a dialog never larger than the view.
#include <gtest/gtest.h>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"

using namespace std::chrono_literals;

namespace {

// `SetUp` centres an `"Under"` button whose clicks count in `below`, so tests can show that a
// dialog blocks what is beneath it.
struct dialog_fixture : ::testing::Test {
  kit::headless::session s;
  kit::view& v = *s.view;
  // `ok` and `cancel` count the dialog actions; tests that loop reset them for each case.
  int ok = 0, cancel = 0, below = 0;

  void SetUp() override {
    auto under = kit::button("Under");
    under->on_click = [this](bool) { ++below; };
    v.content(kit::align_center_middle(under), kit::box(kit::rgb(0.14f, 0.14f, 0.15f)));
    kit::headless::run_posted();
  }
  // A fixed-size static text at the theme's message size, used as the dialog body.
  kit::element_ptr message() { return kit::fixed_size(kit::get_theme().message_textbox_size, kit::static_text_box("Hello")); }
  // Builds a one-button dialog whose OK increments `ok`.
  kit::dialog_ptr one() {
    return kit::dialog1(v, message(), [this] { ++ok; });
  }
  // Builds an OK/Cancel dialog that counts into `ok` and `cancel`.
  kit::dialog_ptr two() {
    return kit::dialog2(v, message(), [this] { ++ok; }, [this] { ++cancel; });
  }
  // Waits out the 10 ms delay after which a popup is added, so once `show` returns the dialog is a
  // layer of the view.
  void show(kit::element_ptr const& d) {
    kit::show_popup(v, d);
    kit::headless::advance(10ms);
  }
};

// At 9 ms the dialog is not yet a layer. One more millisecond reaches 10 ms, and it is added as
// the last layer, the top one.
TEST_F(dialog_fixture, popup_appears_after_ten_milliseconds_on_top) {
  auto d = one();
  kit::show_popup(v, d);
  kit::headless::advance(9ms);
  EXPECT_FALSE(v.has_layer(*d));
  kit::headless::advance(1ms);
  ASSERT_TRUE(v.has_layer(*d));
  EXPECT_EQ(v.layers().back(), d);
}

// Two calls come before the delay runs out and one after the dialog is shown, yet the layer list
// holds it once.
TEST_F(dialog_fixture, popup_shown_twice_is_added_once) {
  auto d = one();
  kit::show_popup(v, d);
  kit::show_popup(v, d);
  kit::headless::advance(20ms);
  kit::show_popup(v, d);
  kit::headless::advance(20ms);
  EXPECT_EQ(std::count(v.layers().begin(), v.layers().end(), d), 1);
}

TEST_F(dialog_fixture, popup_from_another_thread_lands_on_the_ui_thread) {
  auto d = one();
  // `join` makes sure the call has returned before the check; the dialog is still added only when
  // the UI thread's timers run under `advance`.
  std::thread([&] { kit::show_popup(s.view, d); }).join();
  EXPECT_FALSE(v.has_layer(*d));
  kit::headless::advance(10ms);
  EXPECT_TRUE(v.has_layer(*d));
}

TEST_F(dialog_fixture, ok_runs_its_action_then_the_removal_is_posted) {
  auto d = one();
  show(d);
  // `click` returns true and the OK action runs at once, inside the click.
  ASSERT_TRUE(kit::headless::click(v, *kit::headless::find_by_text(v, "OK")));
  EXPECT_EQ(ok, 1);
  EXPECT_TRUE(v.has_layer(*d)) << "removal is posted, not immediate";
  kit::headless::run_posted();
  EXPECT_FALSE(v.has_layer(*d));
}

// With the dialog up, a click on the button beneath it does not run that button's action.
TEST_F(dialog_fixture, dialog_is_modal) {
  show(one());
  auto* under = kit::headless::find_by_text(v, "Under");
  ASSERT_NE(under, nullptr);
  kit::headless::click(v, *under);
  EXPECT_EQ(below, 0);
}

// A one-button dialog has no Cancel action, so Escape there runs nothing and leaves the dialog in
// place. With two buttons, Escape runs Cancel and removes the dialog.
TEST_F(dialog_fixture, enter_presses_ok_and_escape_presses_cancel) {
  struct key_case {
    bool two_buttons;
    kit::key_code key;
    int ok, cancel;
    bool removed;
  };
  for (auto c : std::vector<key_case>{{false, kit::key_code::enter, 1, 0, true},
                                      {false, kit::key_code::escape, 0, 0, false},
                                      {true, kit::key_code::enter, 1, 0, true},
                                      {true, kit::key_code::escape, 0, 1, true}}) {
    ok = cancel = 0;
    auto d = c.two_buttons ? two() : one();
    show(d);
    kit::headless::press(v, c.key);
    kit::headless::run_posted();
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(cancel, c.cancel);
    EXPECT_EQ(!v.has_layer(*d), c.removed);
    // Removes any dialog left over, such as after the one-button Escape case, so each case's
    // dialog is alone on top.
    v.remove(d);
  }
}

// The field is focused before the dialog opens; afterwards the typed `"x"` and Enter both go to
// the dialog.
TEST_F(dialog_fixture, keys_reach_the_dialog_not_the_focused_field_under_it) {
  auto field = kit::input_box();
  int field_enters = 0;
  // The comma expression counts the call, then returns true.
  field->on_enter = [&](std::string_view) { return ++field_enters, true; };
  v.content(kit::align_top(field));
  kit::headless::run_posted();
  kit::headless::click(v, *field);
  ASSERT_EQ(v.focused(), field.get());
  auto d = one();
  show(d);
  kit::headless::type(v, "x");
  kit::headless::press(v, kit::key_code::enter);
  kit::headless::run_posted();
  EXPECT_EQ(field_enters, 0);
  EXPECT_EQ(field->get_text(), "");
  EXPECT_EQ(ok, 1);
}

// Only a key press acts: an Enter repeat and an Escape release run no action and leave the dialog
// shown.
TEST_F(dialog_fixture, key_repeat_and_release_do_not_press_buttons) {
  auto d = two();
  show(d);
  kit::headless::send_key(v, {kit::key_code::enter, kit::key_action::repeat, 0});
  kit::headless::send_key(v, {kit::key_code::escape, kit::key_action::release, 0});
  kit::headless::run_posted();
  EXPECT_EQ(ok + cancel, 0);
  EXPECT_TRUE(v.has_layer(*d));
}

TEST_F(dialog_fixture, cancel_stands_left_of_ok_twenty_apart_and_both_are_100_wide) {
  show(two());
  auto* okb = kit::headless::find_by_text(v, "OK");
  auto* cb = kit::headless::find_by_text(v, "Cancel");
  ASSERT_TRUE(okb && cb);
  EXPECT_FLOAT_EQ(okb->bounds().width(), 100);
  EXPECT_FLOAT_EQ(cb->bounds().width(), 100);
  // The gap from Cancel's right edge to OK's left edge is 20.
  EXPECT_FLOAT_EQ(okb->bounds().left - cb->bounds().right, 20);
  kit::headless::save_screen(v, "kit_dialog2");
}

// The text sits 32 in from the panel's left and top edges. The panel's centre, within half a
// pixel, is (320, 240), the middle of the 640 by 480 view.
TEST_F(dialog_fixture, dialog_is_centred_with_a_32_margin) {
  auto d = one();
  show(d);
  auto* text = kit::headless::find_by_kind<kit::basic_static_text_box>(v);
  auto* panel = kit::headless::find_by_kind<kit::panel_element>(v);
  ASSERT_TRUE(text && panel);
  EXPECT_FLOAT_EQ(text->bounds().left - panel->bounds().left, 32);
  EXPECT_FLOAT_EQ(text->bounds().top - panel->bounds().top, 32);
  EXPECT_FLOAT_EQ(panel->opacity(), 0.98f);
  auto c = panel->bounds().center();
  EXPECT_NEAR(c.x, 320, 0.5);
  EXPECT_NEAR(c.y, 240, 0.5);
}

TEST_F(dialog_fixture, a_dialog_larger_than_the_view_gives_up_margin_then_is_cut_and_keeps_its_buttons_whole) {
  const kit::rect view_rect{0, 0, 640, 480};
  // True when `r` lies within the view, allowing 0.01 for float rounding.
  const auto inside = [&](kit::rect const& r) {
    return r.left >= view_rect.left - 0.01f && r.top >= view_rect.top - 0.01f && r.right <= view_rect.right + 0.01f &&
           r.bottom <= view_rect.bottom + 0.01f;
  };
  struct size_case {
    const char* name;
    kit::extent content;
    kit::extent margin;  // the frame's margin left and right, above and below
  };
  // Worked sizes: 590 plus two 32 margins would be 654, over 640, so each side's margin drops to
  // 25 and 590 + 50 = 640. At 1400 the margin stops at 20 and the frame is cut to 640. A 900-high
  // content keeps 32 at the sides and drops to 20 above and below.
  const size_case cases[] = {
      {"a little wider: the margin gives way", {590, 120}, {25, 32}},
      {"far wider", {1400, 120}, {20, 32}},
      {"taller", {300, 900}, {32, 20}},
      {"both", {2000, 2000}, {20, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ok = cancel = 0;
    auto d = kit::dialog2(v, kit::fixed_size(c.content, kit::box(kit::rgb(0.3f, 0.3f, 0.3f))), [this] { ++ok; },
                          [this] { ++cancel; });
    show(d);
    auto* panel = kit::headless::find_by_kind<kit::panel_element>(v);
    auto* okb = kit::headless::find_by_text(v, "OK");
    auto* cb = kit::headless::find_by_text(v, "Cancel");
    ASSERT_TRUE(panel && okb && cb);
    EXPECT_TRUE(inside(panel->bounds())) << "the frame lies in the view";
    EXPECT_TRUE(inside(okb->bounds()) && inside(cb->bounds())) << "both buttons lie in the view";
    EXPECT_FLOAT_EQ(okb->bounds().width(), 100);
    // The button row keeps its place `margin.y` above the frame's bottom, so the buttons stay
    // whole even when the content is cut.
    EXPECT_FLOAT_EQ(okb->bounds().bottom, panel->bounds().bottom - c.margin.y) << "the row stays at the bottom of the frame";
    EXPECT_FLOAT_EQ(okb->bounds().right, panel->bounds().right - c.margin.x);
    // For example, min(640, 300 + 64) gives 364 for the taller case, and the wide cases come out
    // at 640.
    EXPECT_FLOAT_EQ(panel->bounds().width(), std::min(640.f, c.content.x + 2 * c.margin.x));
    ASSERT_TRUE(kit::headless::click(v, *okb));
    // One millisecond of `advance` also runs the posted removal, which the check below relies on.
    kit::headless::advance(1ms);
    EXPECT_EQ(ok, 1);
    EXPECT_FALSE(v.has_layer(*d));
  }
}

TEST_F(dialog_fixture, content_replacement_removes_dialogs_without_running_actions) {
  auto a = one(), b = two();
  show(a);
  show(b);
  // The view's content and its background box give two layers, and the two dialogs make four.
  ASSERT_EQ(v.layers().size(), 4u);  // two content layers, two dialogs
  // Replacing the content drops both dialogs and runs neither one's actions.
  v.content(kit::box(kit::rgb(0, 0, 0)));
  kit::headless::run_posted();
  EXPECT_EQ(v.layers().size(), 1u);
  EXPECT_EQ(ok + cancel, 0);
}

TEST_F(dialog_fixture, each_button_closes_only_its_own_dialog) {
  auto a = one(), b = one();
  show(a);
  show(b);
  // `b` was shown last, so it is on top; Enter closes it and leaves `a`.
  kit::headless::press(v, kit::key_code::enter);  // the top one
  kit::headless::run_posted();
  EXPECT_TRUE(v.has_layer(*a));
  EXPECT_FALSE(v.has_layer(*b));
}

// The input box gets focus when the dialog opens, so typing reaches it without a click.
TEST_F(dialog_fixture, a_dialog_with_an_input_box_opens_with_the_caret_in_it) {
  auto box = kit::input_box();
  auto d = kit::dialog2(v, kit::fixed_size({300, 120}, box), [this] { ++ok; }, [this] { ++cancel; });
  show(d);
  kit::headless::type(v, "12");
  EXPECT_EQ(box->get_text(), "12");
  kit::headless::press(v, kit::key_code::enter);  // the box has no Enter handler: the dialog's OK
  kit::headless::run_posted();
  EXPECT_EQ(ok, 1);
  EXPECT_FALSE(v.has_layer(*d));
}

TEST_F(dialog_fixture, a_dialog_runs_one_button_action_and_ignores_input_while_it_closes) {
  // Two presses before the posted removal runs: only the first runs its action.
  enum class act { enter, escape, click_ok, click_cancel };
  // Each case holds two inputs sent before posted work runs, and the counts each one should end
  // with.
  struct press_case {
    act first, second;
    int ok, cancel;
  };
  for (auto c : std::vector<press_case>{{act::enter, act::enter, 1, 0},
                                        {act::enter, act::escape, 1, 0},
                                        {act::escape, act::enter, 0, 1},
                                        {act::click_ok, act::click_ok, 1, 0},
                                        {act::click_ok, act::enter, 1, 0},
                                        {act::click_cancel, act::click_ok, 0, 1}}) {
    ok = cancel = 0;
    auto box = kit::input_box();
    auto d = kit::dialog2(v, kit::fixed_size({300, 120}, box), [this] { ++ok; }, [this] { ++cancel; });
    show(d);
    auto* okb = kit::headless::find_by_text(v, "OK");
    auto* cb = kit::headless::find_by_text(v, "Cancel");
    ASSERT_TRUE(okb && cb);
    // `okb` and `cb` stay valid across both actions because the dialog is removed only at
    // `run_posted`.
    auto run = [&](act a) {
      switch (a) {
        case act::enter: kit::headless::press(v, kit::key_code::enter); break;
        case act::escape: kit::headless::press(v, kit::key_code::escape); break;
        case act::click_ok: kit::headless::click(v, *okb); break;
        case act::click_cancel: kit::headless::click(v, *cb); break;
      }
    };
    run(c.first);
    ASSERT_TRUE(v.has_layer(*d)) << "the removal is still pending";
    run(c.second);
    // After the first action, typing no longer reaches the box, even before removal.
    kit::headless::type(v, "x");
    EXPECT_EQ(box->get_text(), "") << "typing into a closing dialog";
    kit::headless::run_posted();
    // The enum values, printed as integers, identify which case failed.
    EXPECT_EQ(ok, c.ok) << static_cast<int>(c.first) << " then " << static_cast<int>(c.second);
    EXPECT_EQ(cancel, c.cancel) << static_cast<int>(c.first) << " then " << static_cast<int>(c.second);
    EXPECT_FALSE(v.has_layer(*d));
  }
}

TEST_F(dialog_fixture, typing_reaches_the_focused_box_and_only_enter_and_escape_are_the_dialogs) {
  struct key_case {
    bool two_buttons;
    kit::key_code key;
    // Compared with `press`'s return value.
    bool taken;  // what the host is told: a key not taken goes on to its text path
  };
  // A one-button dialog does not take Escape, because it has no Cancel. Typing keys such as a,
  // space or digits are not taken, so they go on to the text path that fills the box.
  for (auto c : std::vector<key_case>{{false, kit::key_code::a, false},
                                      {false, kit::key_code::space, false},
                                      {false, kit::key_code::escape, false},
                                      {false, kit::key_code::enter, true},
                                      {true, kit::key_code::digit_0, false},
                                      {true, kit::key_code::escape, true},
                                      {true, kit::key_code::enter, true}}) {
    auto box = kit::input_box();
    auto d = c.two_buttons ? kit::dialog2(v, kit::fixed_size({300, 120}, box), [] {}, [] {})
                           : kit::dialog1(v, kit::fixed_size({300, 120}, box), [] {});
    show(d);
    // The typed text reaches the box focused inside the dialog before any key is pressed.
    kit::headless::type(v, "a5 B");
    EXPECT_EQ(box->get_text(), "a5 B") << c.two_buttons;
    EXPECT_EQ(kit::headless::press(v, c.key), c.taken) << static_cast<int>(c.key) << " " << c.two_buttons;
    // Replacing the content removes this case's dialog before the next case opens its own.
    v.content(kit::box(kit::rgb(0, 0, 0)));
    kit::headless::run_posted();
  }
}

}  // namespace
