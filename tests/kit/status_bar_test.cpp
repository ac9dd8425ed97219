// Protects the status bar's busy animation: steps only while animated, one ticker however often it
// is started, running on through rebuilds, no timer left once stopped, paused while not laid out;
// a step redraws only the bar's rectangle, with no layout and no measuring, whatever else is shown.
#include <gtest/gtest.h>

#include <string>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "support/measuring_count.h"

using namespace std::chrono_literals;

namespace {

struct status_bar_fixture : ::testing::Test {
  kit::headless::session s;
  kit::view& v = *s.view;
  void show(kit::element_ptr e) {
    v.content(std::move(e), kit::box(kit::rgb(0.14f, 0.14f, 0.15f)));
    kit::headless::run_posted();
  }
};

TEST_F(status_bar_fixture, busy_bar_steps_while_animated_and_keeps_running_through_rebuilds) {
  auto bar = kit::status_bar(kit::rbox(kit::rgba(0, 0, 0, 1), 4), kit::rbox(kit::rgba(65 / 255.f, 105 / 255.f, 225 / 255.f, 0.4f), 4));
  show(kit::margin(5, kit::vsize(25, bar)));
  EXPECT_FALSE(bar->is_animating());
  kit::headless::advance(200ms);
  EXPECT_EQ(bar->steps(), 0);

  bar->animate(50ms);
  EXPECT_DOUBLE_EQ(bar->animation_period().count(), 0.05);
  kit::headless::advance(500ms);
  EXPECT_EQ(bar->steps(), 10);
  float position = bar->indicator_position();
  EXPECT_GT(position, 0);

  bar->animate(50ms);  // starting a running animation again does not add a second ticker
  long steps = bar->steps();
  kit::headless::advance(100ms);
  EXPECT_LE(bar->steps() - steps, 2);

  show(kit::margin(5, kit::vsize(25, bar)));  // a rebuild places the same bar
  steps = bar->steps();
  kit::headless::advance(100ms);
  EXPECT_EQ(bar->steps() - steps, 2);
  kit::headless::save_screen(v, "kit_busy_bar");

  bar->animate(std::chrono::duration<double>(0));
  steps = bar->steps();
  kit::headless::advance(200ms);
  EXPECT_EQ(bar->steps(), steps);
  EXPECT_FALSE(v.next_deadline().has_value()) << "a stopped bar leaves no timer behind";
}

TEST_F(status_bar_fixture, busy_bar_pauses_while_it_is_not_laid_out_and_resumes_when_placed_again) {
  auto bar = kit::status_bar(kit::rbox(kit::rgba(0, 0, 0, 1), 4), kit::rbox(kit::rgba(0, 0, 1, 0.4f), 4));
  show(kit::margin(5, kit::vsize(25, bar)));
  bar->animate(50ms);
  kit::headless::advance(200ms);
  ASSERT_EQ(bar->steps(), 4);

  show(kit::label("Waiting for the dongle"));  // a status screen replaces the panel
  long steps = bar->steps();
  kit::headless::advance(500ms);
  EXPECT_LE(bar->steps() - steps, 1) << "at most the step that was due when the panel went";
  EXPECT_FALSE(v.next_deadline().has_value()) << "no timer wakes the UI thread for a bar nobody sees";
  EXPECT_TRUE(bar->is_animating()) << "the animation is paused, not stopped";

  show(kit::margin(5, kit::vsize(25, bar)));  // a new panel places the same bar
  steps = bar->steps();
  kit::headless::advance(500ms);
  EXPECT_EQ(bar->steps() - steps, 10);
  bar->animate(std::chrono::duration<double>(0));
  kit::headless::run_posted();
}

TEST_F(status_bar_fixture, an_animation_step_redraws_only_the_bar_and_neither_lays_out_nor_measures) {
  auto bar = kit::status_bar(kit::rbox(kit::rgba(0, 0, 0, 1), 4), kit::rbox(kit::rgba(0, 0, 1, 0.4f), 4));
  // A long text beside the bar and a dialog over it, as when a server dialog is open while busy.
  show(kit::vtile(kit::hsize(600, kit::align_left(kit::label(std::string(65000, 'W')))), kit::margin(5, kit::vsize(25, bar))));
  auto dialog = kit::dialog1(v, kit::static_text_box(std::string(5000, 'W')), [] {});
  kit::show_popup(v, dialog);
  bar->animate(50ms);
  kit::headless::advance(20ms);
  ASSERT_TRUE(v.has_layer(*dialog));
  ASSERT_EQ(s.window.size(), (kit::extent{640, 480}));
  kit::headless::take_damage(s.window);
  const auto layouts = v.layout_count();
  const auto measured = test_support::measured_characters();
  const long steps = bar->steps();

  kit::headless::advance(500ms);
  EXPECT_EQ(bar->steps() - steps, 10);
  EXPECT_EQ(v.layout_count(), layouts) << "a step laid the view out";
  EXPECT_EQ(test_support::measured_characters(), measured) << "a step measured text";
  const auto damage = kit::headless::take_damage(s.window);
  EXPECT_EQ(damage.size(), 10u);
  for (const auto& r : damage) EXPECT_EQ(r, bar->bounds()) << "a step asked for more than the bar's rectangle";
  bar->animate(std::chrono::duration<double>(0));
  kit::headless::run_posted();
}

}  // namespace
