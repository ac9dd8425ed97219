// Cost of the control panel: a full layout and draw of the panel, and a whole rebuild as a
// control-flags message causes it (new panel, layout, draw), headless into a 640 x 480 image.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <memory>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/control_panel.h"
#include "panel/inverters/inverter_lists.h"
#include "panel/ui_bridge.h"

namespace {

struct panel_canvas {
  panel_canvas() {
    kit::headless::activate();
    session = std::make_unique<kit::headless::session>();
    create_serial_input();
    serial_input->set_text("A12345678-155");
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 480);
    cr = cairo_create(surface);
  }
  ~panel_canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void draw() {
    auto& v = *session->view;
    v.refresh();
    v.layout();
    v.draw(cr, kit::rect{0, 0, 640, 480});
    cairo_surface_flush(surface);
  }
  std::unique_ptr<kit::headless::session> session;
  cairo_surface_t* surface;
  cairo_t* cr;
};

void control_panel_layout_and_draw(benchmark::State& state) {
  panel_canvas canvas;
  rebuild_controls(canvas.session->view, 0x1F);
  for (auto _ : state) canvas.draw();
}
BENCHMARK(control_panel_layout_and_draw)->Unit(benchmark::kMicrosecond);

void control_panel_rebuild_layout_and_draw(benchmark::State& state) {
  panel_canvas canvas;
  for (auto _ : state) {
    rebuild_controls(canvas.session->view, 0x1F);
    canvas.draw();
  }
}
BENCHMARK(control_panel_rebuild_layout_and_draw)->Unit(benchmark::kMicrosecond);

}  // namespace
