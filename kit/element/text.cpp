// Labels, headings, static and multi-line text boxes, icons.
#include "kit/element/text.h"

#include <algorithm>
#include <cmath>

#include "kit/app.h"
#include "kit/element/paint.h"
#include "kit/element/text_editor.h"
#include "kit/view.h"

namespace kit {

// ---- labels --------------------------------------------------------------------------------------

basic_label::basic_label(std::string text, font_descr f, color c)
    : text_(std::move(text)), font_(std::move(f)), base_size_(font_.size), color_(c) {}

void basic_label::set_text(std::string text) {
  text_ = std::move(text);
  // The run measured for the old text is forgotten, so limits and draw measure the new text.
  run_.forget();
}

view_limits basic_label::limits(basic_context const&) const {
  font f = find_font(font_);
  // Min and max are the same rounded-up text width and line height, so a label never stretches.
  extent size{std::ceil(run_.width(f, text_)), std::ceil(metrics(f).line_height())};
  return {size, size};
}

void basic_label::draw(context const& ctx) {
  font f = find_font(font_);
  auto m = metrics(f);
  // Centres the line vertically: bounds 30 high with a 20-high line and ascent 15 put the baseline
  // 20 below the top.
  float y = ctx.bounds.top + (ctx.bounds.height() - m.line_height()) / 2 + m.ascent;
  run_.draw(ctx.canvas, f, text_, {ctx.bounds.left, y}, color_, ctx.clip);
}

std::shared_ptr<basic_label> basic_label::font_size(float rel) {
  // Relative to the size given at construction, not the current one, so calling font_size(1.5)
  // twice stays at 1.5×.
  font_.size = base_size_ * rel;
  // Returns the label itself for chaining; shared_from_this needs the label to be owned by a
  // shared_ptr.
  return std::static_pointer_cast<basic_label>(shared_from_this());
}

std::shared_ptr<basic_label> basic_label::font_color(color c) {
  color_ = c;
  return std::static_pointer_cast<basic_label>(shared_from_this());
}

std::shared_ptr<basic_label> label(std::string text) {
  auto const& t = get_theme();
  return std::make_shared<basic_label>(std::move(text), t.label_font, t.label_font_color);
}

std::shared_ptr<basic_label> heading(std::string text) {
  auto const& t = get_theme();
  return std::make_shared<basic_label>(std::move(text), t.heading_font, t.heading_font_color);
}

// ---- static text box -----------------------------------------------------------------------------

namespace {
// The lines of line_height that fit whole in height, and at least one.
std::size_t shown_lines(float height, float line_height) {
  // A zero, negative or NaN line height yields the largest count, so draw does not limit lines by
  // height.
  if (!(line_height > 0)) return static_cast<std::size_t>(-1);
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::clamp(height / line_height, 0.f, 1e6f)));
}
}  // namespace

basic_static_text_box::basic_static_text_box(std::string text, font_descr f, color c)
    : text_(std::move(text)), font_(std::move(f)), color_(c) {}

void basic_static_text_box::set_text(std::string text) {
  text_ = std::move(text);
  // −1 matches no real width, so the next layout wraps again; lines and the cut line are dropped
  // with the old text.
  wrap_width_ = -1;
  lines_.clear();
  cut_line_ = static_cast<std::size_t>(-1);
}

view_limits basic_static_text_box::limits(basic_context const&) const {
  font f = find_font(font_);
  float line = std::ceil(metrics(f).line_height());
  // Until it knows its width the box asks for one line; after a layout, for all of its lines.
  float h = line * static_cast<float>(std::max<std::size_t>(1, lines_.size()));
  // The least width is two line heights; the box may grow to any size.
  return {{line * 2, h}, {full_extent, full_extent}};
}

void basic_static_text_box::layout(context const& ctx) {
  element::layout(ctx);
  // Wrapping is redone only when the width changes.
  if (ctx.bounds.width() == wrap_width_) return;
  std::size_t before = lines_.size();
  wrap_width_ = ctx.bounds.width();
  lines_ = wrap_text(find_font(font_), text_, wrap_width_);
  cut_line_ = static_cast<std::size_t>(-1);
  // A new line count changes limits, so the view lays out again; that layout sees the same width
  // and returns early, ending the loop.
  if (lines_.size() != before) ctx.vw.relayout();
}

void basic_static_text_box::draw(context const& ctx) {
  font f = find_font(font_);
  auto m = metrics(f);
  cairo_t* cr = ctx.canvas;
  cairo_rectangle(cr, ctx.bounds.left, ctx.bounds.top, ctx.bounds.width(), ctx.bounds.height());
  cairo_clip(cr);
  // The lines that fit whole; when more follow, the last of them ends with an ellipsis.
  std::size_t whole = shown_lines(ctx.bounds.height(), m.line_height());
  float y = ctx.bounds.top + m.ascent;
  for (std::size_t i = 0; i < lines_.size() && i < whole; ++i) {
    // Lines are top to bottom, so once one starts below the clip none after it can show.
    if (y - m.ascent > ctx.clip.bottom) break;
    if (y + m.descent >= ctx.clip.top) {
      if (i + 1 == whole && lines_.size() > whole) {
        // The cut run is kept while the same line is the cut one and measured afresh when another
        // line takes that place.
        if (cut_line_ != i) cut_run_.forget(), cut_line_ = i;
        cut_run_.draw_cut(cr, f, lines_[i], ctx.bounds.width(), {ctx.bounds.left, y}, color_, ctx.clip);
      } else
        draw_text(cr, f, lines_[i], {ctx.bounds.left, y}, color_);
    }
    y += m.line_height();
  }
}

std::shared_ptr<basic_static_text_box> static_text_box(std::string text) {
  return static_text_box(std::move(text), get_theme().text_box_font);
}

std::shared_ptr<basic_static_text_box> static_text_box(std::string text, font_descr const& f) {
  return std::make_shared<basic_static_text_box>(std::move(text), f, get_theme().text_box_font_color);
}

// ---- multi-line text box -------------------------------------------------------------------------

basic_text_box::basic_text_box(std::string text, font_descr f) : editor_(std::make_unique<text_editor>()), font_(std::move(f)) {
  editor_->text = std::move(text);
}

basic_text_box::~basic_text_box() = default;

std::string const& basic_text_box::get_text() const { return editor_->text; }
std::string_view basic_text_box::shown_text() const { return editor_->text; }

void basic_text_box::set_text(std::string text) {
  editor_->set(std::move(text));
  editor_->move_to(0, false);
  // Forces a rewrap at the next layout, since lines_ holds offsets into the old text.
  wrap_width_ = -1;
}

view_limits basic_text_box::limits(basic_context const&) const {
  float line = std::ceil(metrics(find_font(font_)).line_height());
  float h = line * static_cast<float>(std::max<std::size_t>(1, lines_.size()));
  return {{line * 2, h}, {full_extent, full_extent}};
}

void basic_text_box::layout(context const& ctx) {
  element::layout(ctx);
  if (ctx.bounds.width() == wrap_width_) return;
  std::size_t before = lines_.size();
  wrap_width_ = ctx.bounds.width();
  auto const& t = editor_->text;
  lines_.clear();
  for (auto line : wrap_text(find_font(font_), t, wrap_width_)) {
    // wrap_text returns views into the editor's text, so each line is kept as byte offsets [begin,
    // end) into it.
    auto begin = static_cast<std::size_t>(line.data() - t.data());
    lines_.emplace_back(begin, begin + line.size());
  }
  if (lines_.size() != before) ctx.vw.relayout();
}

void basic_text_box::draw(context const& ctx) {
  auto const& th = get_theme();
  font f = find_font(font_);
  auto m = metrics(f);
  float lh = m.line_height();
  cairo_t* cr = ctx.canvas;
  auto const& t = editor_->text;
  auto [sel_a, sel_b] = editor_->selection();
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    float top = ctx.bounds.top + lh * static_cast<float>(i);
    if (top > ctx.clip.bottom) break;
    if (top + lh < ctx.clip.top) continue;
    auto [a, b] = lines_[i];
    std::string_view line(t.data() + a, b - a);
    // Paints the part of the selection [sel_a, sel_b) that overlaps this line's bytes, measured as
    // prefix widths.
    if (sel_a < sel_b && sel_a <= b && sel_b >= a) {
      std::size_t from = std::max(sel_a, a), to = std::min(sel_b, b);
      float x0 = measure_text(f, line.substr(0, from - a)), x1 = measure_text(f, line.substr(0, to - a));
      if (to == b && sel_b > b) x1 += m.ascent / 3;  // the line break is part of the selection
      cairo_rectangle(cr, ctx.bounds.left + x0, top, x1 - x0, lh);
      set_color(cr, th.text_box_hilite_color);
      cairo_fill(cr);
    }
    draw_text(cr, f, line, {ctx.bounds.left, top + m.ascent}, th.text_box_font_color);
    // A caret at the line's end is drawn here only on the last line or when a break lies before
    // the next line; when the next line starts at the same offset, the caret shows at that line's
    // start instead.
    bool caret_here = editor_->caret >= a && (editor_->caret < b || (editor_->caret == b && (i + 1 == lines_.size() || lines_[i + 1].first > b)));
    if (focus_ && !read_only_ && !editor_->has_selection() && caret_here) {
      float x = ctx.bounds.left + measure_text(f, line.substr(0, editor_->caret - a));
      cairo_rectangle(cr, x, top, 1.5, lh);
      set_color(cr, th.text_box_caret_color);
      cairo_fill(cr);
    }
  }
}

std::size_t basic_text_box::index_at(context const& ctx, point p) const {
  if (lines_.empty()) return 0;
  font f = find_font(font_);
  float lh = metrics(f).line_height();
  auto i = static_cast<std::size_t>(std::clamp((p.y - ctx.bounds.top) / lh, 0.f, static_cast<float>(lines_.size() - 1)));
  auto [a, b] = lines_[i];
  std::string_view line(editor_->text.data() + a, b - a);
  char_advances chars(f, line);
  // The caret goes to the character boundary nearest x within that line.
  return a + chars.begin(chars.nearest(0, chars.size(), p.x - ctx.bounds.left));
}

bool basic_text_box::click(context const& ctx, mouse_button btn) {
  if (btn.down) {
    ctx.vw.focus(this);
    // With Shift the selection is extended to the click; without it the caret just moves.
    editor_->move_to(index_at(ctx, btn.pos), (btn.modifiers & mod_shift) != 0);
  }
  return true;
}

void basic_text_box::drag(context const& ctx, mouse_button btn) { editor_->move_to(index_at(ctx, btn.pos), true); }

bool basic_text_box::key(context const& ctx, key_info k) {
  if (k.action == key_action::release) return false;
  bool shift = (k.modifiers & mod_shift) != 0, ctrl = (k.modifiers & mod_control) != 0;
  auto& e = *editor_;
  // Every edit key counts as handled; only a real change forces a rewrap.
  auto edited = [&](bool changed) {
    if (changed) wrap_width_ = -1;
    return true;
  };
  // The first line whose end is at or past pos; a pos past every line falls to the last line.
  auto line_of = [&](std::size_t pos) {
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (pos <= lines_[i].second) return i;
    return lines_.empty() ? std::size_t{0} : lines_.size() - 1;
  };
  switch (k.key) {
    case key_code::left: e.left(shift); return true;
    case key_code::right: e.right(shift); return true;
    case key_code::home:
      e.move_to(ctrl || lines_.empty() ? 0 : lines_[line_of(e.caret)].first, shift);
      return true;
    case key_code::end:
      e.move_to(ctrl || lines_.empty() ? e.text.size() : lines_[line_of(e.caret)].second, shift);
      return true;
    case key_code::up:
    case key_code::down: {
      if (lines_.empty()) return true;
      std::size_t i = line_of(e.caret);
      // The column is in bytes from the line's start.
      std::size_t col = e.caret - lines_[i].first;
      // Up on the first line goes to the text start, down on the last line to its end.
      if (k.key == key_code::up && i == 0) return e.move_to(0, shift), true;
      if (k.key == key_code::down && i + 1 >= lines_.size()) return e.move_to(e.text.size(), shift), true;
      auto const& target = lines_[k.key == key_code::up ? i - 1 : i + 1];
      // The same byte column on the target line, cut at that line's end.
      std::size_t pos = std::min(target.first + col, target.second);
      while (pos > target.first && pos < e.text.size() && (static_cast<unsigned char>(e.text[pos]) & 0xC0) == 0x80) --pos;
      e.move_to(pos, shift);
      return true;
    }
    case key_code::a:
      if (!ctrl) return false;
      e.select_all();
      return true;
    case key_code::c:
      if (!ctrl) return false;
      if (e.has_selection()) set_clipboard(e.selected());
      return true;
    case key_code::x:
      if (!ctrl) return false;
      if (e.has_selection()) set_clipboard(e.selected());
      // A read-only box still copies on cut but erases nothing, and the key counts as handled.
      return read_only_ || edited(e.erase_selection());
    case key_code::v: {
      if (!ctrl) return false;
      if (read_only_) return true;
      // The clipboard answers later; the weak pointers make the callback do nothing once the box
      // is gone, and skip the refresh once the view is.
      std::weak_ptr<element> weak = weak_from_this();
      std::weak_ptr<view> weak_view = ctx.vw.weak_from_this();
      request_clipboard([weak, weak_view, this](std::string s) {
        if (weak.expired()) return;
        editor_->insert(s);
        wrap_width_ = -1;
        if (auto v = weak_view.lock()) v->refresh();
      });
      return true;
    }
    case key_code::backspace: return read_only_ || edited(e.backspace());
    case key_code::del: return read_only_ || edited(e.del());
    case key_code::enter:
      // Enter on a read-only box is left unhandled so others can act on it.
      if (read_only_) return false;
      e.insert("\n");
      return edited(true);
    default: return false;
  }
}

bool basic_text_box::text(context const&, text_info t) {
  // Control and Alt combinations and control characters (below 32, and 127) are left to key
  // handling.
  if ((t.modifiers & (mod_control | mod_alt)) != 0 || t.codepoint < 32 || t.codepoint == 127) return false;
  // A read-only box swallows typed characters without inserting them.
  if (read_only_) return true;
  editor_->insert(to_utf8(t.codepoint));
  wrap_width_ = -1;
  return true;
}

std::shared_ptr<basic_text_box> text_box(std::string text) { return text_box(std::move(text), get_theme().text_box_font); }

std::shared_ptr<basic_text_box> text_box(std::string text, font_descr const& f) {
  return std::make_shared<basic_text_box>(std::move(text), f);
}

// ---- icons ---------------------------------------------------------------------------------------

basic_icon::basic_icon(std::uint32_t code_point, float size_factor, color c)
    : code_(code_point), size_(get_theme().icon_size * size_factor), color_(c) {}

view_limits basic_icon::limits(basic_context const&) const {
  // A fixed square of the theme's icon size times the factor, rounded up.
  extent s{std::ceil(size_), std::ceil(size_)};
  return {s, s};
}

void basic_icon::draw(context const& ctx) {
  font f = find_font({"elements_basic", size_});
  std::string glyph = to_utf8(map_icon_code_point(code_));
  auto m = metrics(f);
  float w = measure_text(f, glyph);
  point c = ctx.bounds.center();
  float cap = m.ascent * 0.86f;  // the icon font's glyphs sit on the baseline up to about this height
  // Centres the glyph by its width horizontally and by its cap height vertically: ascent 20 gives
  // cap 17.2, so the baseline sits 8.6 below the centre.
  draw_text(ctx.canvas, f, glyph, {c.x - w / 2, c.y + cap / 2}, color_);
}

std::shared_ptr<basic_icon> icon(std::uint32_t code_point, float size_factor) {
  return std::make_shared<basic_icon>(code_point, size_factor, get_theme().icon_color);
}

}  // namespace kit
