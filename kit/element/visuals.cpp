// Boxes, rounded boxes, panels, frames and title bars.
#include "kit/element/visuals.h"

#include "kit/element/paint.h"

namespace kit {

// Paints the plain elements by building a path over ctx.bounds, setting a colour and filling it,
// except the frame, which strokes its outline. The panel, frame and title bar read their colours
// and radii from the theme on every draw, so a theme change shows on the next draw; the factories
// below wrap each element in a shared pointer.
void box_element::draw(context const& ctx) {
  auto const& b = ctx.bounds;
  cairo_rectangle(ctx.canvas, b.left, b.top, b.width(), b.height());
  set_color(ctx.canvas, color_);
  cairo_fill(ctx.canvas);
}

void rbox_element::draw(context const& ctx) {
  round_rect(ctx.canvas, ctx.bounds, radius_);
  set_color(ctx.canvas, color_);
  cairo_fill(ctx.canvas);
}

void panel_element::draw(context const& ctx) {
  auto const& t = get_theme();
  round_rect(ctx.canvas, ctx.bounds, t.panel_corner_radius);
  set_color(ctx.canvas, t.panel_color.opacity(opacity_));
  cairo_fill(ctx.canvas);
}

void frame_element::draw(context const& ctx) {
  auto const& t = get_theme();
  // cairo centres a stroke on its path, so insetting the path by half the stroke width keeps the
  // whole line inside the bounds; a width of 2 insets it by 1 on every side.
  float half = t.frame_stroke_width / 2;
  round_rect(ctx.canvas, inset(ctx.bounds, half, half), t.frame_corner_radius);
  set_color(ctx.canvas, t.frame_color);
  cairo_set_line_width(ctx.canvas, t.frame_stroke_width);
  cairo_stroke(ctx.canvas);
}

void title_bar_element::draw(context const& ctx) {
  auto const& b = ctx.bounds;
  cairo_rectangle(ctx.canvas, b.left, b.top, b.width(), b.height());
  set_color(ctx.canvas, get_theme().title_bar_color);
  cairo_fill(ctx.canvas);
}

std::shared_ptr<box_element> box(color c) { return std::make_shared<box_element>(c); }
std::shared_ptr<rbox_element> rbox(color c, float radius) { return std::make_shared<rbox_element>(c, radius); }
// The theme's alpha is copied once, here, so a later theme change does not alter the opacity of
// panels already made.
std::shared_ptr<panel_element> panel() { return std::make_shared<panel_element>(get_theme().panel_color.alpha); }
std::shared_ptr<panel_element> panel(float opacity) { return std::make_shared<panel_element>(opacity); }
std::shared_ptr<frame_element> frame() { return std::make_shared<frame_element>(); }
std::shared_ptr<title_bar_element> title_bar() { return std::make_shared<title_bar_element>(); }

}  // namespace kit
