// Cost of one search result in the selector dialog: the result added to the found lists, the
// rows refreshed, the view laid out and drawn, with 10 and with 10,000 inverters found before
// (only the rows in sight are composed, and the row height is measured once).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <memory>
#include <string>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/inverters/inverter_lists.h"
#include "panel/inverters/inverter_search.h"
#include "panel/inverters/inverter_selector.h"

namespace {

void selector_add_result_and_draw(benchmark::State& state) {
  kit::headless::activate();
  auto session = std::make_unique<kit::headless::session>();
  const auto& view = session->view;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 480);
  cairo_t* cr = cairo_create(surface);
  const auto draw = [&] {
    view->layout();
    view->draw(cr, kit::rect{0, 0, 640, 480});
    cairo_surface_flush(surface);
  };

  found_inverters.clear();
  found_inverter_labels.clear();
  inverter_selector(view, false);
  kit::headless::advance(std::chrono::milliseconds(20));
  const auto found_before = static_cast<std::size_t>(state.range(0));
  std::size_t next = 0;
  const auto add = [&] {
    const std::string serial = std::to_string(100000000000 + next++);
    add_found_inverter(view, serial, serial + "Roof");
  };
  for (std::size_t i = 0; i < found_before; ++i) add();
  draw();
  for (auto _ : state) {
    add();
    draw();
    // Back to the same number found, so every iteration adds to the same list.
    state.PauseTiming();
    found_inverter_labels.erase(found_inverters.back());
    found_inverters.pop_back();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(inverter_list().size());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  found_inverters.clear();
  found_inverter_labels.clear();
  inverter_list().resize(1);
}
BENCHMARK(selector_add_result_and_draw)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
