// Protects the view: posted work runs on the UI thread in posting order from any number of threads,
// timers run at their deadline and not before, content replacement drops focus and every layer,
// disabled controls ignore clicks and keys, views are made only in shared ownership, and a measuring
// canvas that cairo put into an error state is not kept. The backlog of posted work counts each
// closure and its weight until what it carries is gone; a wait for room ends once the UI thread has
// run enough, or at once when stopped, when the app stops or when the window goes. Hover follows
// the element under the resting pointer when new content is laid out under it. With many layers
// under the top dialog, the frames drawn where the host asks show what drawing every layer shows,
// and closing many of them in a row draws few layers per Escape however many are open.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <stop_token>
#include <thread>
#include <type_traits>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "support/eventually.h"
#include "support/host_screen.h"

using namespace std::chrono_literals;
using test_support::eventually;
using test_support::host_screen;

namespace {

// A view exists only in shared ownership: nothing but make_view can build one.
static_assert(!std::is_constructible_v<kit::view, kit::window&>);
static_assert(std::is_same_v<decltype(kit::make_view(std::declval<kit::window&>())), std::shared_ptr<kit::view>>);

struct view_fixture : ::testing::Test {
  kit::headless::session s;
  kit::view& v = *s.view;
};

TEST_F(view_fixture, posts_from_several_threads_run_in_each_threads_order_on_the_ui_thread) {
  constexpr int threads = 4, per_thread = 1000;
  std::vector<int> last(threads, -1);
  bool in_order = true;
  int ran = 0;
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i)
        v.post([&, t, i] {
          in_order = in_order && last[t] == i - 1;
          last[t] = i;
          ++ran;
        });
    });
  for (auto& p : posters) p.join();
  EXPECT_EQ(ran, 0) << "nothing runs until the UI thread runs the queue";
  kit::headless::run_posted();
  EXPECT_EQ(ran, threads * per_thread);
  EXPECT_TRUE(in_order);
}

TEST_F(view_fixture, posts_from_one_thread_keep_their_order_with_work_they_post) {
  std::vector<int> order;
  v.post([&] {
    order.push_back(1);
    v.post([&] { order.push_back(3); });
  });
  v.post([&] { order.push_back(2); });
  kit::headless::run_posted();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(view_fixture, timers_run_at_their_deadline_in_deadline_order) {
  std::vector<int> order;
  v.post_after(30ms, [&] { order.push_back(30); });
  v.post_after(10ms, [&] { order.push_back(10); });
  v.post_after(10ms, [&] { order.push_back(11); });
  kit::headless::advance(9ms);
  EXPECT_TRUE(order.empty());
  kit::headless::advance(1ms);
  EXPECT_EQ(order, (std::vector<int>{10, 11}));
  kit::headless::advance(20ms);
  EXPECT_EQ(order, (std::vector<int>{10, 11, 30}));
  EXPECT_FALSE(v.next_deadline().has_value());
}

TEST_F(view_fixture, content_replaces_every_layer_and_drops_the_focus) {
  auto box = kit::input_box();
  v.content(kit::align_top(box));
  v.add(kit::label("popup"));
  kit::headless::run_posted();
  kit::headless::click(v, *box);
  ASSERT_EQ(v.focused(), box.get());
  v.content(kit::align_top(box), kit::box(kit::rgb(0, 0, 0)));
  EXPECT_EQ(v.layers().size(), 2u);
  EXPECT_EQ(v.focused(), nullptr) << "no focus is carried into new content";
  EXPECT_EQ(kit::headless::find_by_text(v, "popup"), nullptr);
}

TEST_F(view_fixture, tab_moves_the_focus_through_the_enabled_fields_in_order) {
  auto a = kit::input_box(), b = kit::input_box(), c = kit::input_box();
  b->enable(false);
  v.content(kit::align_top(kit::vtile(kit::margin(2, a), b, c)));
  kit::headless::run_posted();
  kit::headless::press(v, kit::key_code::tab);
  EXPECT_EQ(v.focused(), a.get());
  kit::headless::press(v, kit::key_code::tab);
  EXPECT_EQ(v.focused(), c.get()) << "the disabled field is skipped";
  kit::headless::press(v, kit::key_code::tab);
  EXPECT_EQ(v.focused(), a.get());
  kit::headless::press(v, kit::key_code::tab, kit::mod_shift);
  EXPECT_EQ(v.focused(), c.get());
}

TEST_F(view_fixture, disabled_buttons_ignore_clicks_and_look_disabled) {
  int clicks = 0;
  auto on = kit::button("On"), off = kit::button("Off");
  on->on_click = off->on_click = [&](bool) { ++clicks; };
  off->enable(false);
  v.content(kit::align_top(kit::htile(on, off)));
  kit::headless::run_posted();
  kit::headless::click(v, *off);
  EXPECT_EQ(clicks, 0);
  kit::headless::click(v, *on);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(kit::headless::is_enabled(v, *on));
  EXPECT_FALSE(kit::headless::is_enabled(v, *off));
  kit::headless::save_screen(v, "kit_disabled_button");
}

TEST_F(view_fixture, a_disabled_container_disables_everything_inside) {
  int clicks = 0;
  auto b = kit::button("Inside");
  b->on_click = [&](bool) { ++clicks; };
  auto holder = kit::margin(5, b);
  holder->enable(false);
  v.content(kit::align_top(holder));
  kit::headless::run_posted();
  kit::headless::click(v, *b);
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(kit::headless::is_enabled(v, *b));
}

TEST_F(view_fixture, a_press_released_outside_the_button_does_not_click) {
  int clicks = 0;
  auto b = kit::button("Go");
  b->on_click = [&](bool) { ++clicks; };
  v.content(kit::align_left(kit::align_top(b)));
  kit::headless::run_posted();
  kit::headless::drag(v, b->bounds().center(), {600, 400});
  EXPECT_EQ(clicks, 0);
}

TEST_F(view_fixture, a_view_outlives_its_window_for_late_posts) {
  auto other_window = std::make_unique<kit::window>(s.app, "second");
  auto other = kit::make_view(*other_window);
  other_window.reset();
  EXPECT_EQ(other->host_window(), nullptr);
  bool ran = false;
  std::thread([&] { other->post([&] { ran = true; }); }).join();
  other->run_ready();
  EXPECT_TRUE(ran);
}

TEST_F(view_fixture, work_that_holds_the_last_reference_to_its_window_and_view_may_release_them) {
  struct second {
    std::unique_ptr<kit::window> window;
    std::shared_ptr<kit::view> view;
  };
  auto w = std::make_shared<second>();
  w->window = std::make_unique<kit::window>(s.app, "table");
  w->view = kit::make_view(*w->window);
  bool ran = false;
  auto* target = w->view.get();
  target->post([w, &ran]() mutable {
    ran = true;
    w.reset();
  });
  w.reset();  // the posted work is now the only owner (its view's queue holds it)
  kit::headless::run_posted();
  EXPECT_TRUE(ran);
}

TEST_F(view_fixture, window_size_changes_reach_the_view) {
  s.window.size({500, 700});
  EXPECT_EQ(s.window.size(), (kit::extent{500, 700}));
  EXPECT_EQ(v.size(), (kit::extent{500, 700}));
  EXPECT_EQ(kit::work_area_height(), 1040);
}

TEST_F(view_fixture, new_content_under_the_resting_pointer_shows_the_button_there_hovered) {
  auto place = [](kit::element_ptr b) { return kit::margin({100, 100, 0, 0}, kit::align_left(kit::align_top(b))); };
  auto old_refresh = kit::button("Refresh");
  v.content(place(old_refresh));
  kit::headless::run_posted();
  kit::headless::hover(v, old_refresh->bounds().center());
  ASSERT_TRUE(old_refresh->is_hovered());
  // An update in place: the same window content built again while the pointer rests.
  auto new_refresh = kit::button("Refresh");
  v.content(place(new_refresh));
  kit::headless::run_posted();
  EXPECT_TRUE(new_refresh->is_hovered()) << "the button under the pointer after the update";
  EXPECT_FALSE(old_refresh->is_hovered());
  EXPECT_EQ(v.hovered(), new_refresh.get());
  // Content that moves the button away from the pointer on a refresh leaves nothing hovered there.
  v.content(kit::margin({300, 300, 0, 0}, kit::align_left(kit::align_top(new_refresh))));
  kit::headless::run_posted();
  EXPECT_FALSE(new_refresh->is_hovered());
}

// A button whose colour the test changes, as a animation changes a look: it asks for its redraw.
struct swatch : kit::element {
  kit::color fill = kit::rgb(0.2f, 0.4f, 0.6f);
  kit::view_limits limits(kit::basic_context const&) const override { return {{40, 40}, {40, 40}}; }
  void draw(kit::context const& ctx) override {
    cairo_rectangle(ctx.canvas, ctx.bounds.left, ctx.bounds.top, ctx.bounds.width(), ctx.bounds.height());
    cairo_set_source_rgba(ctx.canvas, fill.red, fill.green, fill.blue, fill.alpha);
    cairo_fill(ctx.canvas);
  }
};

// Every layer drawn over the whole view, one after the other, without anything kept.
std::vector<std::uint32_t> every_layer_drawn(kit::view& v) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 480);
  cairo_t* cr = cairo_create(surface);
  for (auto const& l : v.layers()) kit::draw_child(v.layer_context(*l, cr), *l);
  cairo_destroy(cr);
  auto pixels = [](cairo_surface_t* s) {
    cairo_surface_flush(s);
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
    return std::vector<std::uint32_t>(data, data + 640 * 480);
  };
  auto out = pixels(surface);
  cairo_surface_destroy(surface);
  return out;
}

std::size_t differing(std::vector<std::uint32_t> const& a, cairo_surface_t* s) {
  cairo_surface_flush(s);
  auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != data[i];
  return n;
}

TEST_F(view_fixture, frames_drawn_over_the_kept_picture_of_many_dialogs_show_what_every_layer_drawn_shows) {
  auto bottom = std::make_shared<swatch>();
  // Beside the dialogs, where what it draws shows.
  v.content(kit::margin({20, 20, 0, 0}, kit::align_left(kit::align_top(bottom))), kit::box(kit::rgb(0.1f, 0.1f, 0.1f)));
  host_screen screen(*s.view);
  screen.frame();
  std::vector<kit::dialog_ptr> dialogs;
  for (int i = 0; i < 12; ++i) {
    dialogs.push_back(kit::dialog2(v, kit::label("Dialog " + std::to_string(i)), [] {}, [] {}));
    kit::show_popup(v, dialogs.back());
  }
  kit::headless::advance(20ms);
  screen.frame();
  struct step {
    const char* name;
    std::function<void()> act;
  };
  const step steps[] = {
      {"dialogs opened", [] {}},
      {"pointer onto OK", [&] { kit::headless::hover(v, dialogs.back()->ok_button().bounds().center()); }},
      {"pointer onto Cancel", [&] { kit::headless::hover(v, dialogs.back()->cancel_button()->bounds().center()); }},
      {"Escape closes the top dialog", [&] { kit::headless::press(v, kit::key_code::escape); }},
      {"Escape again", [&] { kit::headless::press(v, kit::key_code::escape); }},
      {"a layer under the dialogs redraws itself", [&] {
         bottom->fill = kit::rgb(0.9f, 0.2f, 0.1f);
         v.redraw(bottom->bounds());
       }},
      {"a dialog opens on top", [&] {
         dialogs.push_back(kit::dialog1(v, kit::label("Late"), [] {}));
         kit::show_popup(v, dialogs.back());
         kit::headless::advance(20ms);
       }},
      {"the new dialog's OK clicked", [&] { kit::headless::click(v, dialogs.back()->ok_button()); }},
  };
  for (auto const& st : steps) {
    st.act();
    screen.frame();
    EXPECT_EQ(differing(every_layer_drawn(v), screen.surface), 0u) << st.name;
  }
  EXPECT_EQ(v.layers().size(), 12u) << "background, content and the ten dialogs left";
}

// The most layers that one Escape and its frame draw, over Escapes that close `closing` of `open`
// dialogs one after another. The dialogs open at once, or each in a frame of its own.
unsigned long most_layers_drawn_per_escape(std::size_t open, std::size_t closing, bool frame_each) {
  kit::headless::session s;
  kit::view& v = *s.view;
  v.content({kit::box(kit::rgb(0.1f, 0.1f, 0.1f))});
  host_screen screen(*s.view);
  screen.frame();
  for (std::size_t i = 0; i < open; ++i) {
    kit::show_popup(v, kit::dialog2(v, kit::label("Dialog"), [] {}, [] {}));
    if (!frame_each) continue;
    kit::headless::advance(20ms);
    screen.frame();
  }
  kit::headless::advance(20ms);
  screen.frame();
  unsigned long most = 0;
  for (std::size_t i = 0; i < closing; ++i) {
    const auto before = v.layers_drawn();
    kit::headless::press(v, kit::key_code::escape);
    screen.frame();
    most = std::max(most, v.layers_drawn() - before);
  }
  EXPECT_EQ(v.layers().size(), 1 + open - closing) << "each Escape closed one dialog";
  return most;
}

TEST(view_cost, closing_dialogs_one_after_another_draws_about_as_few_layers_per_escape_with_a_thousand_open_as_with_ten) {
  for (bool frame_each : {false, true}) {
    const auto with_ten = most_layers_drawn_per_escape(10, 8, frame_each);
    // Many more Escapes than the pictures kept at this size.
    const auto with_thousand = most_layers_drawn_per_escape(1000, 200, frame_each);
    EXPECT_LE(with_ten, 8u) << (frame_each ? "opened one a frame" : "opened at once");
    EXPECT_LE(with_thousand, 64u) << (frame_each ? "opened one a frame, " : "opened at once, ") << with_ten
                                  << " with ten dialogs open";
  }
}

TEST_F(view_fixture, a_measuring_canvas_that_failed_is_replaced_at_the_next_layout) {
  v.content({kit::label("Voltage")});
  v.layout();
  cairo_show_text(v.measure_canvas(), "\xFF");  // cairo refuses it and the canvas stops working
  ASSERT_NE(cairo_status(v.measure_canvas()), CAIRO_STATUS_SUCCESS);
  v.refresh();
  v.layout();
  EXPECT_EQ(cairo_status(v.measure_canvas()), CAIRO_STATUS_SUCCESS);
  EXPECT_NE(kit::headless::find_by_text(v, "Voltage"), nullptr);
}

// Stores the view's backlog at the moment it is destroyed.
struct backlog_witness {
  kit::view* v;
  kit::view::backlog* seen;
  ~backlog_witness() { *seen = v->pending(); }
};

TEST_F(view_fixture, the_backlog_counts_each_closure_and_its_weight_until_what_it_carries_is_gone) {
  kit::view::backlog at_destruction{};
  v.post([] {}, 100);
  v.post([carried = std::make_shared<backlog_witness>(backlog_witness{&v, &at_destruction})] {}, 2000);
  v.post([] {});
  EXPECT_EQ(v.pending(), (kit::view::backlog{3, 2100}));
  kit::headless::run_posted();
  EXPECT_EQ(at_destruction, (kit::view::backlog{2, 2000})) << "still counted while its content is destroyed";
  EXPECT_EQ(v.pending(), (kit::view::backlog{0, 0}));
  EXPECT_EQ(v.most_pending(), (kit::view::backlog{3, 2100}));

  // Work that never runs is counted until its view drops it.
  auto other_window = std::make_unique<kit::window>(s.app, "second");
  auto other = kit::make_view(*other_window);
  other->post([carried = std::make_shared<backlog_witness>(backlog_witness{other.get(), &at_destruction})] {}, 5);
  EXPECT_EQ(other->pending(), (kit::view::backlog{1, 5}));
  other.reset();
  EXPECT_EQ(at_destruction, (kit::view::backlog{1, 5}));
}

TEST_F(view_fixture, a_wait_for_room_returns_once_the_ui_thread_has_run_enough_work) {
  struct limit_case {
    const char* what;
    kit::view::backlog limit;
    std::vector<std::size_t> weights;  // of the closures posted before the wait
  };
  const limit_case cases[] = {
      {"as many closures as the limit", {2, 1 << 20}, {0, 0}},
      {"as much weight as the limit", {100, 1000}, {600, 400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto weight : c.weights) v.post([] {}, weight);
    std::stop_source stop;
    auto room = std::async(std::launch::async, [&] { return v.wait_for_room(c.limit, stop.get_token()); });
    ASSERT_TRUE(eventually([&] { return v.room_waiters() == 1; }));
    EXPECT_EQ(room.wait_for(0s), std::future_status::timeout) << "waits while the UI thread has not run the work";
    kit::headless::run_posted();
    const bool ended = room.wait_for(10s) == std::future_status::ready;
    if (!ended) stop.request_stop();  // lets the waiter go, so that the test fails instead of hanging
    EXPECT_TRUE(ended) << "the wait went on after the work had run";
    EXPECT_TRUE(room.get());
    EXPECT_EQ(v.room_waiters(), 0u);
  }
}

TEST(view_backlog, a_wait_for_room_ends_without_room_when_stopped_when_the_app_stops_or_when_the_window_goes) {
  enum class ending { stop_requested, app_stopped, window_gone };
  for (auto end : {ending::stop_requested, ending::app_stopped, ending::window_gone}) {
    SCOPED_TRACE(static_cast<int>(end));
    kit::headless::session s;
    auto window = std::make_unique<kit::window>(s.app, "second");
    auto v = kit::make_view(*window);
    v->post([] {});
    std::stop_source stop;
    auto room = std::async(std::launch::async, [&] { return v->wait_for_room({1, 1 << 20}, stop.get_token()); });
    ASSERT_TRUE(eventually([&] { return v->room_waiters() == 1; }));
    switch (end) {
      case ending::stop_requested: stop.request_stop(); break;
      case ending::app_stopped: s.app.stop(); break;
      case ending::window_gone: window.reset(); break;
    }
    const bool ended = room.wait_for(10s) == std::future_status::ready;
    EXPECT_EQ(v->pending().closures, 1u) << "the work stays for the UI thread";
    if (!ended) {  // lets the waiter go, so that the test fails instead of hanging
      stop.request_stop();
      s.app.stop();
      v->run_ready();
    }
    EXPECT_TRUE(ended) << "the wait went on";
    EXPECT_FALSE(room.get());
  }
}

}  // namespace
