// Protects the table content that builds only what is in or near sight: it measures (height and
// least width) as the same sections built all at once do, so the scroll range and the window's
// least size are right; it draws the same pixels at the real window size at the top, in the middle
// and at the end; a table of 13,098 empty sections builds a bounded number of elements however far
// it is scrolled, and the wheel brings the sections it reaches into view.
#include "panel/server_windows/table_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "support/rendered_view.h"

namespace {

using kit::headless::find_by_text;

// As many one-line titled empty sections as the largest table frame carries.
constexpr std::size_t frame_of_empty_sections = 13098;

shared_sections shared(std::vector<table_section> sections) {
  return std::make_shared<const std::vector<table_section>>(std::move(sections));
}

// Every section built at once, stacked in order.
kit::element_ptr all_sections_built(const shared_sections& sections) {
  std::vector<kit::element_ptr> built;
  for (std::size_t i = 0; i < sections->size(); ++i) built.push_back(compose_table_section(sections, i));
  return kit::vtile(std::move(built));
}

std::vector<table_section> numbered_sections(std::size_t count, std::size_t rows_each) {
  std::vector<table_section> sections(count);
  for (std::size_t i = 0; i < count; ++i) {
    sections[i].title = "S" + std::to_string(i);
    for (std::size_t r = 0; r < (i % (rows_each + 1)); ++r)
      sections[i].rows.push_back({"row " + std::to_string(r), std::to_string(i) + ".00 V"});
  }
  return sections;
}

// A table window's content at the real size (640 wide, the work area high), in a view of its own.
struct table_view_fixture {
  table_view_fixture() : session(real_size()) {}
  static kit::extent real_size() {
    kit::headless::activate();  // the work area is the headless one
    return {640, static_cast<float>(kit::work_area_height())};
  }
  void show(const kit::element_ptr& sections, bool refresh = true) {
    session.view->content(make_table_content(make_sections_scroller(sections),
                                             refresh ? make_refresh_button([] {}) : nullptr));
    session.view->layout();
  }
  kit::basic_vscroller& scroller() { return *kit::headless::find_by_kind<kit::basic_vscroller>(*session.view); }
  void scroll_to(float y) {
    scroller().set_position(y);
    session.view->refresh();
    session.view->layout();
  }
  kit::view& v() { return *session.view; }
  kit::headless::session session;
};

TEST(table_view, sections_content_measures_as_the_same_sections_built_at_once) {
  struct measure_case {
    const char* what;
    std::vector<table_section> sections;
  };
  const measure_case cases[] = {
      {"no sections", {}},
      {"empty sections", std::vector<table_section>(5)},
      {"titles and rows", numbered_sections(30, 4)},
      {"a long title sets the width", {{"a", {}}, {std::string(120, 'W'), {{"n", "v"}}}}},
      {"a long first row sets the width", {{"t", {{std::string(90, 'N'), std::string(40, 'V')}, {"x", "y"}}}}},
      {"a long later row does not", {{"t", {{"x", "y"}, {std::string(90, 'N'), "v"}}}}},
      {"a long value alone", {{"", {{"", std::string(100, '9')}}}}},
  };
  kit::headless::session session;
  const kit::basic_context ctx{*session.view, session.view->measure_canvas()};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto sections = shared(c.sections);
    const kit::view_limits lazy = make_sections_content(sections)->limits(ctx);
    const kit::view_limits built = all_sections_built(sections)->limits(ctx);
    EXPECT_EQ(lazy.min.x, built.min.x);
    EXPECT_EQ(lazy.min.y, built.min.y);
    EXPECT_EQ(lazy.max.y, built.max.y);
  }
}

TEST(table_view, sections_draw_as_the_same_sections_built_at_once_at_the_top_middle_and_end) {
  const auto sections = shared(numbered_sections(400, 6));
  table_view_fixture lazy, built;
  lazy.show(make_sections_content(sections));
  built.show(all_sections_built(sections));
  ASSERT_EQ(lazy.scroller().content_height(), built.scroller().content_height()) << "the scroll range";
  const float end = built.scroller().content_height();
  for (const float at : {0.0f, 1234.0f, end / 2 + 17.0f, end}) {
    SCOPED_TRACE(at);
    lazy.scroll_to(at);
    built.scroll_to(at);
    ASSERT_EQ(lazy.scroller().position(), built.scroller().position());
    const auto shown = test_support::render(lazy.v());
    const auto expected = test_support::render(built.v());
    EXPECT_EQ(test_support::differing_pixels(shown, expected), 0u);
  }
}

TEST(table_view, a_frame_of_empty_sections_builds_only_what_is_in_sight_however_far_it_is_scrolled) {
  const auto sections = shared(numbered_sections(frame_of_empty_sections, 0));
  table_view_fixture f;
  // What one section costs in elements, and how many fit into the window at once.
  const std::size_t before_one = kit::elements_constructed();
  const auto one = compose_table_section(sections, 0);
  const std::size_t per_section = kit::elements_constructed() - before_one;
  const kit::basic_context ctx{f.v(), f.v().measure_canvas()};
  const float section_height = one->limits(ctx).min.y;
  ASSERT_GT(section_height, 0);
  const auto in_sight = static_cast<std::size_t>(f.v().size().y / section_height) + 2;
  // Sections in sight, one more on each side, the content around them and what measures them.
  const std::size_t bound = (in_sight + 2) * per_section + 60;

  const std::size_t before = kit::elements_constructed();
  f.show(make_sections_content(sections));
  test_support::render(f.v());
  EXPECT_LE(kit::elements_constructed() - before, bound) << "elements built for the first frame";
  EXPECT_NE(find_by_text(f.v(), "S0"), nullptr);
  EXPECT_EQ(f.scroller().content_height(), section_height * frame_of_empty_sections + 15) << "the scroll range";

  // At the end: the last section is shown, and what was built at the top has gone.
  f.scroll_to(f.scroller().content_height());
  test_support::render(f.v());
  EXPECT_NE(find_by_text(f.v(), "S" + std::to_string(frame_of_empty_sections - 1)), nullptr) << "the last section";
  EXPECT_EQ(find_by_text(f.v(), "S0"), nullptr);
  const auto* list = kit::headless::find_by_kind<kit::basic_sized_list>(f.v());
  ASSERT_NE(list, nullptr);
  EXPECT_LE(list->composed_rows().size(), in_sight + 2);
  EXPECT_LE(kit::elements_constructed() - before, 2 * bound) << "elements built for both frames";
}

TEST(table_view, the_wheel_brings_the_sections_it_reaches_into_view) {
  const auto sections = shared(numbered_sections(300, 3));
  table_view_fixture f;
  f.show(make_sections_content(sections));
  ASSERT_EQ(find_by_text(f.v(), "S60"), nullptr);
  const kit::point middle{f.v().size().x / 2, f.v().size().y / 2};
  const auto in_sight = [&] {
    const auto* title = find_by_text(f.v(), "S60");
    return title != nullptr && kit::intersects(title->bounds(), f.scroller().bounds());
  };
  for (int step = 0; step < 2000 && !in_sight(); ++step) kit::headless::wheel(f.v(), middle, 1);
  EXPECT_TRUE(in_sight()) << "S60 never came into view";
  EXPECT_GT(f.scroller().position(), 0);
}

}  // namespace
