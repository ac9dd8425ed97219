// Protects the layout arithmetic: margins, alignment, fixed and minimum sizes, how tiles share room
// and combine limits, and layers; a minimum size in less room than its subject asks for passes the
// room on (down to its own size), so the subject's rows are cut at the edge, not pushed past it.
#include <gtest/gtest.h>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"

namespace {

// An element with the limits a test gives it, that records its bounds.
struct probe : kit::element {
  // The limits given at construction, returned for every context.
  kit::view_limits lim;
  explicit probe(kit::view_limits l) : lim(l) {}
  kit::view_limits limits(kit::basic_context const&) const override { return lim; }
};

// sized sets min equal to max, so the element can neither grow nor shrink. flexible defaults to no
// minimum and full_extent maxima, so it takes whatever room it is given.
std::shared_ptr<probe> sized(float w, float h) { return std::make_shared<probe>(kit::view_limits{{w, h}, {w, h}}); }
std::shared_ptr<probe> flexible(float min_w = 0, float min_h = 0, float max_w = kit::full_extent, float max_h = kit::full_extent) {
  return std::make_shared<probe>(kit::view_limits{{min_w, min_h}, {max_w, max_h}});
}

// A 400 by 300 view. lay replaces the content and lays it out at once. limits_of asks an element
// for its limits on the view's measuring canvas, without laying it out.
struct layout_fixture : ::testing::Test {
  kit::headless::session s{{400, 300}};
  kit::view& v = *s.view;
  void lay(kit::element_ptr root) {
    v.content(std::move(root));
    v.layout();
  }
  kit::view_limits limits_of(kit::element_ptr const& e) { return e->limits({v, v.measure_canvas()}); }
};

TEST_F(layout_fixture, margins_shrink_the_subject_and_grow_the_limits) {
  struct margin_case {
    kit::rect m;
    kit::rect expect;
  };
  // Rects are left, top, right, bottom. With margins 10,28,10,10 the subject spans 10..390 by
  // 28..290. The limits grow by left+right and top+bottom: 20+20 = 40 wide and 10+38 = 48 high.
  for (auto c : std::vector<margin_case>{{{5, 5, 5, 5}, {5, 5, 395, 295}},
                                         {{5, 0, 5, 5}, {5, 0, 395, 295}},
                                         {{10, 28, 10, 10}, {10, 28, 390, 290}},
                                         {{0, 0, 0, 0}, {0, 0, 400, 300}}}) {
    auto p = flexible(20, 10);
    auto root = kit::margin(c.m, p);
    lay(root);
    EXPECT_EQ(p->bounds(), c.expect);
    auto l = limits_of(root);
    EXPECT_FLOAT_EQ(l.min.x, 20 + c.m.left + c.m.right);
    EXPECT_FLOAT_EQ(l.min.y, 10 + c.m.top + c.m.bottom);
  }
  auto p = sized(1, 1);
  // One-sided margins nest and add up, and the two alignments keep the 1 by 1 subject at its own
  // size, giving 7,3..8,4.
  lay(kit::left_margin(7, kit::top_margin(3, kit::align_left(kit::align_top(p)))));
  EXPECT_EQ(p->bounds(), (kit::rect{7, 3, 8, 4}));
}

TEST_F(layout_fixture, alignment_places_the_subject_at_its_minimum_size) {
  struct align_case {
    float h, v;
    kit::rect expect;
  };
  // The fraction places the 100 by 50 minimum within the spare room. At 0.5 this gives x =
  // 0.5*(400-100) = 150 and y = 0.5*(300-50) = 125; at 1 the subject touches the right and bottom
  // edges.
  for (auto c : std::vector<align_case>{{0, 0, {0, 0, 100, 50}},
                                        {0.5f, 0.5f, {150, 125, 250, 175}},
                                        {1, 1, {300, 250, 400, 300}},
                                        {1, 0, {300, 0, 400, 50}}}) {
    auto p = flexible(100, 50);
    lay(kit::halign(c.h, kit::valign(c.v, p)));
    EXPECT_EQ(p->bounds(), c.expect) << c.h << "," << c.v;
  }
}

TEST_F(layout_fixture, an_aligned_element_without_a_size_of_its_own_takes_the_room) {
  auto row_item = flexible();  // like a list row that only draws
  // With a minimum width of 0, halign gives the row the whole 360 inside the margins, and vsize
  // sets its height to 25. A maximum of 100 caps the width instead, and halign 1 puts it at
  // 300..400. The height is full because no vertical alignment is applied.
  lay(kit::margin({20, 0, 20, 0}, kit::halign(0, kit::vsize(25, row_item))));
  EXPECT_EQ(row_item->bounds(), (kit::rect{20, 0, 380, 25}));
  auto capped = flexible(0, 0, 100);
  lay(kit::halign(1, capped));
  EXPECT_EQ(capped->bounds(), (kit::rect{300, 0, 400, 300}));
}

// fixed_size sets both min and max whatever the text asks. hmin_size raises only the width
// minimum, to at least 75, and keeps the button's height minimum.
TEST_F(layout_fixture, fixed_and_minimum_sizes_override_the_subject_limits) {
  auto text = kit::static_text_box("a");
  auto fixed = kit::fixed_size({300, 120}, text);
  auto l = limits_of(fixed);
  EXPECT_EQ(l.min, (kit::extent{300, 120}));
  EXPECT_EQ(l.max, (kit::extent{300, 120}));
  lay(fixed);
  EXPECT_EQ(text->bounds(), (kit::rect{0, 0, 300, 120}));

  auto button = kit::button("Apply");
  auto minw = kit::hmin_size(75, button);
  auto bl = limits_of(minw);
  EXPECT_FLOAT_EQ(bl.min.x, std::max(75.f, limits_of(button).min.x));
  EXPECT_FLOAT_EQ(bl.min.y, limits_of(button).min.y);

  auto small = sized(10, 10);
  auto grown = kit::min_size({50, 40}, small);
  EXPECT_EQ(limits_of(grown).min, (kit::extent{50, 40}));
  // vsize is checked through the maximum height and hsize through the minimum width, against a
  // flexible subject's 0 and full_extent.
  EXPECT_EQ(limits_of(kit::vsize(25, flexible())).max.y, 25);
  EXPECT_EQ(limits_of(kit::hsize(100, flexible())).min.x, 100);
}

TEST_F(layout_fixture, a_minimum_size_in_less_room_than_its_subject_asks_passes_the_room_on) {
  struct room_case {
    float room, subject_min, least, expected;
  };
  // Each case lays hmin_size(least) inside hsize(room). With 300 room and a subject wanting 500,
  // the subject gets 300 and is cut there. With 50 room, the 100 of hmin_size wins. A subject with
  // a smaller minimum fills the 300. The same cases are repeated vertically.
  const room_case cases[] = {
      {300, 500, 100, 300},  // the room, not the subject's least width
      {50, 500, 100, 100},   // never less than its own size
      {300, 200, 100, 300},  // a subject that can grow fills the room
      {300, 50, 100, 300},
  };
  for (const auto& c : cases) {
    auto subject = flexible(c.subject_min);
    lay(kit::hsize(c.room, kit::hmin_size(c.least, subject)));
    EXPECT_FLOAT_EQ(subject->bounds().width(), c.expected) << "room " << c.room << ", subject " << c.subject_min;
    auto tall = flexible(0, c.subject_min);
    lay(kit::vsize(c.room, kit::vmin_size(c.least, tall)));
    EXPECT_FLOAT_EQ(tall->bounds().height(), c.expected) << "room " << c.room << ", subject " << c.subject_min;
  }
  // The axis it does not set keeps the subject's least size.
  auto wide = flexible(500, 0);
  // vmin_size sets only the height, so the width is not limited by the 300 room and stays at the
  // subject's 500.
  lay(kit::hsize(300, kit::vmin_size(10, wide)));
  EXPECT_FLOAT_EQ(wide->bounds().width(), 500);
}

TEST_F(layout_fixture, htile_gives_each_child_its_minimum_and_shares_the_rest_evenly) {
  auto a = flexible(100), b = flexible(50, 0, 80), c = flexible(0);
  lay(kit::htile(a, b, c));
  // 400 - 150 = 250 spare: b takes 30 to its max, a and c share the other 220.
  EXPECT_FLOAT_EQ(b->bounds().width(), 80);
  // a gets its 100 plus 110, and c its 0 plus 110. The lefts are running sums: 0, 210, then 210+80
  // = 290.
  EXPECT_FLOAT_EQ(a->bounds().width(), 210);
  EXPECT_FLOAT_EQ(c->bounds().width(), 110);
  EXPECT_FLOAT_EQ(a->bounds().left, 0);
  EXPECT_FLOAT_EQ(b->bounds().left, 210);
  EXPECT_FLOAT_EQ(c->bounds().left, 290);
  EXPECT_FLOAT_EQ(c->bounds().height(), 300);
}

TEST_F(layout_fixture, vtile_stacks_children_from_the_top) {
  auto a = sized(10, 20), b = flexible(0, 30), c = sized(10, 25);
  // The sized rows keep 20 and 25, and b takes the rest, 300-45 = 255, from 20 to 275. All three
  // are given the full 400 width despite the 10-point widths of a and c.
  lay(kit::vtile(a, b, c));
  EXPECT_EQ(a->bounds(), (kit::rect{0, 0, 400, 20}));
  EXPECT_EQ(b->bounds(), (kit::rect{0, 20, 400, 275}));
  EXPECT_EQ(c->bounds(), (kit::rect{0, 275, 400, 300}));
}

TEST_F(layout_fixture, tiles_combine_limits) {
  // htile adds widths, 10+30 = 40, and takes the taller height, 20; both children are fixed, so
  // max equals min. vtile adds heights, 20+15 = 35, and takes the wider minimum, 30.
  auto h = limits_of(kit::htile(sized(10, 20), sized(30, 15)));
  EXPECT_EQ(h.min, (kit::extent{40, 20}));
  EXPECT_EQ(h.max, (kit::extent{40, 20}));
  auto v = limits_of(kit::vtile(sized(10, 20), flexible(30, 15)));
  EXPECT_EQ(v.min, (kit::extent{30, 35}));
  EXPECT_FLOAT_EQ(v.max.y, kit::full_extent);
  EXPECT_FLOAT_EQ(v.max.x, 30) << "a vtile is no wider than its narrowest child allows (but at least its min)";
}

TEST_F(layout_fixture, a_tile_smaller_than_its_minimum_keeps_the_minimums) {
  auto a = sized(300, 10), b = sized(300, 10);
  // Two 300-wide children in 400 of room each keep 300, so b starts at 300 and runs past the view
  // instead of both shrinking.
  lay(kit::htile(a, b));
  EXPECT_FLOAT_EQ(a->bounds().width(), 300);
  EXPECT_FLOAT_EQ(b->bounds().left, 300);
}

TEST_F(layout_fixture, layer_lists_top_first_and_gives_every_child_the_same_bounds) {
  auto top = flexible(), bottom = flexible();
  // layer takes its arguments top first but holds its children bottom first.
  auto l = kit::layer(top, bottom);
  lay(l);
  EXPECT_EQ(top->bounds(), bottom->bounds());
  auto* composite = dynamic_cast<kit::composite_base*>(l.get());
  ASSERT_NE(composite, nullptr);
  EXPECT_EQ(composite->children().front(), bottom) << "children are held bottom first";
  EXPECT_EQ(composite->children().back(), top);
}

TEST_F(layout_fixture, view_content_is_given_top_first_and_layers_are_bottom_first) {
  auto top = flexible(), bottom = flexible();
  // The view's content takes the same top-first order, and layers() returns the bottom-first one.
  v.content(top, bottom);
  ASSERT_EQ(v.layers().size(), 2u);
  EXPECT_EQ(v.layers().front(), bottom);
  EXPECT_EQ(v.layers().back(), top);
}

TEST_F(layout_fixture, group_heading_sits_centred_at_the_top_with_its_margins) {
  auto content = flexible(200, 100);
  lay(kit::align_left(kit::align_top(kit::group("Settings", content))));
  auto* title = kit::headless::find_by_text(v, "Settings");
  ASSERT_NE(title, nullptr);
  EXPECT_FLOAT_EQ(title->bounds().top, 14);  // top margin 10, then 4
  auto* frame = kit::headless::find_by_kind<kit::frame_element>(v);
  ASSERT_NE(frame, nullptr);
  // The check widens the title by 20 on the left and 10 on the right before taking its middle, and
  // it allows 0.6 for rounding against the frame's centre.
  float centre = (frame->bounds().left + frame->bounds().right) / 2;
  // The title with its left margin of 10 and margins of 10 each side is centred.
  EXPECT_NEAR((title->bounds().left - 20 + title->bounds().right + 10) / 2, centre, 0.6);
}

}  // namespace
