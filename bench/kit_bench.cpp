// Kit benchmarks: building, laying out and drawing a list costs about the same for 10,000 rows as
// for 100, because only the rows that are shown are composed.
#include <benchmark/benchmark.h>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"

namespace {

kit::element_ptr table_row(std::size_t i) {
  return kit::margin({20, 2, 20, 2}, kit::htile(kit::align_left(kit::label("Row " + std::to_string(i))),
                                                kit::align_right(kit::label(std::to_string(i * 7)))));
}

void list_build_layout_draw(benchmark::State& state) {
  static kit::headless::session s{{640, 480}};
  auto rows = static_cast<std::size_t>(state.range(0));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 480);
  cairo_t* cr = cairo_create(surface);
  std::size_t composed = 0;
  for (auto _ : state) {
    auto l = kit::list(rows, [&](std::size_t i) {
      ++composed;
      return table_row(i);
    });
    s.view->content(kit::vscroller(kit::margin(20, l)), kit::box(kit::rgb(35 / 255.f, 35 / 255.f, 37 / 255.f)));
    s.view->layout();
    s.view->draw(cr, {0, 0, 640, 480});
    cairo_surface_flush(surface);
  }
  state.counters["rows_composed_per_iteration"] = static_cast<double>(composed) / static_cast<double>(state.iterations());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(list_build_layout_draw)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
