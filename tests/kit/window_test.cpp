// Protects windows: a close handler may release its own window while it runs; a window grows to
// its content's least size as a GTK window does, and no size it asks of the host (bounds, size,
// least size) goes beyond the work area; a title of any bytes reaches the host as the well-formed
// UTF-8 that drawn text is shown as.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"

namespace {

// Outside any closure, so that the handler may read it after its window (and the handler) went.
std::weak_ptr<std::string> captured_state;
bool state_alive_after_release = false;

TEST(kit_window, a_close_handler_that_drops_the_last_owner_of_its_window_runs_to_its_end) {
  kit::headless::activate();
  kit::app app("window test");
  auto owner = std::make_unique<kit::window>(app, "closing");
  auto state = std::make_shared<std::string>("held by the handler alone");
  captured_state = state;
  owner->on_close = [&owner, state = std::move(state)] {
    owner.reset();  // the last owner of the window that holds this handler
    state_alive_after_release = !captured_state.expired();
  };
  ASSERT_FALSE(captured_state.expired());
  owner->closed_by_user();
  EXPECT_EQ(owner, nullptr);
  EXPECT_TRUE(state_alive_after_release) << "the handler's captures went with the window while it ran";
  EXPECT_TRUE(captured_state.expired()) << "the copy is released once the handler returned";
}

TEST(kit_window, titles_reach_the_host_as_well_formed_utf8) {
  struct title_case {
    std::string given, shown;
  };
  const title_case cases[] = {
      {"Run data", "Run data"},
      {"Z\xC3\xA4hler \xE2\x82\xAC", "Z\xC3\xA4hler \xE2\x82\xAC"},
      // A stray continuation byte, an overlong form, a sequence cut short, a NUL.
      {"ab\x80" "cd\xC0\xAF" "ef", "ab?cd??ef"},
      {"tail \xE2\x82", "tail ?"},
      {std::string("a\0b", 3), "a?b"},
  };
  kit::headless::session main;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.given));
    kit::window opened(main.app, c.given);
    EXPECT_EQ(kit::headless::host_title(opened), c.shown);
    EXPECT_EQ(opened.title(), c.shown);
    kit::window renamed(main.app, "before");
    renamed.title(c.given);
    EXPECT_EQ(kit::headless::host_title(renamed), c.shown);
    EXPECT_EQ(renamed.title(), c.shown);
  }
}

struct sizing_case {
  const char* what;
  kit::extent asked;     // the content's least size, or the size or bounds asked for
  kit::extent expected;  // the window's size and the view's afterwards
};

// The window's content is a box of exactly the given least size.
TEST(kit_window, grows_to_its_content_but_never_beyond_the_work_area) {
  kit::headless::activate();
  kit::app app("window test");
  const kit::extent area = kit::work_area();
  const sizing_case cases[] = {
      {"smaller content keeps the size", {300, 200}, {640, 480}},
      {"wider content widens the window", {900, 300}, {900, 480}},
      {"taller content heightens it", {300, 700}, {640, 700}},
      {"content as large as the work area", area, area},
      {"content wider than the work area", {area.x * 20, 300}, {area.x, 480}},
      {"content taller than the work area", {300, area.y * 20}, {640, area.y}},
      {"content beyond every host's limit", {200000, 200000}, area},
  };
  for (const auto& c : cases) {
    kit::window w(app, "sizing");
    auto v = kit::make_view(w);
    v->content(kit::fixed_size(c.asked, kit::box(kit::rgb(1, 0, 0))));
    v->layout();
    EXPECT_EQ(w.size(), c.expected) << c.what;
    EXPECT_EQ(v->size(), c.expected) << c.what;
  }
}

TEST(kit_window, sizes_and_bounds_asked_for_are_cut_to_the_work_area) {
  kit::headless::activate();
  kit::app app("window test");
  const kit::extent area = kit::work_area();
  const sizing_case cases[] = {
      {"within the work area", {500, 400}, {500, 400}},
      {"wider", {area.x + 1, 400}, {area.x, 400}},
      {"taller", {500, area.y * 3}, {500, area.y}},
      {"both", {100000, 100000}, area},
  };
  for (const auto& c : cases) {
    kit::window resized(app, "resized");
    resized.size(c.asked);
    EXPECT_EQ(resized.size(), c.expected) << "size: " << c.what;
    kit::window opened(app, "opened", kit::window_style::standard, {20, 30, 20 + c.asked.x, 30 + c.asked.y});
    EXPECT_EQ(opened.size(), c.expected) << "bounds: " << c.what;
    EXPECT_EQ(opened.position(), (kit::point{20, 30})) << "bounds: " << c.what;
  }
}

}  // namespace
