// Protects the vertical scroller: the wheel scrolls and stops at the ends, dragging the bar scrolls in
// proportion, and content that fits has no bar; a wheel step moves the content and redraws the
// scroller without laying out the view or measuring any text again.
#include <gtest/gtest.h>

#include <string>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "support/measuring_count.h"

namespace {

// A row 20 points high.
struct row_item : kit::element {
  kit::view_limits limits(kit::basic_context const&) const override { return {{100, 20}, {kit::full_extent, 20}}; }
};

// Every row is the same 20-point item, so a list of n rows is 20n high.
struct scroller_fixture : ::testing::Test {
  kit::headless::session s{{400, 300}};
  kit::view& v = *s.view;
  std::shared_ptr<kit::basic_list> make_list(std::size_t rows) {
    return kit::list(rows, [](std::size_t) -> kit::element_ptr { return std::make_shared<row_item>(); });
  }
};

// Each wheel step moves by the theme's scroll_step. Ten steps back stop at 0, and 1000 forward
// stop at the content height less the view height: 100*20 - 300 = 1700.
TEST_F(scroller_fixture, wheel_scrolls_and_stops_at_the_ends) {
  auto scroller = kit::vscroller(make_list(100));
  v.content(scroller);
  kit::headless::run_posted();
  kit::headless::wheel(v, {100, 100}, 2);
  EXPECT_FLOAT_EQ(scroller->position(), 2 * kit::get_theme().scroll_step);
  kit::headless::wheel(v, {100, 100}, -10);
  EXPECT_FLOAT_EQ(scroller->position(), 0);
  kit::headless::wheel(v, {100, 100}, 1000);
  EXPECT_FLOAT_EQ(scroller->position(), 2000 - 300);
}

TEST_F(scroller_fixture, dragging_the_bar_scrolls_in_proportion) {
  auto scroller = kit::vscroller(make_list(100));  // 2000 high in a 300 view
  v.content(scroller);
  kit::headless::run_posted();
  ASSERT_TRUE(scroller->has_bar());
  kit::rect thumb = scroller->thumb_bounds();
  // The thumb can travel the view height less its own. Dragging it half that distance should
  // scroll half the range, 1700/2 = 850, within a point, and leave the thumb's top at half the
  // travel.
  float track = 300 - thumb.height();
  kit::headless::drag(v, thumb.center(), {thumb.center().x, thumb.center().y + track / 2});
  EXPECT_NEAR(scroller->position(), (2000 - 300) / 2.0, 1.0);
  kit::rect moved = scroller->thumb_bounds();
  EXPECT_NEAR(moved.top, track / 2, 1.0);
}

TEST_F(scroller_fixture, a_short_list_has_no_bar_and_does_not_scroll) {
  // 3 rows are 60 high, which fits in 300, so there is no bar and the wheel leaves the position at
  // 0.
  auto scroller = kit::vscroller(make_list(3));
  v.content(scroller);
  kit::headless::run_posted();
  EXPECT_FALSE(scroller->has_bar());
  kit::headless::wheel(v, {100, 10}, 3);
  EXPECT_FLOAT_EQ(scroller->position(), 0);
}

TEST_F(scroller_fixture, a_wheel_step_moves_the_content_without_a_new_layout_or_measuring) {
  std::vector<kit::element_ptr> rows;
  for (int i = 0; i < 200; ++i) rows.push_back(kit::margin(2, kit::label("Row " + std::to_string(i) + " " + std::string(20, 'W'))));
  auto first = kit::label("First");
  rows.insert(rows.begin(), first);
  auto scroller = kit::vscroller(kit::vtile(std::move(rows)));
  v.content(kit::margin(10, scroller));
  kit::headless::run_posted();
  // This first take_damage clears the damage already recorded, so the second call returns only
  // what the wheel step caused. Each returned rect must equal its intersection with the scroller's
  // bounds, that is, lie wholly inside the scroller.
  kit::headless::take_damage(s.window);
  const auto layouts = v.layout_count();
  const auto measured = test_support::measured_characters();
  const float top = first->bounds().top;

  kit::headless::wheel(v, {100, 100}, 3);
  kit::headless::run_posted();
  EXPECT_FLOAT_EQ(first->bounds().top, top - 3 * kit::get_theme().scroll_step) << "the content moved";
  EXPECT_EQ(v.layout_count(), layouts) << "the view was laid out again";
  EXPECT_EQ(test_support::measured_characters(), measured) << "text was measured again";
  const auto damage = kit::headless::take_damage(s.window);
  ASSERT_FALSE(damage.empty());
  for (const auto& r : damage) EXPECT_EQ(kit::intersection(r, scroller->bounds()), r) << "only the scroller is redrawn";
}

}  // namespace
