// Protects buttons and menus: drop-down menus (position, filled at every opening, closed by an item
// or a press outside, modal while open, the keys it takes, scrolling when taller than the view), the
// selection menu (a label too wide for its room drawn cut with an ellipsis, on the button and in its
// menu, which is never wider than the view), and pointer hover, which follows the item under the
// resting pointer when the wheel moves an open menu.
#include <gtest/gtest.h>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "support/drawn_texts.h"
#include "support/rendered_view.h"

using namespace std::chrono_literals;

namespace {

// Each test gets its own headless session. `v` is bound to the view that session owns, and `s` is
// declared first so it exists before the reference is bound.
struct button_fixture : ::testing::Test {
  kit::headless::session s;
  kit::view& v = *s.view;
  // Replaces the view's whole content with `e` over a dark box, then runs the posted work so
  // layout has finished before any test reads bounds.
  void show(kit::element_ptr e) {
    v.content(std::move(e), kit::box(kit::rgb(0.14f, 0.14f, 0.15f)));
    kit::headless::run_posted();
  }
};

// With `menu_position::bottom_right` the menu hangs under the button: its first item shares the
// button's left edge, and its top meets the button's bottom.
TEST_F(button_fixture, button_menu_is_filled_at_every_opening_and_opens_below_to_the_right) {
  auto menu_button = kit::button_menu(kit::icons::drop_down, kit::menu_position::bottom_right);
  int openings = 0;
  std::string chosen;
  // The callback runs at every opening and builds a new item list each time. Counting openings
  // shows the menu is refilled, not kept from the first fill.
  menu_button->on_open_menu = [&](kit::basic_button_menu& self) {
    ++openings;
    std::vector<kit::element_ptr> items;
    for (auto name : {"A12345678-155", "123456789012"}) {
      auto item = kit::menu_item(name);
      // `chosen` is captured by reference and the literal's pointer by value, so a click writes
      // the item's text into the test's variable.
      item->on_click = [&chosen, name] { chosen = name; };
      items.push_back(item);
    }
    self.menu(kit::layer(kit::vtile(items), kit::panel()));
  };
  // The 50 left and 40 top margins move the button off the view's corner, so the edge checks
  // compare against nonzero coordinates.
  show(kit::margin({50, 40, 0, 0}, kit::align_left(kit::align_top(menu_button))));
  kit::headless::click(v, *menu_button);
  // A click's effects show only once posted work has run, so each click here is followed by
  // `run_posted` before anything is checked.
  kit::headless::run_posted();
  EXPECT_EQ(openings, 1);
  EXPECT_TRUE(menu_button->is_menu_open());
  auto* item = kit::headless::find_by_text(v, "123456789012");
  auto* first = kit::headless::find_by_text(v, "A12345678-155");
  ASSERT_TRUE(item && first);
  EXPECT_FLOAT_EQ(first->bounds().left, menu_button->bounds().left);
  EXPECT_FLOAT_EQ(first->bounds().top, menu_button->bounds().bottom);
  EXPECT_GT(item->bounds().top, first->bounds().top) << "items stack in order";
  kit::headless::save_screen(v, "kit_menu_open");

  // Clicking an item runs its `on_click` and closes the menu.
  kit::headless::click(v, *item);
  kit::headless::run_posted();
  EXPECT_EQ(chosen, "123456789012");
  EXPECT_FALSE(menu_button->is_menu_open());

  // The second opening proves the callback ran again.
  kit::headless::click(v, *menu_button);
  kit::headless::run_posted();
  EXPECT_EQ(openings, 2);
  // The point lies far from the menu, which sits near the top left, so it hits no item, and
  // `chosen` keeps the earlier pick.
  kit::headless::click_at(v, {600, 450});  // outside: closes, chooses nothing
  kit::headless::run_posted();
  EXPECT_FALSE(menu_button->is_menu_open());
  EXPECT_EQ(chosen, "123456789012");
}

// There is no `run_posted` between the two clicks, so the open menu already blocks the controls
// under it right after the opening click.
TEST_F(button_fixture, an_open_menu_keeps_clicks_from_the_controls_under_it) {
  auto menu_button = kit::button_menu("Menu");
  menu_button->menu(kit::layer(kit::vtile(kit::menu_item("x")), kit::panel()));
  int under = 0;
  auto other = kit::button("Other");
  other->on_click = [&](bool) { ++under; };
  show(kit::align_top(kit::htile(menu_button, other)));
  kit::headless::click(v, *menu_button);
  kit::headless::click(v, *other);
  EXPECT_EQ(under, 0);
}

// `press` returns whether the view took the key. An unused key goes back to the host, yet its text
// still does not reach the box under the menu.
TEST_F(button_fixture, an_open_menu_takes_escape_and_passes_other_keys_without_reaching_the_box_under_it) {
  auto menu_button = kit::button_menu("Menu");
  menu_button->menu(kit::layer(kit::vtile(kit::menu_item("x")), kit::panel()));
  auto box = kit::input_box();
  show(kit::align_top(kit::htile(box, menu_button)));
  // This click focuses the box first, so any typing would land in it if the open menu did not
  // block it.
  kit::headless::click(v, *box);
  kit::headless::click(v, *menu_button);
  kit::headless::run_posted();
  ASSERT_TRUE(menu_button->is_menu_open());
  EXPECT_FALSE(kit::headless::press(v, kit::key_code::a)) << "a key the menu does not use goes on to the host";
  kit::headless::type(v, "ab");
  EXPECT_EQ(box->get_text(), "") << "the box is under the modal menu";
  // Escape is taken, and the menu closes once posted work runs. The box focused before the menu
  // opened then gets the typed text again.
  EXPECT_TRUE(kit::headless::press(v, kit::key_code::escape));
  kit::headless::run_posted();
  EXPECT_FALSE(menu_button->is_menu_open());
  kit::headless::type(v, "ab");
  EXPECT_EQ(box->get_text(), "ab");
}

// Sixty items are more than the view holds. `SetUp` opens the menu, so every test starts with it
// open.
struct long_menu : button_fixture {
  std::shared_ptr<kit::basic_button_menu> menu_button = kit::button_menu("Menu");
  std::string chosen;
  static constexpr int count = 60;

  // `on_open_menu` must be set before the click, or the first opening would have no items.
  void SetUp() override {
    menu_button->on_open_menu = [this](kit::basic_button_menu& self) {
      std::vector<kit::element_ptr> items;
      for (int i = 0; i < count; ++i) {
        auto name = "item " + std::to_string(i);
        auto item = kit::menu_item(name);
        // Captures `this`, so a click stores the item's name in the fixture's `chosen`.
        item->on_click = [this, name] { chosen = name; };
        items.push_back(item);
      }
      self.menu(kit::layer(kit::vtile(items), kit::panel()));
    };
    show(kit::margin({50, 40, 0, 0}, kit::align_left(kit::align_top(menu_button))));
    kit::headless::click(v, *menu_button);
    kit::headless::run_posted();
  }
  // Looks an item up by its text `"item i"`. `in_sight` dereferences the result unchecked, so it
  // is only called for items in the open menu.
  kit::element* item(int i) { return kit::headless::find_by_text(v, "item " + std::to_string(i)); }
  // An item lies wholly inside the view.
  bool in_sight(int i) {
    // Only the vertical extent is checked against the view's height.
    auto b = item(i)->bounds();
    return b.top >= 0 && b.bottom <= v.size().y;
  }
};

TEST_F(long_menu, a_menu_taller_than_the_view_is_cut_to_it_and_the_wheel_scrolls_it) {
  ASSERT_TRUE(menu_button->is_menu_open());
  // The open menu is expected to be wrapped in a vertical scroller that is cut to fit the view.
  auto* scroller = kit::headless::find_by_kind<kit::basic_vscroller>(v);
  ASSERT_NE(scroller, nullptr);
  EXPECT_GE(scroller->bounds().top, 0);
  EXPECT_LE(scroller->bounds().bottom, v.size().y);
  EXPECT_TRUE(in_sight(0));
  EXPECT_FALSE(in_sight(count - 1));
  // Wheels one step at a time until the last item is visible. The 200-step cap ends the loop if
  // the wheel never moves, and the assert below then fails instead of the test hanging.
  for (int i = 0; i < 200 && !in_sight(count - 1); ++i) {
    // The wheel event is sent at the scroller's centre so it reaches the scroller; here a step of
    // 1 moves toward later items.
    kit::headless::wheel(v, scroller->bounds().center(), 1);
    kit::headless::run_posted();
  }
  ASSERT_TRUE(in_sight(count - 1));
  EXPECT_TRUE(menu_button->is_menu_open()) << "scrolling does not close the menu";
  kit::headless::click(v, *item(count - 1));
  kit::headless::run_posted();
  EXPECT_EQ(chosen, "item " + std::to_string(count - 1));
  EXPECT_FALSE(menu_button->is_menu_open());
}

TEST_F(long_menu, the_keys_move_through_the_menu_keep_the_item_in_sight_and_enter_chooses_it) {
  // Press `key` `presses` times, then expect item `highlighted` to be lit. A value of -1 accepts
  // any index above 5.
  struct key_case {
    kit::key_code key;
    int presses;
    int highlighted;
  };
  // The cases share one open menu and each starts where the last ended: one Down lights 0, 40 more
  // light 40, End lights 59, three Ups light 56 (`count - 4`), Home lights 0, Page Down goes past
  // 5, and Page Up returns to 0.
  for (auto c : std::vector<key_case>{{kit::key_code::down, 1, 0},
                                      {kit::key_code::down, 40, 40},
                                      {kit::key_code::end, 1, count - 1},
                                      {kit::key_code::up, 3, count - 4},
                                      {kit::key_code::home, 1, 0},
                                      {kit::key_code::page_down, 1, -1},  // somewhere further down
                                      {kit::key_code::page_up, 1, 0}}) {
    // Every one of these presses must be taken by the menu.
    for (int i = 0; i < c.presses; ++i) EXPECT_TRUE(kit::headless::press(v, c.key));
    kit::headless::run_posted();
    int lit = -1;
    // Scans all items, and the last lit one wins; the cases expect exactly one.
    for (int i = 0; i < count; ++i)
      if (auto* it = dynamic_cast<kit::basic_menu_item*>(item(i)); it && it->is_highlighted()) lit = i;
    if (c.highlighted >= 0) EXPECT_EQ(lit, c.highlighted);
    else EXPECT_GT(lit, 5);
    // This assert stops the case before `in_sight` would be called with -1.
    ASSERT_GE(lit, 0);
    // The lit item must have been scrolled into view, for example items 40 and 59, which lie below
    // the first screenful.
    EXPECT_TRUE(in_sight(lit)) << "item " << lit;
  }
  // End lights the last item and Enter chooses it, which also closes the menu.
  kit::headless::press(v, kit::key_code::end);
  kit::headless::press(v, kit::key_code::enter);
  kit::headless::run_posted();
  EXPECT_EQ(chosen, "item " + std::to_string(count - 1));
  EXPECT_FALSE(menu_button->is_menu_open());
}

// Moving the pointer onto the disabled button takes the hover from `on`, and `off` does not gain
// it.
TEST_F(button_fixture, the_pointer_lights_up_the_enabled_button_under_it) {
  auto on = kit::button("On"), off = kit::button("Off");
  off->enable(false);
  show(kit::align_left(kit::align_top(kit::htile(on, off))));
  kit::headless::hover(v, on->bounds().center());
  EXPECT_TRUE(on->is_hovered());
  kit::headless::hover(v, off->bounds().center());
  EXPECT_FALSE(on->is_hovered());
  EXPECT_FALSE(off->is_hovered()) << "a disabled button does not react to the pointer";
}

TEST_F(button_fixture, after_wheel_steps_the_item_under_the_resting_pointer_is_lit_and_a_click_picks_it) {
  std::vector<std::string> choices;
  // Eighty choices make the selection menu's list taller than the view, so the wheel can move it.
  for (int i = 0; i < 80; ++i) choices.push_back("choice " + std::to_string(i));
  auto menu = kit::selection_menu([](std::string_view) {}, choices);
  show(kit::align_left(kit::align_top(menu)));
  kit::headless::click(v, *menu);
  kit::headless::run_posted();
  ASSERT_TRUE(menu->is_menu_open());
  // Returns null if the text is not found or the element is not a menu item.
  auto item = [&](int i) { return dynamic_cast<kit::basic_menu_item*>(kit::headless::find_by_text(v, choices[i])); };
  // The pointer stays at item 10's centre for the rest of the test; only the wheel moves the items
  // under it.
  const kit::point pointer = item(10)->bounds().center();
  kit::headless::hover(v, pointer);
  // Hovering before the wheel moves shows that the hover then follows the content instead of
  // staying on item 10.
  ASSERT_TRUE(item(10)->is_hovered());
  for (int step = 0; step < 4; ++step) {
    kit::headless::wheel(v, pointer, 1);
    kit::headless::run_posted();
  }
  std::vector<int> under, lit;
  // Collects every item that contains the pointer and every hovered item. Exactly one item must be
  // under the pointer, and it alone must be lit.
  for (int i = 0; i < 80; ++i) {
    if (item(i)->bounds().includes(pointer)) under.push_back(i);
    if (item(i)->is_hovered()) lit.push_back(i);
  }
  ASSERT_EQ(under.size(), 1u);
  EXPECT_GT(under.front(), 10) << "the wheel moved the menu";
  EXPECT_EQ(lit, under) << "only the item under the pointer is lit";
  // A click at the same point picks the item now under it, so `selected()` equals that item's
  // index.
  kit::headless::click_at(v, pointer);
  kit::headless::run_posted();
  EXPECT_EQ(menu->selected(), static_cast<std::size_t>(under.front())) << "the click picks the lit item";
}

TEST_F(button_fixture, selection_menu_shows_the_first_item_and_then_the_chosen_one) {
  std::vector<std::string> picked;
  // The choices repeat `"Low"`. The button starts with the first choice, index 0.
  auto menu = kit::selection_menu([&](std::string_view t) { picked.emplace_back(t); }, {"Low", "High", "Low"});
  show(kit::align_left(kit::align_top(menu)));
  EXPECT_EQ(menu->get_text(), "Low");
  kit::headless::click(v, *menu);
  kit::headless::run_posted();
  auto high = kit::headless::find_all_by_text(v, "High");
  // Exactly one `"High"` is found, the menu item, because the button still reads `"Low"`.
  ASSERT_EQ(high.size(), 1u);
  kit::headless::click(v, *high.front());
  kit::headless::run_posted();
  EXPECT_EQ(menu->get_text(), "High");
  // The pick sets index 1 and calls the callback once, with `"High"`.
  EXPECT_EQ(menu->selected(), 1u);
  EXPECT_EQ(picked, (std::vector<std::string>{"High"}));
}

TEST_F(button_fixture, a_label_too_wide_for_its_room_is_drawn_cut_on_the_button_and_in_the_menu) {
  const std::string wide(100, 'W');
  std::vector<std::string> picked;
  auto menu = kit::selection_menu([&](std::string_view t) { picked.emplace_back(t); }, {wide, "Short"});
  // A button fixed narrower than its label, which is far wider than the view.
  show(kit::margin(20, kit::align_top(kit::hsize(600, menu))));
  // The label's natural width exceeds the 640-wide view, so only the `hsize(600)` keeps the button
  // narrower than its label.
  ASSERT_GT(menu->limits({v, v.measure_canvas()}).min.x, 640) << "the label asks for more than the view";
  ASSERT_EQ(v.size(), (kit::extent{640, 480}));
  EXPECT_FLOAT_EQ(menu->bounds().width(), 600);
  {
    // The braces end this recorder before the menu opens, so the later count comes from a fresh
    // recorder and a fresh render.
    test_support::drawn_texts drawn;
    test_support::render(v);
    const auto cut = drawn.cut("WWW");
    ASSERT_EQ(cut.size(), 1u) << "the button draws the label cut";
    const kit::font f = kit::find_font(kit::get_theme().button_font);
    // The cut text must fit in 600 - 22 - 20 = 558, with 0.01 allowed for float rounding.
    EXPECT_LE(kit::measure_text(f, cut.front()), 600 - 22 - 20 + 0.01f) << "inside the room beside the mark";
  }
  // Cutting happens only in drawing; `get_text` still returns all 100 characters.
  EXPECT_EQ(menu->get_text(), wide) << "the button keeps the whole label";

  kit::headless::click(v, *menu);
  kit::headless::run_posted();
  ASSERT_TRUE(menu->is_menu_open());
  // Both items must lie between 0 and 640 horizontally, within 0.01, although the wide label alone
  // asks for more.
  auto items = kit::headless::find_all_by_kind<kit::basic_menu_item>(v);
  ASSERT_EQ(items.size(), 2u);
  for (auto* item : items) {
    EXPECT_GE(item->bounds().left, -0.01f);
    EXPECT_LE(item->bounds().right, 640.01f) << "the menu is no wider than the view";
  }
  {
    test_support::drawn_texts drawn;
    test_support::render(v);
    // Two cut strings are expected: one on the button, which still shows the wide label, and one
    // on its menu item.
    EXPECT_EQ(drawn.cut("WWW").size(), 2u) << "the item and the button draw the label cut";
    kit::headless::save_screen(v, "kit_menu_long_label");
  }
  auto* short_item = kit::headless::find_by_text(v, "Short");
  ASSERT_NE(short_item, nullptr);
  // Picking `"Short"` first changes the button's label, so the later pick of the wide label is a
  // real change that is recorded in `picked`.
  kit::headless::click(v, *short_item);
  kit::headless::run_posted();
  kit::headless::click(v, *menu);
  kit::headless::run_posted();
  // The item holds the whole label, so it is found by it.
  auto* wide_item = dynamic_cast<kit::basic_menu_item*>(kit::headless::find_by_text(v, wide));
  ASSERT_NE(wide_item, nullptr);
  kit::headless::click(v, *wide_item);
  kit::headless::run_posted();
  // `picked` holds both choices in order, and the second is the whole 100-character label, not its
  // cut form.
  EXPECT_EQ(picked, (std::vector<std::string>{"Short", wide})) << "the cut item chooses the whole label";
  EXPECT_EQ(menu->get_text(), wide);
}

}  // namespace
