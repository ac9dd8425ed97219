// Test access to headless views: running work, moving time, finding and driving elements, rendering.
#include "kit/host/headless/headless.h"

#include <system_error>

#include "kaldrion_build_dir.h"
#include "kit/font.h"
#include "kit/host/host.h"

namespace kit::host {
std::vector<view*> headless_views();
bool headless_view_alive(view* v);
std::size_t run_headless_idle();
}

namespace kit::headless {

// Switches to the headless host and puts the clock in manual mode, so time moves only through
// advance.
void activate() {
  host::select_headless();
  clock::set_manual(true);
}

session::session(extent size)
    : app((activate(), "kit test")), window(app, "kit test", window_style::standard, {0, 0, size.x, size.y}),
      view(kit::make_view(window)) {
  view->resize(size);
}

// Dropping the content, then running what is posted, lets work queued by the removed elements
// finish before the view goes away.
session::~session() {
  view->content(std::vector<element_ptr>{});
  run_posted();
}

std::vector<view*> all_views() { return host::headless_views(); }

// Work may post further work, so rounds repeat until one runs nothing. After that, every live view
// that needs layout is laid out. Returns the number of items run.
std::size_t run_posted() {
  std::size_t total = 0;
  while (true) {
    std::size_t ran = 0;
    // Work run in one view may close another (a table window): look each one up again.
    for (auto* v : host::headless_views())
      if (host::headless_view_alive(v)) ran += v->run_ready();
    ran += host::run_headless_idle();
    total += ran;
    if (ran == 0) break;
  }
  for (auto* v : host::headless_views())
    if (host::headless_view_alive(v) && v->needs_layout()) v->layout();
  return total;
}

// Time moves 1 ms at a time, running posted work after each step, so timers fire in deadline
// order. For example, advance(3ms) makes four run_posted calls.
void advance(std::chrono::milliseconds ms) {
  run_posted();
  for (long i = 0; i < ms.count(); ++i) {
    clock::advance(std::chrono::milliseconds(1));
    run_posted();
  }
}

// Lays out first, then walks depth-first, each element before its children, starting from the
// topmost layer. It stops at the first visit that returns true.
void visit_shown(view& v, std::function<bool(element&)> const& visit) {
  if (v.needs_layout()) v.layout();
  std::function<bool(element&)> walk = [&](element& e) {
    if (visit(e)) return true;
    for (std::size_t i = 0, n = e.child_count(); i < n; ++i)
      if (auto* c = e.child(i); c && walk(*c)) return true;
    return false;
  };
  auto layers = v.layers();
  for (auto it = layers.rbegin(); it != layers.rend(); ++it)
    if (walk(**it)) return;
}

// Returns the first match in visit_shown's order, so a match in a higher layer wins; null when
// there is none.
element* find_by_text(view& v, std::string_view text) {
  element* found = nullptr;
  visit_shown(v, [&](element& e) {
    if (e.shown_text() == text) return (found = &e), true;
    return false;
  });
  return found;
}

std::vector<element*> find_all_by_text(view& v, std::string_view text) {
  std::vector<element*> found;
  visit_shown(v, [&](element& e) {
    if (e.shown_text() == text) found.push_back(&e);
    return false;
  });
  return found;
}

namespace {

// The elements from a layer down to target; empty when it is not shown.
std::vector<element*> path_to(view& v, element const& target) {
  std::vector<element*> path;
  // The path holds the current chain from a layer down; an element is popped when its subtree does
  // not contain the target.
  std::function<bool(element&)> walk = [&](element& e) {
    path.push_back(&e);
    if (&e == &target) return true;
    for (std::size_t i = 0, n = e.child_count(); i < n; ++i)
      if (auto* c = e.child(i); c && walk(*c)) return true;
    path.pop_back();
    return false;
  };
  if (v.needs_layout()) v.layout();
  auto layers = v.layers();
  for (auto it = layers.rbegin(); it != layers.rend(); ++it)
    if (walk(**it)) return path;
  return {};
}

}  // namespace

bool is_shown(view& v, element const& e) { return !path_to(v, e).empty(); }

// True only when the element is shown and it and every ancestor on its path are enabled.
bool is_enabled(view& v, element const& e) {
  auto path = path_to(v, e);
  if (path.empty()) return false;
  for (auto* p : path)
    if (!p->is_enabled()) return false;
  return true;
}

// One press and one release at the same point. It always returns true.
bool click_at(view& v, point p, int modifiers) {
  mouse_button btn;
  btn.pos = p;
  btn.modifiers = modifiers;
  btn.down = true;
  v.handle_click(btn);
  btn.down = false;
  v.handle_click(btn);
  return true;
}

bool click(view& v, element const& e) {
  auto path = path_to(v, e);
  if (path.empty()) return false;
  // The visible part of the element: inside every ancestor's bounds (scrollers cut their content).
  rect seen{0, 0, v.size().x, v.size().y};
  for (auto* p : path)
    if (p->child_count() > 0 || p == path.back()) seen = intersection(seen, p->bounds());
  if (seen.empty()) return false;
  // Clicks the centre of the visible part; false when none of it is visible.
  return click_at(v, seen.center());
}

void drag(view& v, point from, point to, int modifiers) {
  mouse_button btn;
  btn.pos = from;
  btn.modifiers = modifiers;
  v.handle_click(btn);
  // Eight evenly spaced drag events, the last exactly at to. From (0,0) to (80,0) they fall at x =
  // 10, 20 and so on up to 80.
  constexpr int steps = 8;
  for (int i = 1; i <= steps; ++i) {
    btn.pos = {from.x + (to.x - from.x) * static_cast<float>(i) / steps, from.y + (to.y - from.y) * static_cast<float>(i) / steps};
    v.handle_drag(btn);
  }
  btn.down = false;
  v.handle_click(btn);
}

void wheel(view& v, point at, float notches) { v.handle_scroll({0, notches}, at); }

void hover(view& v, point at) { v.handle_motion(at); }

void leave(view& v) { v.handle_motion({}, true); }

bool type(view& v, std::string_view utf8) {
  bool all = true;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t n = next_char(utf8, i);
    std::uint32_t cp = static_cast<unsigned char>(utf8[i]);
    // Decodes the code point from the bytes next_char spans; a stray single byte gives its byte
    // value. For example, "é" (C3 A9) gives (0x03 << 6) | 0x29 = 0xE9.
    if (n - i == 2) cp = ((cp & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
    else if (n - i == 3) cp = ((cp & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
    else if (n - i == 4) cp = ((cp & 0x07) << 18) | ((utf8[i + 1] & 0x3F) << 12) | ((utf8[i + 2] & 0x3F) << 6) | (utf8[i + 3] & 0x3F);
    // As the GTK host: the key first, the character only when the key was not taken, then the
    // key's release.
    key_info k{host::key_of_char(cp), key_action::press, cp >= 'A' && cp <= 'Z' ? mod_shift : 0};
    bool taken = host::route_key(v, k);
    if (!taken) taken = v.handle_text({cp, 0});
    k.action = key_action::release;
    host::route_key(v, k);
    all = taken && all;
    i = n;
  }
  // True only when every character was taken, either as a key or as text.
  return all;
}

bool send_key(view& v, key_info k) { return host::route_key(v, k); }

// Returns whether the press was taken. With only_press, no release is sent and the key stays down.
bool press(view& v, key_code k, int modifiers, bool only_press) {
  bool taken = host::route_key(v, {k, key_action::press, modifiers});
  if (!only_press) host::route_key(v, {k, key_action::release, modifiers});
  return taken;
}

bool render_png(view& v, std::filesystem::path const& file) {
  auto s = v.size();
  // The size is truncated to whole pixels, with at least 1 × 1.
  int w = std::max(1, static_cast<int>(s.x)), h = std::max(1, static_cast<int>(s.y));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  v.draw(cr, {0, 0, s.x, s.y});
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

std::filesystem::path save_screen(view& v, std::string const& name) {
  std::filesystem::path dir = std::filesystem::path(kaldrion_build_dir) / "screens";
  std::error_code ec;
  // Directory errors are ignored here; they surface as a failed write and the empty path.
  std::filesystem::create_directories(dir, ec);
  auto file = dir / (name + ".png");
  return render_png(v, file) ? file : std::filesystem::path();
}

std::string clipboard_text() {
  std::string text;
  // Returns what the callback stored by the time request_clipboard returns, and an empty string if
  // it has not been called.
  host::current().request_clipboard([&](std::string s) { text = std::move(s); });
  return text;
}

void clipboard_text(std::string text) { host::current().set_clipboard(text); }

}  // namespace kit::headless
