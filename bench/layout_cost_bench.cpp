// Cost on the UI thread of one event while much else is open, headless, each event followed by its
// layout and a frame of the whole window: with 60 choice dialogs open, each with one label of
// 65,000 "W" (a click, Tab, a pointer move, a resize, Escape closing the top dialog), and in a table
// window of 13,000 sections (a wheel step, a click); and a click, Tab, a pointer move and Escape
// with 10 and 1,000 plain choice dialogs stacked. Each should stay well under 100 ms (50 ms with
// the stacked dialogs), and none should grow with the number of dialogs open.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/app_globals.h"
#include "panel/dialogs/choice_list.h"
#include "panel/server_windows/table_windows.h"

namespace {

struct frame_canvas {
  frame_canvas() {
    kit::headless::activate();
    session = std::make_unique<kit::headless::session>();
    session->view->content({kit::box(kit::rgb(0.14f, 0.14f, 0.15f))});
    main_app = std::shared_ptr<kit::app>(std::shared_ptr<kit::app>{}, &session->app);  // table windows open on it
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 480);
    cr = cairo_create(surface);
  }
  ~frame_canvas() {
    for (auto* w : kit::headless::windows())
      if (w != &session->window) kit::headless::close_window(*w);
    kit::headless::run_posted();
    main_app.reset();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // Runs what the event posted, lays out and draws the whole view, as the host does after an event.
  void frame(kit::view& v) {
    kit::headless::run_posted();
    if (v.needs_layout()) v.layout();
    v.draw(cr, {0, 0, v.size().x, v.size().y});
    cairo_surface_flush(surface);
  }
  std::unique_ptr<kit::headless::session> session;
  cairo_surface_t* surface;
  cairo_t* cr;
};

constexpr const char* heading = "Choose the limit";

std::vector<std::uint8_t> heavy_choice() {
  const std::string json = std::string(R"({"d":")") + heading + R"(","a":[{"i":1,"d":")" + std::string(65000, 'W') + R"("}]})";
  std::vector<std::uint8_t> payload(1 + json.size());
  payload[0] = 7;
  std::copy(json.begin(), json.end(), payload.begin() + 1);
  return payload;
}

// The stand-in server's answer to "Change power limit": a heading, a warning and four choices.
std::vector<std::uint8_t> plain_choice() {
  const std::string json = R"({"d":"Choose the active power limit of the inverter.","w":"Continue?",)"
                           R"("a":[{"i":100,"d":"100 %"},{"i":80,"d":"80 %"},{"i":60,"d":"60 %"},{"i":30,"d":"30 %"}]})";
  std::vector<std::uint8_t> payload(1 + json.size());
  payload[0] = 7;
  std::copy(json.begin(), json.end(), payload.begin() + 1);
  return payload;
}

bool plain_dialogs = false;

void open_dialogs(frame_canvas& c, std::size_t n) {
  static const auto heavy = heavy_choice();
  static const auto plain = plain_choice();
  const auto& payload = plain_dialogs ? plain : heavy;
  for (std::size_t i = 0; i < n; ++i)
    power_selector(payload.data(), static_cast<std::uint16_t>(payload.size()), c.session->view);
  kit::headless::advance(std::chrono::milliseconds(20));
  c.frame(*c.session->view);
}

using event_function = std::function<void(kit::view&)>;

kit::point heading_centre(kit::view& v) {
  const char* text = plain_dialogs ? "Choose the active power limit of the inverter." : heading;
  return kit::headless::find_by_text(v, text)->bounds().center();
}

void dialogs_event(benchmark::State& state, event_function const& act, bool closes) {
  frame_canvas c;
  auto& v = *c.session->view;
  const auto n = static_cast<std::size_t>(state.range(0));
  open_dialogs(c, n);
  for (auto _ : state) {
    act(v);
    c.frame(v);
    if (closes) {
      state.PauseTiming();
      open_dialogs(c, 1);
      state.ResumeTiming();
    }
  }
  state.counters["dialogs"] = static_cast<double>(n);
}

void dialogs_click(benchmark::State& state) {
  dialogs_event(state, [](kit::view& v) { kit::headless::click_at(v, heading_centre(v)); }, false);
}
void dialogs_tab(benchmark::State& state) {
  dialogs_event(state, [](kit::view& v) { kit::headless::press(v, kit::key_code::tab); }, false);
}
void dialogs_pointer_move(benchmark::State& state) {
  dialogs_event(state, [flip = false](kit::view& v) mutable {
    flip = !flip;
    kit::headless::hover(v, flip ? kit::headless::find_by_kind<kit::basic_selection_menu>(v)->bounds().center() : heading_centre(v));
  }, false);
}
void dialogs_resize(benchmark::State& state) {
  dialogs_event(state, [flip = false](kit::view& v) mutable {
    flip = !flip;
    v.resize(flip ? kit::extent{700, 520} : kit::extent{640, 480});
  }, false);
}
void dialogs_escape(benchmark::State& state) {
  dialogs_event(state, [](kit::view& v) { kit::headless::press(v, kit::key_code::escape); }, true);
}
BENCHMARK(dialogs_click)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(dialogs_tab)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(dialogs_pointer_move)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(dialogs_resize)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(dialogs_escape)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);

// The same events with many plain choice dialogs open (the stand-in's power-limit choice).
template <void (*event)(benchmark::State&)>
void plain(benchmark::State& state) {
  plain_dialogs = true;
  event(state);
  plain_dialogs = false;
}
BENCHMARK(plain<dialogs_click>)->Name("plain_dialogs_click")->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(plain<dialogs_tab>)->Name("plain_dialogs_tab")->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(plain<dialogs_pointer_move>)->Name("plain_dialogs_pointer_move")->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(plain<dialogs_escape>)->Name("plain_dialogs_escape")->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// A table message of as many empty sections as one frame carries (about 13,000).
std::string many_sections() {
  std::string json = R"({"d":{)";
  while (json.size() + 8 < 65520) json += json.back() == '{' ? R"("":0)" : R"(,"":0)";
  return json + "}}";
}

void table_event(benchmark::State& state, event_function const& act) {
  frame_canvas c;
  const auto payload = many_sections();
  table_viewer(reinterpret_cast<const std::uint8_t*>(payload.data()), static_cast<std::uint16_t>(payload.size()), c.session->view);
  kit::headless::run_posted();
  kit::window* table = nullptr;
  for (auto* w : kit::headless::windows())
    if (w != &c.session->window) table = w;
  if (!table) return state.SkipWithError("no table window");
  auto& v = *kit::headless::view_of(*table);
  c.frame(v);
  for (auto _ : state) {
    act(v);
    c.frame(v);
  }
}

void table_wheel_step(benchmark::State& state) {
  table_event(state, [down = 0](kit::view& v) mutable {
    kit::headless::wheel(v, {100, 200}, (down++ / 50) % 2 ? -1.f : 1.f);
  });
}
void table_click(benchmark::State& state) {
  table_event(state, [](kit::view& v) { kit::headless::click_at(v, {100, 200}); });
}
BENCHMARK(table_wheel_step)->Unit(benchmark::kMillisecond);
BENCHMARK(table_click)->Unit(benchmark::kMillisecond);

}  // namespace
