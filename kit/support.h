#pragma once
// Geometry, colours and input events shared by every part of the kit.
#include <algorithm>
#include <cstdint>

namespace kit {

// The largest size an element may take: "as much as there is".
constexpr float full_extent = 1e6f;

struct point {
  float x = 0, y = 0;
  friend constexpr bool operator==(point const&, point const&) = default;
};

struct extent {
  float x = 0, y = 0;
  friend constexpr bool operator==(extent const&, extent const&) = default;
};

struct rect {
  float left = 0, top = 0, right = 0, bottom = 0;

  constexpr float width() const { return right - left; }
  constexpr float height() const { return bottom - top; }
  constexpr extent size() const { return {width(), height()}; }
  constexpr bool includes(point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  constexpr bool empty() const { return right <= left || bottom <= top; }
  constexpr point center() const { return {(left + right) / 2, (top + bottom) / 2}; }
  friend constexpr bool operator==(rect const&, rect const&) = default;
};

// The overlap of two rectangles; an empty rect when they do not meet.
constexpr rect intersection(rect const& a, rect const& b) {
  rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.empty()) return {r.left, r.top, r.left, r.top};
  return r;
}
constexpr bool intersects(rect const& a, rect const& b) { return !intersection(a, b).empty(); }

struct color {
  float red = 0, green = 0, blue = 0, alpha = 1;
  constexpr color opacity(float a) const { return {red, green, blue, a}; }
  constexpr color level(float f) const { return {red * f, green * f, blue * f, alpha}; }
  friend constexpr bool operator==(color const&, color const&) = default;
};
constexpr color rgba(float r, float g, float b, float a) { return {r, g, b, a}; }
constexpr color rgb(float r, float g, float b) { return {r, g, b, 1}; }

// The smallest and largest size an element accepts; the first pass of every layout.
struct view_limits {
  extent min{0, 0};
  extent max{full_extent, full_extent};
  friend constexpr bool operator==(view_limits const&, view_limits const&) = default;
};

// Modifier bits of pointer and key events.
constexpr int mod_shift = 1;
constexpr int mod_control = 2;
constexpr int mod_alt = 4;
constexpr int mod_super = 8;

struct mouse_button {
  enum which_button { left, middle, right };
  bool down = true;       // press (true) or release (false); drags report the held state
  int num_clicks = 1;     // 2 for a double click
  which_button which = left;
  int modifiers = 0;
  point pos;              // in view coordinates
};

// Keys the kit acts on. Letters carry their upper-case ASCII code, digits theirs.
enum class key_code : int {
  unknown = 0,
  space = 32,
  digit_0 = '0', digit_9 = '9',
  a = 'A', c = 'C', v = 'V', x = 'X', z = 'Z',
  enter = 256, escape, tab, backspace, del, insert,
  left, right, up, down, home, end, page_up, page_down,
};

enum class key_action { release, press, repeat };

struct key_info {
  key_code key = key_code::unknown;
  key_action action = key_action::press;
  int modifiers = 0;
};

// One typed character (a Unicode code point), delivered to the focused element.
struct text_info {
  std::uint32_t codepoint = 0;
  int modifiers = 0;
};

}  // namespace kit
