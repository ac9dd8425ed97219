/*
 * Draws an inverter row: an optional selection fill across the whole row bounds, then the label
 * text left-indented and vertically centred using the label font's metrics and colour.
 */
#include "panel/inverters/selectable_listitem.h"

#include <cairo.h>

#include "kit/font.h"
#include "kit/theme.h"

namespace {
constexpr kit::color selected_fill = kit::rgba(0, 127 / 255.0f, 1, 0.6f);
constexpr float text_indent = 10;
}  // namespace

void selectable_listitem::draw(const kit::context& ctx) {
  const auto& theme = kit::get_theme();
  cairo_t* cr = ctx.canvas;
  // Saving and restoring keeps the fill colour and path from reaching later drawing on the shared
  // canvas.
  cairo_save(cr);
  if (selected_) {
    cairo_rectangle(cr, ctx.bounds.left, ctx.bounds.top, ctx.bounds.width(), ctx.bounds.height());
    cairo_set_source_rgba(cr, selected_fill.red, selected_fill.green, selected_fill.blue, selected_fill.alpha);
    cairo_fill(cr);
  }
  // Left aligned at left + 10, the text's middle on the row's middle.
  const kit::font font = kit::find_font(theme.label_font);
  const kit::font_metrics m = kit::metrics(font);
  const float middle = (ctx.bounds.top + ctx.bounds.bottom) / 2;
  // The baseline sits (ascent - descent)/2 below the middle. With ascent 10 and descent 4, that is
  // 3 units below it.
  kit::draw_text(cr, font, text_, {ctx.bounds.left + text_indent, middle + (m.ascent - m.descent) / 2},
                 theme.label_font_color);
  cairo_restore(cr);
}
