// Protects windows opened at run time beside the main window, with the headless host: each has its
// own view run by the one UI thread; a window released from its own close handler goes only after
// the handler has returned (and after the work posted to it before), even when the handler holds
// the window itself; the other windows stay; the memory of a released window's content goes back
// to the system, also when it was the last window closed.
#include "kit/top_level.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "support/e2e_harness.h"

namespace {

bool exists(const kit::window* w) {
  for (auto* x : kit::headless::windows())
    if (x == w) return true;
  return false;
}

TEST(top_level, several_windows_each_run_their_own_view_on_the_one_ui_thread) {
  kit::headless::session main;
  auto a = std::make_shared<kit::top_level>(main.app, "A");
  auto b = std::make_shared<kit::top_level>(main.app, "B", kit::window_style::standard, kit::rect{40, 50, 340, 250});
  EXPECT_EQ(b->window().position(), (kit::point{40, 50}));
  EXPECT_EQ(b->view()->size(), (kit::extent{300, 200}));
  a->view()->content(kit::label("in A"));
  b->view()->content(kit::label("in B"));
  std::vector<std::string> ran;
  a->view()->post([&] { ran.push_back("A"); });
  b->view()->post([&] { ran.push_back("B"); });
  main.view->post([&] { ran.push_back("main"); });
  kit::headless::run_posted();
  EXPECT_EQ(ran.size(), 3u);
  EXPECT_NE(kit::headless::find_by_text(*a->view(), "in A"), nullptr);
  EXPECT_EQ(kit::headless::find_by_text(*a->view(), "in B"), nullptr);
  EXPECT_EQ(kit::headless::shown_windows("B").size(), 1u);
  EXPECT_EQ(kit::headless::view_of(b->window()), b->view().get());
}

TEST(top_level, a_window_released_from_its_own_close_handler_goes_after_the_handler) {
  kit::headless::session main;
  auto other = std::make_shared<kit::top_level>(main.app, "Other");
  auto closing = std::make_shared<kit::top_level>(main.app, "Closing");
  const kit::window* closing_window = &closing->window();
  std::weak_ptr<kit::top_level> watch = closing;
  bool alive_in_handler = false;
  bool posted_ran = false;
  closing->view()->post([&] { posted_ran = !watch.expired(); });
  // The handler holds its own window and keeps its hold: only the release ends it.
  closing->window().on_close = [held = closing, &alive_in_handler, &watch] {
    kit::release_later(held);
    alive_in_handler = !watch.expired();
  };
  closing.reset();
  ASSERT_TRUE(kit::headless::close_window(const_cast<kit::window&>(*closing_window)));
  EXPECT_TRUE(alive_in_handler);
  EXPECT_FALSE(closing_window->is_visible());
  EXPECT_FALSE(kit::headless::close_window(const_cast<kit::window&>(*closing_window))) << "closed already";
  ASSERT_FALSE(watch.expired()) << "nothing is released inside the handler";
  kit::headless::run_posted();
  EXPECT_TRUE(posted_ran) << "work posted before the release runs first";
  EXPECT_TRUE(watch.expired()) << "the handler's own hold is dropped";
  EXPECT_FALSE(exists(closing_window));
  EXPECT_TRUE(exists(&other->window()));
  EXPECT_TRUE(other->window().is_visible());
  EXPECT_TRUE(exists(&main.window));
}

TEST(top_level, a_hold_taken_elsewhere_keeps_the_window_after_its_release) {
  kit::headless::session main;
  auto t = std::make_shared<kit::top_level>(main.app, "Held");
  auto holder = t;
  kit::release_later(std::move(t));
  kit::headless::run_posted();
  EXPECT_TRUE(exists(&holder->window()));
  const kit::window* w = &holder->window();
  holder.reset();
  EXPECT_FALSE(exists(w));
  kit::release_later(nullptr);  // nothing to release
}

TEST(top_level, the_content_of_the_last_window_closed_goes_back_to_the_system) {
  kit::headless::session main;
  const auto resident_kib = [] { return test_support::figures_of(::getpid()).rss_kib; };
  const long before = resident_kib();
  auto t = std::make_shared<kit::top_level>(main.app, "Big");
  std::vector<kit::element_ptr> rows;
  for (int i = 0; i < 200'000; ++i) rows.push_back(kit::label("row " + std::to_string(i)));
  t->view()->content(kit::vtile(std::move(rows)));
  // Allocated after the content and kept, as the rest of a program's blocks are: the content's
  // freed blocks then lie below the heap's top, where freeing them alone gives nothing back.
  const auto kept = kit::label("kept");
  const long open = resident_kib();
  ASSERT_GT(open - before, 10'000) << "the window takes more than 10 MB";
  t->window().on_close = [held = t] { kit::release_later(held); };
  const kit::window* w = &t->window();
  t.reset();
  ASSERT_TRUE(kit::headless::close_window(const_cast<kit::window&>(*w)));
  kit::headless::run_posted();
  ASSERT_FALSE(exists(w));
  EXPECT_LT(resident_kib() - before, (open - before) / 2) << "resident memory with the window open: " << open - before << " KiB more";
}

}  // namespace
