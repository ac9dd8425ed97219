// Protects lists: only the rows that are shown are composed (one more to measure the first row, never
// one the list does not have), resizing, and the selection list's selection, handler and keyboard
// moves that bring the selected row into sight.
#include <gtest/gtest.h>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"

namespace {

// A row at least 100 wide and exactly 20 high that stores what select gives it, so a test can see
// whether the list marked it.
struct row_item : kit::element, kit::selectable {
  bool selected = false;
  kit::view_limits limits(kit::basic_context const&) const override { return {{100, 20}, {kit::full_extent, 20}}; }
  bool is_selected() const override { return selected; }
  void select(bool state) override { selected = state; }
};

// make_list records every call of the row maker in composed. It fails the test for any index at or
// past rows_now, which a test must raise before it grows the list.
struct list_fixture : ::testing::Test {
  kit::headless::session s{{400, 300}};
  kit::view& v = *s.view;
  std::vector<std::size_t> composed;
  std::size_t rows_now = 0;

  std::shared_ptr<kit::basic_list> make_list(std::size_t rows) {
    rows_now = rows;
    return kit::list(rows, [this](std::size_t i) -> kit::element_ptr {
      EXPECT_LT(i, rows_now) << "composed a row the list does not have";
      composed.push_back(i);
      return std::make_shared<row_item>();
    });
  }
};

TEST_F(list_fixture, a_long_list_composes_only_the_rows_it_shows) {
  auto l = make_list(10000);
  auto scroller = kit::vscroller(l);
  v.content(scroller);
  kit::headless::run_posted();
  // 300 points of 20-point rows: 15 rows, plus row 0 measured once.
  EXPECT_EQ(composed.size(), 16u);
  EXPECT_EQ(l->composed_rows().size(), 15u);
  EXPECT_FLOAT_EQ(scroller->content_height(), 200000);

  composed.clear();
  // Content height is rows times row height, 10000*20 = 200000. Scrolling to 100000 puts row
  // 100000/20 = 5000 at the top, and 15 rows are composed with no extra measuring call.
  scroller->set_position(100000);
  v.refresh();
  kit::headless::run_posted();
  EXPECT_EQ(composed.size(), 15u);
  EXPECT_EQ(composed.front(), 5000u);
  EXPECT_EQ(l->composed_rows().size(), 15u) << "rows out of sight are dropped";
}

// With zero rows there is no first row to measure, so the maker is never called and the minimum
// height is 0.
TEST_F(list_fixture, an_empty_list_never_composes) {
  auto l = make_list(0);
  v.content(kit::vscroller(l));
  kit::headless::run_posted();
  EXPECT_TRUE(composed.empty());
  EXPECT_FLOAT_EQ(l->limits({v, v.measure_canvas()}).min.y, 0);
}

TEST_F(list_fixture, every_row_takes_the_first_rows_height_measured_once) {
  auto l = make_list(50);
  v.content(kit::vscroller(l));
  kit::headless::run_posted();
  v.refresh();
  kit::headless::run_posted();
  // Across both passes row 0 is composed exactly twice, so the refresh does not measure it again.
  // Row 3's bounds follow from the measured 20: 3*20 = 60 to 80, over the full 400 width.
  EXPECT_EQ(std::count(composed.begin(), composed.end(), 0u), 2) << "once to measure, once to show";
  EXPECT_FLOAT_EQ(l->row_height(), 20);
  EXPECT_EQ(l->row_bounds(3), (kit::rect{0, 60, 400, 80}));
}

TEST_F(list_fixture, selection_list_selects_the_clicked_row_and_reports_it) {
  auto l = make_list(5);
  auto sel = kit::selection_list(l);
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  sel->on_select = [&](std::size_t a, std::size_t b) { calls.emplace_back(a, b); };
  v.content(kit::vscroller(sel));
  kit::headless::run_posted();
  // y = 50 falls in row 2, 40..60. on_select receives the selected range as first and last index,
  // here 2,2. The rows' flags are read only after posted work is run.
  kit::headless::click_at(v, {50, 50});  // row 2
  ASSERT_EQ(sel->first_selected(), std::optional<std::size_t>(2));
  EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 2}}));
  kit::headless::run_posted();
  auto* row = dynamic_cast<row_item*>(l->composed_rows().at(2).get());
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->selected);
  EXPECT_FALSE(dynamic_cast<row_item*>(l->composed_rows().at(1).get())->selected);

  kit::headless::press(v, kit::key_code::down);
  EXPECT_EQ(sel->first_selected(), std::optional<std::size_t>(3));
  // y = 70 is row 3, 60..80. A Control-click on the selected row unselects it, and the last
  // reported range then has its first index greater than its last.
  kit::headless::click_at(v, {50, 70}, kit::mod_control);  // row 3 again, with Control: unselect
  EXPECT_FALSE(sel->first_selected().has_value());
  EXPECT_GT(calls.back().first, calls.back().second) << "nothing selected is reported as an empty range";
}

TEST_F(list_fixture, keyboard_moves_scroll_the_selected_row_into_view) {
  // 40 rows of 20 in a 300 high view: rows 0..14 show at first.
  auto l = make_list(40);
  auto sel = kit::selection_list(l);
  auto scroller = kit::vscroller(sel);
  v.content(scroller);
  kit::headless::run_posted();
  v.focus(sel.get());
  struct move_case {
    kit::key_code key;
    int presses;
    std::size_t selected;
  };
  // Nothing is selected at first, so one Down selects row 0. Twenty more reach 20, below the first
  // screen. Thirty more stop at the last row, 39, instead of 50. After each case the selected row
  // must lie within 0..300 and be composed and marked.
  for (auto c : std::vector<move_case>{{kit::key_code::down, 1, 0},
                                       {kit::key_code::down, 20, 20},    // below the first screen
                                       {kit::key_code::down, 30, 39},    // the last row
                                       {kit::key_code::up, 5, 34},       // still in sight: no scroll needed
                                       {kit::key_code::up, 34, 0}}) {    // back to the top
    for (int i = 0; i < c.presses; ++i) kit::headless::press(v, c.key);
    kit::headless::run_posted();
    ASSERT_EQ(sel->first_selected(), std::optional<std::size_t>(c.selected));
    auto row = l->row_bounds(c.selected);
    EXPECT_GE(row.top, 0) << "row " << c.selected;
    EXPECT_LE(row.bottom, 300) << "row " << c.selected;
    ASSERT_TRUE(l->composed_rows().count(c.selected)) << "the selected row is shown";
    EXPECT_TRUE(dynamic_cast<row_item*>(l->composed_rows().at(c.selected).get())->selected);
  }
  // Returning to row 0 must scroll all the way back to the top.
  EXPECT_FLOAT_EQ(scroller->position(), 0);
}

TEST_F(list_fixture, a_handler_may_clear_the_selection_at_once) {
  auto l = make_list(1);
  auto sel = kit::selection_list(l);
  sel->on_select = [&](std::size_t, std::size_t) {
    // The handler clears the selection inside its own call, and the list must end with nothing
    // selected and row 0's flag cleared.
    if (sel->first_selected()) sel->unselect_all();
  };
  v.content(sel);
  kit::headless::run_posted();
  kit::headless::click_at(v, {50, 10});
  EXPECT_FALSE(sel->first_selected().has_value());
  kit::headless::run_posted();
  EXPECT_FALSE(dynamic_cast<row_item*>(l->composed_rows().at(0).get())->selected);
}

TEST_F(list_fixture, resizing_a_list_changes_its_rows) {
  auto l = make_list(1);
  v.content(kit::vscroller(l));
  kit::headless::run_posted();
  // rows_now is raised before resize so the maker's check allows the new rows. All four 20-point
  // rows fit in 300, so all four are composed.
  rows_now = 4;
  l->resize(4);
  v.refresh();
  kit::headless::run_posted();
  EXPECT_EQ(l->size(), 4u);
  EXPECT_EQ(l->composed_rows().size(), 4u);
}

}  // namespace
