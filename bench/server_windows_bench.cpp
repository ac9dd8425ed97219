// Cost of the server windows, headless: from a table or alarm message to the first drawn frame of
// its window, and scrolling that window to its end, for the largest message one frame can carry
// against 10 rows; the reading alone (parse and string copies) is measured apart. Resident memory
// with 20 table windows open is reported as counters (KiB), and so are the bytes that built
// sections content takes beside the weight estimated for it, and the elements and bytes that one
// window of a frame of empty sections holds once drawn, and what a burst of updates of one window
// costs the UI thread when only the last is shown.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <malloc.h>

#include <fstream>
#include <memory>
#include <string>

#include "kit/host/headless/headless.h"
#include "kit/kit.h"
#include "panel/app_globals.h"
#include "panel/server_windows/alarm_list.h"
#include "panel/server_windows/alarm_windows.h"
#include "panel/server_windows/table_message.h"
#include "panel/server_windows/table_view.h"
#include "panel/server_windows/table_windows.h"

namespace {

constexpr std::size_t largest_payload = 65520;

// A payload of a prefix, n copies of an element joined by commas, and a suffix; n = 0 asks for as
// many as fit into one frame.
std::string payload_of(const std::string& prefix, const std::string& element, const std::string& suffix,
                       std::size_t n) {
  if (n == 0) n = (largest_payload - prefix.size() - suffix.size() + 1) / (element.size() + 1);
  std::string text = prefix;
  for (std::size_t i = 0; i < n; ++i) text += (i ? "," : "") + element;
  return text + suffix;
}

std::string table_payload(std::size_t rows) { return payload_of(R"({"d":{"S":[)", R"({"n":"","v":""})", "]}}", rows); }
std::string alarm_payload(std::size_t rows) { return payload_of("[", R"({"m":"","s":"","e":""})", "]", rows); }

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

struct windows_canvas {
  windows_canvas() {
    kit::headless::activate();
    session = std::make_unique<kit::headless::session>();
    main_app = std::shared_ptr<kit::app>(std::shared_ptr<kit::app>{}, &session->app);
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 1040);
    cr = cairo_create(surface);
  }
  ~windows_canvas() {
    close_all();
    main_app.reset();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // The newest window other than the main one.
  kit::window* newest() {
    auto all = kit::headless::windows();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (*it != &session->window && (*it)->is_visible()) return *it;
    return nullptr;
  }
  void draw(kit::window& w) {
    auto& v = *kit::headless::view_of(w);
    v.layout();
    v.draw(cr, kit::rect{0, 0, v.size().x, v.size().y});
    cairo_surface_flush(surface);
  }
  void close_all() {
    for (auto* w : kit::headless::windows())
      if (w != &session->window) kit::headless::close_window(*w);
    kit::headless::run_posted();
  }
  std::unique_ptr<kit::headless::session> session;
  cairo_surface_t* surface;
  cairo_t* cr;
};

const std::uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }
std::uint16_t size_of(const std::string& s) { return static_cast<std::uint16_t>(s.size()); }

using viewer_function = void (*)(const std::uint8_t*, std::uint16_t, const view_handle&);

// Opens the window of one message and draws its first frame.
kit::window& open_window(windows_canvas& canvas, viewer_function viewer, const std::string& payload) {
  viewer(bytes_of(payload), size_of(payload), canvas.session->view);
  kit::headless::run_posted();
  kit::window& w = *canvas.newest();
  canvas.draw(w);
  return w;
}

template <typename Reader>
void reading(benchmark::State& state, std::string (*payload_of_rows)(std::size_t), Reader read) {
  const std::string payload = payload_of_rows(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(read(bytes_of(payload), size_of(payload)));
  state.counters["payload_bytes"] = static_cast<double>(payload.size());
}

void message_to_first_frame(benchmark::State& state, std::string (*payload_of_rows)(std::size_t),
                            viewer_function viewer) {
  windows_canvas canvas;
  const std::string payload = payload_of_rows(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    open_window(canvas, viewer, payload);
    state.PauseTiming();
    canvas.close_all();
    state.ResumeTiming();
  }
  state.counters["payload_bytes"] = static_cast<double>(payload.size());
}

void scroll_to_end(benchmark::State& state, std::string (*payload_of_rows)(std::size_t), viewer_function viewer) {
  windows_canvas canvas;
  const std::string payload = payload_of_rows(static_cast<std::size_t>(state.range(0)));
  kit::window& w = open_window(canvas, viewer, payload);
  auto* scroller = kit::headless::find_by_kind<kit::basic_vscroller>(*kit::headless::view_of(w));
  for (auto _ : state) {
    scroller->set_position(0);
    canvas.draw(w);
    scroller->set_position(scroller->content_height());
    kit::headless::view_of(w)->refresh();
    canvas.draw(w);
  }
}

void table_reading(benchmark::State& state) { reading(state, table_payload, read_table_message); }
BENCHMARK(table_reading)->Arg(10)->Arg(0)->Unit(benchmark::kMicrosecond);

void table_message_to_first_frame(benchmark::State& state) { message_to_first_frame(state, table_payload, table_viewer); }
BENCHMARK(table_message_to_first_frame)->Arg(10)->Arg(0)->Unit(benchmark::kMicrosecond);

void table_scroll_to_end(benchmark::State& state) { scroll_to_end(state, table_payload, table_viewer); }
BENCHMARK(table_scroll_to_end)->Arg(10)->Arg(0)->Unit(benchmark::kMicrosecond);

void alarm_reading(benchmark::State& state) { reading(state, alarm_payload, read_alarm_list); }
BENCHMARK(alarm_reading)->Arg(10)->Arg(0)->Unit(benchmark::kMicrosecond);

void alarm_message_to_first_frame(benchmark::State& state) { message_to_first_frame(state, alarm_payload, alarm_viewer); }
BENCHMARK(alarm_message_to_first_frame)->Arg(10)->Arg(0)->Unit(benchmark::kMicrosecond);

void alarm_scroll_to_end(benchmark::State& state) { scroll_to_end(state, alarm_payload, alarm_viewer); }
BENCHMARK(alarm_scroll_to_end)->Arg(10)->Arg(0)->Unit(benchmark::kMicrosecond);

// Resident memory of 20 open table windows of the given row count (each drawn once).
void twenty_table_windows_memory(benchmark::State& state) {
  windows_canvas canvas;
  const std::string payload = table_payload(static_cast<std::size_t>(state.range(0)));
  long before = 0, after = 0;
  for (auto _ : state) {
    // Memory freed by one pass stays with the process: only the first pass measures the growth.
    const bool first = before == 0;
    if (first) before = resident_kib();
    for (int i = 0; i < 20; ++i) open_window(canvas, table_viewer, payload);
    if (first) after = resident_kib();
    state.PauseTiming();
    canvas.close_all();
    state.ResumeTiming();
  }
  state.counters["rss_before_kib"] = static_cast<double>(before);
  state.counters["rss_with_20_kib"] = static_cast<double>(after);
  state.counters["growth_kib"] = static_cast<double>(after - before);
}
BENCHMARK(twenty_table_windows_memory)->Arg(0)->Arg(10)->Iterations(3)->Unit(benchmark::kMillisecond);

// Bytes held by the rows read and the sections content built of the largest table of empty
// sections (argument 0) or of one section of empty rows (argument 1), beside
// sections_content_weight's estimate of them.
void sections_content_bytes(benchmark::State& state) {
  const std::string payload = state.range(0) == 0 ? payload_of(R"({"d":{)", R"("":0)", "}}", 0) : table_payload(0);
  std::size_t allocated = 0, estimated = 0, sections = 0;
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks;
    auto message = read_table_message(bytes_of(payload), size_of(payload));
    sections = message->sections.size();
    estimated = sections_content_weight(message->sections);
    auto content = make_sections_content(std::move(message->sections));
    allocated = mallinfo2().uordblks - before;
    benchmark::DoNotOptimize(content);
  }
  state.counters["sections"] = static_cast<double>(sections);
  state.counters["allocated_bytes"] = static_cast<double>(allocated);
  state.counters["estimated_bytes"] = static_cast<double>(estimated);
}
BENCHMARK(sections_content_bytes)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// One window of the largest table of empty sections (argument 0: untitled, 1: each titled with
// eight characters), opened and drawn: the elements it built and the bytes it holds beside an
// empty window.
void frame_of_sections_window(benchmark::State& state) {
  windows_canvas canvas;
  const std::string payload = payload_of(R"({"t":"Big","d":{)", state.range(0) == 0 ? R"("":0)" : R"("Inverter":0)", "}}", 0);
  const std::string empty = R"({"t":"Big","d":{}})";
  std::size_t elements = 0;
  long bytes = 0;
  for (auto _ : state) {
    open_window(canvas, table_viewer, empty);
    const auto before_bytes = static_cast<long>(mallinfo2().uordblks);
    const std::size_t before_elements = kit::elements_constructed();
    open_window(canvas, table_viewer, payload);
    elements = kit::elements_constructed() - before_elements;
    bytes = static_cast<long>(mallinfo2().uordblks) - before_bytes;
    state.PauseTiming();
    canvas.close_all();
    state.ResumeTiming();
  }
  state.counters["elements_built"] = static_cast<double>(elements);
  state.counters["bytes_beside_an_empty_window"] = static_cast<double>(bytes);
}
BENCHMARK(frame_of_sections_window)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// state.range(0) updates of one window, each a frame of empty sections, read while the UI thread
// is busy, then run and drawn: the time covers the reading and the UI thread's part.
void burst_of_updates_to_one_window(benchmark::State& state) {
  windows_canvas canvas;
  kit::window& w = open_window(canvas, table_viewer, R"({"t":"Flood","i":0,"c":21,"d":{}})");
  std::uint32_t id = 0;
  for (const auto& [key, window] : table_windows)
    if (&window->window() == &w) id = key;
  const std::string payload = payload_of(R"({"i":)" + std::to_string(id) + R"(,"c":21,"d":{)", R"("":0)", "}}", 0);
  std::size_t layouts = 0;
  for (auto _ : state) {
    const unsigned long before = kit::headless::view_of(w)->layout_count();
    for (long i = 0; i < state.range(0); ++i) table_viewer(bytes_of(payload), size_of(payload), canvas.session->view);
    kit::headless::run_posted();
    canvas.draw(w);
    layouts = kit::headless::view_of(w)->layout_count() - before;
  }
  state.counters["layouts"] = static_cast<double>(layouts);
}
BENCHMARK(burst_of_updates_to_one_window)->Arg(1)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
