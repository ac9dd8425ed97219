// Protects the one-line input box: caret placement and movement (a stray byte is one character),
// typing, deleting, selection with Shift and the mouse, copy/cut/paste through the clipboard, the
// text and Enter handlers (and that setting the text from code does not call the text handler), and
// the disabled state.
#include <gtest/gtest.h>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"

namespace {

using kit::key_code;

// Each test gets a fresh session whose view holds only this box, 300 wide under a 20-point margin
// at the top of the view; texts and enters record the handlers' arguments in call order.
struct input_fixture : ::testing::Test {
  kit::headless::session s;
  kit::view& v = *s.view;
  std::shared_ptr<kit::basic_input_box> box = kit::input_box("placeholder");
  std::vector<std::string> texts;
  std::vector<std::string> enters;

  // The text handler is set before the first click, so every later user edit is recorded. Posted
  // work is run before the click, which aims at the box's bounds, and the click leaves the box
  // focused for each test.
  void SetUp() override {
    box->on_text = [this](std::string_view t) { texts.emplace_back(t); };
    v.content(kit::margin(20, kit::align_top(kit::hsize(300, box))), kit::box(kit::rgb(0, 0, 0)));
    kit::headless::run_posted();
    kit::headless::click(v, *box);
  }
  // mods takes flags such as kit::mod_shift or kit::mod_control, or 0 for none.
  void press(key_code k, int mods = 0) { kit::headless::press(v, k, mods); }
};

// Caret positions are byte offsets. After "hello" the caret is 5; after End and a two-byte
// character the text is 8 bytes, so one Left lands on 6, before the whole character rather than
// between its bytes.
TEST_F(input_fixture, click_focuses_and_typing_inserts_at_the_caret) {
  EXPECT_EQ(v.focused(), box.get());
  kit::headless::type(v, "hello");
  EXPECT_EQ(box->get_text(), "hello");
  EXPECT_EQ(box->caret(), 5u);
  press(key_code::home);
  kit::headless::type(v, ">");
  EXPECT_EQ(box->get_text(), ">hello");
  press(key_code::end);
  kit::headless::type(v, "\xC3\xA4");  // a two-byte character
  EXPECT_EQ(box->get_text(), ">hello\xC3\xA4");
  press(key_code::left);
  EXPECT_EQ(box->caret(), 6u) << "Left steps over the whole character";
}

// The text is 6 bytes: a, a two-byte character at 1..2, two stray bytes at 3 and 4, then b. End
// puts the caret at 6 and Left at 5. Backspace removes only the stray byte at 4, and Left from 4
// lands on 3.
TEST_F(input_fixture, keys_step_over_a_stray_byte_as_one_character_of_its_own) {
  box->set_text("a\xC3\xA9\x80\x80" "b");
  press(key_code::end);
  press(key_code::left);
  EXPECT_EQ(box->caret(), 5u);
  press(key_code::backspace);
  EXPECT_EQ(box->get_text(), "a\xC3\xA9\x80" "b");
  press(key_code::left);
  EXPECT_EQ(box->caret(), 3u) << "Left steps over the stray byte alone";
  // Del at 3 removes the remaining stray byte and keeps the two-byte character in front of it.
  press(key_code::del);
  EXPECT_EQ(box->get_text(), "a\xC3\xA9" "b");
}

// Typing two letters gives one call per letter. The five key actions give four calls, because the
// last Del changes nothing.
TEST_F(input_fixture, text_handler_runs_after_every_user_change_with_the_new_text) {
  kit::headless::type(v, "ab");
  press(key_code::backspace);
  press(key_code::home);
  press(key_code::del);
  press(key_code::del);  // nothing left to delete: no change, no call
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "ab", "a", ""}));
}

TEST_F(input_fixture, set_text_from_code_does_not_call_the_text_handler) {
  // Only user edits reach on_text, so texts stays empty although the fixture's handler is set.
  box->set_text("100");
  EXPECT_EQ(box->get_text(), "100");
  EXPECT_TRUE(texts.empty());
}

// Each case selects anchor..caret in before and then sets after. Positions past the new end clamp
// to its length (4,2 in a 3-byte text become 3,2). A position inside a multi-byte character moves
// to that character's start (2 becomes 1). With stray bytes, each byte is a character, so 2 stays
// 2.
TEST_F(input_fixture, set_text_keeps_caret_and_selection_clamped_to_the_new_text) {
  struct set_case {
    char const* before;
    std::size_t anchor, caret;
    char const* after;
    std::size_t new_anchor, new_caret;
  };
  for (auto c : std::vector<set_case>{{"50", 0, 0, "50", 0, 0},
                                      {"12345", 1, 3, "12345", 1, 3},
                                      {"12345", 4, 2, "123", 3, 2},
                                      {"12345", 5, 5, "12", 2, 2},
                                      {"ab", 2, 2, "x\xC3\xA4", 1, 1},  // inside a character: its start
                                      {"abc", 2, 2, "x\x80\x80", 2, 2},  // a stray byte is a character
                                      {"", 0, 0, "100", 0, 0}}) {
    box->set_text(c.before);
    // select takes the anchor first and the caret second. selection_start is compared with the
    // anchor, so a backwards selection keeps its direction: 4,2 becomes 3,2, not 2,3.
    box->select(c.anchor, c.caret);
    box->set_text(c.after);
    EXPECT_EQ(box->selection_start(), c.new_anchor) << c.before << " -> " << c.after;
    EXPECT_EQ(box->caret(), c.new_caret) << c.before << " -> " << c.after;
  }
}

// The handler rewrites the text from inside the change it reports. Trace: "50", then Home and Del
// give "0" with the caret at 0. Typing 4 gives "40" with the caret at 1, and the filter's set_text
// of the same digits must leave it there rather than at the end.
TEST_F(input_fixture, a_filter_writing_the_text_back_keeps_mid_text_edits_in_place) {
  box->on_text = [this](std::string_view t) {
    std::string digits;
    for (char ch : t)
      if (ch >= '0' && ch <= '9') digits += ch;
    box->set_text(digits);
  };
  kit::headless::type(v, "50");
  press(key_code::home);
  press(key_code::del);
  kit::headless::type(v, "4");
  EXPECT_EQ(box->get_text(), "40");
  EXPECT_EQ(box->caret(), 1u);
}

// Each typed character reaches the handler, which cuts the text to three bytes, so the fourth and
// fifth characters are dropped as they come.
TEST_F(input_fixture, a_text_handler_may_rewrite_the_text_it_is_given) {
  box->on_text = [this](std::string_view t) {
    std::string copy(t);
    if (copy.size() > 3) copy.resize(3);
    box->set_text(copy);
  };
  kit::headless::type(v, "10059");
  EXPECT_EQ(box->get_text(), "100");
}

// The handler returns true, and press is expected to report the key as handled.
TEST_F(input_fixture, enter_calls_the_enter_handler_with_the_text) {
  box->on_enter = [this](std::string_view t) {
    enters.emplace_back(t);
    return true;
  };
  kit::headless::type(v, "42");
  EXPECT_TRUE(kit::headless::press(v, key_code::enter));
  EXPECT_EQ(enters, (std::vector<std::string>{"42"}));
}

TEST_F(input_fixture, enter_without_a_handler_is_left_for_others) {
  EXPECT_FALSE(kit::headless::press(v, key_code::enter));
}

// Two Shift+Left presses from the end select "ef", and typing X replaces them, leaving 5 bytes.
// Shift+Home selects back to 0. Plain Right collapses the selection at 5. A one-character
// Shift+Left selection is then removed by Backspace.
TEST_F(input_fixture, shift_selection_is_replaced_by_typing_and_removed_by_delete) {
  kit::headless::type(v, "abcdef");
  press(key_code::left, kit::mod_shift);
  press(key_code::left, kit::mod_shift);
  EXPECT_EQ(box->selected_text(), "ef");
  kit::headless::type(v, "X");
  EXPECT_EQ(box->get_text(), "abcdX");
  press(key_code::home, kit::mod_shift);  // from the caret to the start
  EXPECT_EQ(box->selected_text(), "abcdX");
  press(key_code::right);  // collapses to the right end of the selection
  EXPECT_EQ(box->caret(), 5u);
  EXPECT_EQ(box->selected_text(), "");
  press(key_code::left, kit::mod_shift);
  press(key_code::backspace);
  EXPECT_EQ(box->get_text(), "abcd");
}

// Control+A selects all and Control+C copies it. Two Shift+Left presses from the end then select
// "al", which Control+X moves to the clipboard. texts is cleared so the paste shows as exactly one
// handler call carrying the whole new text.
TEST_F(input_fixture, copy_cut_and_paste_use_the_clipboard) {
  kit::headless::type(v, "serial");
  press(key_code::a, kit::mod_control);
  press(key_code::c, kit::mod_control);
  EXPECT_EQ(kit::headless::clipboard_text(), "serial");
  press(key_code::end);
  press(key_code::left, kit::mod_shift);
  press(key_code::left, kit::mod_shift);
  press(key_code::x, kit::mod_control);
  EXPECT_EQ(kit::headless::clipboard_text(), "al");
  EXPECT_EQ(box->get_text(), "seri");
  texts.clear();
  kit::headless::clipboard_text("A1\n2");
  press(key_code::v, kit::mod_control);
  EXPECT_EQ(box->get_text(), "seriA1 2") << "a line break pastes as a space";
  EXPECT_EQ(texts, (std::vector<std::string>{"seriA1 2"}));
}

// Clicks land two points inside each edge of the box. The right one gives caret 10, the end of the
// ten digits, so all of them fit in the box. A Shift-click extends the selection from the caret
// set by the click before it.
TEST_F(input_fixture, click_places_the_caret_and_drag_selects) {
  kit::headless::type(v, "0123456789");
  kit::rect b = box->bounds();
  float y = b.center().y;
  kit::headless::click_at(v, {b.left + 2, y});
  EXPECT_EQ(box->caret(), 0u);
  kit::headless::click_at(v, {b.right - 2, y});
  EXPECT_EQ(box->caret(), 10u);
  kit::headless::drag(v, {b.left + 2, y}, {b.right - 2, y});
  EXPECT_EQ(box->selected_text(), "0123456789");
  kit::headless::click_at(v, {b.left + 2, y});
  kit::headless::click_at(v, {b.right - 2, y}, kit::mod_shift);
  EXPECT_EQ(box->selected_text(), "0123456789");
}

// Focus is cleared before disabling, so only the click could give focus back. The box is then
// focused from code, and typed keys must still leave the text as it was.
TEST_F(input_fixture, disabled_box_ignores_clicks_keys_and_text) {
  box->set_text("keep");
  v.focus(nullptr);
  box->enable(false);
  v.refresh();
  kit::headless::click(v, *box);
  EXPECT_NE(v.focused(), box.get());
  v.focus(box.get());  // even when focused from code
  kit::headless::type(v, "x");
  press(key_code::backspace);
  EXPECT_EQ(box->get_text(), "keep");
  EXPECT_FALSE(kit::headless::is_enabled(v, *box));
}

// A tab and Escape are reported as not handled, and the text stays empty.
TEST_F(input_fixture, controls_and_escape_are_not_typed) {
  EXPECT_FALSE(kit::headless::type(v, "\t"));
  EXPECT_FALSE(kit::headless::press(v, key_code::escape));
  EXPECT_EQ(box->get_text(), "");
}

// 200 bytes are far wider than the 300-wide box. save_screen must return non-empty PNG bytes.
// After Home, typing must still put A at byte 0 with the caret at 1.
TEST_F(input_fixture, long_text_keeps_the_caret_inside_the_box) {
  std::string longer(200, 'w');
  kit::headless::type(v, longer);
  auto png = kit::headless::save_screen(v, "kit_input_box_scrolled");
  EXPECT_FALSE(png.empty());
  press(key_code::home);
  kit::headless::type(v, "A");
  EXPECT_EQ(box->caret(), 1u);
  EXPECT_EQ(box->get_text().front(), 'A');
}

}  // namespace
