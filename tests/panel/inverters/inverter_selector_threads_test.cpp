// Protects the search's threads: selector dialogs and results handled on a connection thread while
// the UI thread lays out and draws, with every dialog shown and every result listed once. Run it
// under ThreadSanitizer to check that building kit elements off the UI thread is race-free.
#include <gtest/gtest.h>

#include <atomic>
#include <cairo.h>
#include <thread>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/control_panel.h"
#include "panel/inverters/inverter_lists.h"
#include "panel/inverters/inverter_search.h"
#include "panel/inverters/inverter_selector.h"
#include "panel/ui_bridge.h"
#include "support/panel_fixture.h"

namespace {

TEST(inverter_selector_threads, dialogs_and_results_from_a_worker_while_the_ui_thread_draws) {
  test_support::panel_view ui;
  constexpr int rounds = 40;
  std::atomic<bool> go{false}, done{false};
  // The worker starts as the UI thread builds its first panel, so first uses of the kit's caches
  // (theme, fonts, measurements, the list itself) may meet on both threads.
  std::thread connection([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < rounds; ++i) {
      on_inverter_found(nullptr, 0, ui.view());
      const std::uint8_t result[] = {0x12, 0x34, 0x56, 0x78, 0x90, static_cast<std::uint8_t>(i), 'N', 'o'};
      on_inverter_found(result, sizeof result, ui.view());
      on_inverter_found(result, sizeof result, ui.view());  // a duplicate adds nothing
    }
    done = true;
  });

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 480);
  cairo_t* cr = cairo_create(surface);
  go = true;
  create_serial_input();
  rebuild_controls(ui.view(), 0x1F);
  const auto draw = [&] {
    kit::headless::run_posted();
    ui.v().layout();
    ui.v().draw(cr, {0, 0, 640, 480});
  };
  while (!done) {
    draw();
    kit::headless::advance(std::chrono::milliseconds(1));
  }
  connection.join();
  ASSERT_TRUE(ui.pump_until([&] { return ui.dialogs().size() == rounds; }));
  draw();
  cairo_destroy(cr);
  cairo_surface_destroy(surface);

  EXPECT_EQ(found_inverters.size(), static_cast<std::size_t>(rounds));
  EXPECT_EQ(found_inverter_labels.size(), static_cast<std::size_t>(rounds));
  EXPECT_EQ(inverter_list().size(), static_cast<std::size_t>(rounds));
  for (auto* d : ui.dialogs()) {
    EXPECT_EQ(&kit::find_element<kit::basic_selection_list>(*d)->list(), &inverter_list());
  }
  busy_bar->animate(std::chrono::duration<double>::zero());
  clear_inverter_state();
  inverter_list().resize(1);
}

}  // namespace
