// Cost of one full frame of server text (65,520 bytes) in every kind of element that shows one:
// laying it out, drawing it, one click into it and one key typed into it, for the characters that
// cost most: combining marks (no width, never end a line), zero-width spaces, one long word of wide
// letters, and very narrow letters. Each case should stay well under 100 ms.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <memory>
#include <string>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"

namespace {

constexpr std::size_t frame_bytes = 65520;

std::string fill(std::string head, std::string const& unit) {
  while (head.size() + unit.size() <= frame_bytes) head += unit;
  return head;
}

std::string text_of(std::int64_t kind) {
  switch (kind) {
    case 0: return fill("a", "\xCC\x81");      // U+0301 combining acute accent
    case 1: return fill("", "\xE2\x80\x8B");    // U+200B zero-width space
    case 2: return fill("", "W");               // one long word
    default: return fill("", "i");              // narrow letters
  }
}

char const* name_of(std::int64_t kind) {
  static char const* const names[] = {"combining", "zero_width", "long_word", "narrow"};
  return names[kind];
}

struct canvas {
  canvas() {
    kit::headless::activate();
    session = std::make_unique<kit::headless::session>(kit::extent{640, 480});
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 480);
    cr = cairo_create(surface);
  }
  ~canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  kit::view& view() { return *session->view; }
  void show(kit::element_ptr e) { view().content(std::move(e), kit::box(kit::rgb(0.14f, 0.14f, 0.15f))); }
  void draw() {
    view().draw(cr, {0, 0, 640, 480});
    cairo_surface_flush(surface);
  }
  std::unique_ptr<kit::headless::session> session;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
};

canvas& shared_canvas() {
  static canvas c;
  return c;
}

// The element kinds that show server text: a message text box (choice heading and warning, input
// prompt, notices), a label (table titles, rows and values, alarm texts, search results), the input
// box (what is typed or pasted) and the multi-line text box.
kit::element_ptr static_box(std::string const& t) {
  return kit::align_left(kit::align_top(kit::fixed_size(kit::get_theme().message_textbox_size, kit::static_text_box(t))));
}
kit::element_ptr one_label(std::string const& t) { return kit::align_left(kit::align_top(kit::label(t))); }

void text_cost_layout_static_text_box(benchmark::State& state) {
  auto& c = shared_canvas();
  std::string const t = text_of(state.range(0));
  for (auto _ : state) {
    c.show(static_box(t));
    c.view().layout();
  }
  state.SetLabel(name_of(state.range(0)));
}

void text_cost_draw_static_text_box(benchmark::State& state) {
  auto& c = shared_canvas();
  c.show(static_box(text_of(state.range(0))));
  c.view().layout();
  for (auto _ : state) c.draw();
  state.SetLabel(name_of(state.range(0)));
}

void text_cost_layout_label(benchmark::State& state) {
  auto& c = shared_canvas();
  std::string const t = text_of(state.range(0));
  for (auto _ : state) {
    c.show(one_label(t));
    c.view().layout();
  }
  state.SetLabel(name_of(state.range(0)));
}

void text_cost_draw_label(benchmark::State& state) {
  auto& c = shared_canvas();
  c.show(one_label(text_of(state.range(0))));
  c.view().layout();
  for (auto _ : state) c.draw();
  state.SetLabel(name_of(state.range(0)));
}

// An input box holding the text with the caret at its end, as after a paste.
std::shared_ptr<kit::basic_input_box> filled_input_box(canvas& c, std::string const& t) {
  auto box = kit::input_box("");
  box->set_text(t);
  box->select(t.size(), t.size());
  c.show(kit::align_top(kit::hsize(400, box)));
  c.view().layout();
  return box;
}

void text_cost_draw_input_box(benchmark::State& state) {
  auto& c = shared_canvas();
  auto box = filled_input_box(c, text_of(state.range(0)));
  c.view().focus(box.get());
  for (auto _ : state) c.draw();
  state.SetLabel(name_of(state.range(0)));
}

void text_cost_click_input_box(benchmark::State& state) {
  auto& c = shared_canvas();
  auto box = filled_input_box(c, text_of(state.range(0)));
  kit::point at = box->bounds().center();
  for (auto _ : state) kit::headless::click_at(c.view(), at);
  state.SetLabel(name_of(state.range(0)));
}

// One key typed at the end and the frame drawn after it; Backspace takes it out again, so the text
// keeps its length.
void text_cost_type_into_input_box(benchmark::State& state) {
  auto& c = shared_canvas();
  auto box = filled_input_box(c, text_of(state.range(0)));
  c.view().focus(box.get());
  for (auto _ : state) {
    kit::headless::type(c.view(), "x");
    c.draw();
    state.PauseTiming();
    kit::headless::press(c.view(), kit::key_code::backspace);
    state.ResumeTiming();
  }
  state.SetLabel(name_of(state.range(0)));
}

std::shared_ptr<kit::basic_text_box> shown_text_box(canvas& c, std::string const& t) {
  auto box = kit::text_box(t);
  c.show(kit::vscroller(box));
  c.view().layout();
  return box;
}

void text_cost_click_text_box(benchmark::State& state) {
  auto& c = shared_canvas();
  auto box = shown_text_box(c, text_of(state.range(0)));
  kit::point at{box->bounds().left + 300, box->bounds().top + 5};
  for (auto _ : state) kit::headless::click_at(c.view(), at);
  state.SetLabel(name_of(state.range(0)));
}

void text_cost_type_into_text_box(benchmark::State& state) {
  auto& c = shared_canvas();
  auto box = shown_text_box(c, text_of(state.range(0)));
  kit::headless::click_at(c.view(), {box->bounds().left + 300, box->bounds().top + 5});
  for (auto _ : state) {
    kit::headless::type(c.view(), "x");
    c.view().layout();
    c.draw();
    state.PauseTiming();
    kit::headless::press(c.view(), kit::key_code::backspace);
    c.view().layout();
    state.ResumeTiming();
  }
  state.SetLabel(name_of(state.range(0)));
}

#define TEXT_CASES DenseRange(0, 3)->Unit(benchmark::kMillisecond)
BENCHMARK(text_cost_layout_static_text_box)->TEXT_CASES;
BENCHMARK(text_cost_draw_static_text_box)->TEXT_CASES;
BENCHMARK(text_cost_layout_label)->TEXT_CASES;
BENCHMARK(text_cost_draw_label)->TEXT_CASES;
BENCHMARK(text_cost_draw_input_box)->TEXT_CASES;
BENCHMARK(text_cost_click_input_box)->TEXT_CASES;
BENCHMARK(text_cost_type_into_input_box)->TEXT_CASES;
BENCHMARK(text_cost_click_text_box)->TEXT_CASES;
BENCHMARK(text_cost_type_into_text_box)->TEXT_CASES;

}  // namespace
