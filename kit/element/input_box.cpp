// The one-line input box.
#include "kit/element/input_box.h"

#include <cmath>

#include "kit/app.h"
#include "kit/element/paint.h"
#include "kit/element/text_editor.h"
#include "kit/font.h"
#include "kit/view.h"

namespace kit {
namespace {
constexpr float pad_x = 6;
constexpr float pad_y = 4;

// Each newline, carriage return or tab becomes one space, so the text stays on one line and its
// byte length does not change.
std::string one_line(std::string s) {
  for (auto& c : s)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return s;
}
}  // namespace

basic_input_box::basic_input_box(std::string placeholder, font_descr f)
    : editor_(std::make_unique<text_editor>()), placeholder_(std::move(placeholder)), font_(std::move(f)) {}

basic_input_box::~basic_input_box() = default;

std::string const& basic_input_box::get_text() const { return editor_->text; }
std::string_view basic_input_box::shown_text() const { return editor_->text; }
std::size_t basic_input_box::caret() const { return editor_->caret; }
std::size_t basic_input_box::selection_start() const { return editor_->anchor; }
std::string basic_input_box::selected_text() const { return editor_->selected(); }

// The text is flattened to one line first; changed() is not called here, so on_text does not run.
void basic_input_box::set_text(std::string text) { editor_->set(one_line(std::move(text))); }

void basic_input_box::select_all() { editor_->select_all(); }

// The anchor takes start and the caret takes end, so the caret ends at end; a start past end gives
// a selection made backwards.
void basic_input_box::select(std::size_t start, std::size_t end) {
  editor_->anchor = editor_->boundary(start);
  editor_->caret = editor_->boundary(end);
}

void basic_input_box::begin_focus() { focus_ = true; }
void basic_input_box::end_focus() { focus_ = false; }

view_limits basic_input_box::limits(basic_context const&) const {
  // The height is the font's line height plus pad_y above and below, rounded up; a line height of
  // 17.3 gives ceil(25.3) = 26. The width runs from 50 up to full_extent.
  float h = std::ceil(metrics(find_font(font_)).line_height() + 2 * pad_y);
  return {{50, h}, {full_extent, h}};
}

// The screen x where the text begins: the left padding, moved left by the current scroll.
float basic_input_box::text_left(context const& ctx) const { return ctx.bounds.left + pad_x - scroll_; }

std::size_t basic_input_box::index_at(context const& ctx, float x) const {
  font f = find_font(font_);
  auto const& t = editor_->text;
  char_advances chars(f, t);
  // The pointer's x is made relative to where the text begins, so scrolled text still maps the
  // pointer to the character under it.
  return chars.begin(chars.nearest(0, chars.size(), x - text_left(ctx)));
}

void basic_input_box::draw(context const& ctx) {
  auto const& th = get_theme();
  cairo_t* cr = ctx.canvas;
  rect const& b = ctx.bounds;
  // The outline is inset by half a pixel so that the 1-pixel stroke falls wholly inside the
  // bounds.
  round_rect(cr, inset(b, 0.5f, 0.5f), 3);
  set_color(cr, th.input_box_color);
  // fill_preserve keeps the rounded path so the same outline can be stroked next.
  cairo_fill_preserve(cr);
  set_color(cr, focus_ ? th.input_box_focus_color : th.frame_color);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);

  font f = find_font(font_);
  auto m = metrics(f);
  auto const& t = editor_->text;
  float inner_w = std::max(0.f, b.width() - 2 * pad_x);
  // Keep the caret inside the box: scroll the text under it as far as needed, no further.
  float caret_x = measure_text(f, std::string_view(t).substr(0, editor_->caret));
  float total = measure_text(f, t);
  // Worked case: with inner_w 100, caret_x 150 and scroll_ 0, scroll_ becomes 50, which puts the
  // caret at the right edge.
  if (caret_x - scroll_ > inner_w) scroll_ = caret_x - inner_w;
  if (caret_x - scroll_ < 0) scroll_ = caret_x;
  // When the end of the text would leave empty room at the right (after a deletion, say), the
  // scroll is pulled back so the end meets the edge, but never below 0.
  if (total - scroll_ < inner_w) scroll_ = std::max(0.f, total - inner_w);

  // The clip stays 2 pixels inside the sides, so scrolled text cannot paint over the 1-pixel
  // border there.
  cairo_rectangle(cr, b.left + 2, b.top, std::max(0.f, b.width() - 4), b.height());
  cairo_clip(cr);
  // The baseline centres the line's height vertically in the box.
  float baseline = b.top + (b.height() - m.line_height()) / 2 + m.ascent;
  float left = b.left + pad_x - scroll_;
  if (t.empty()) {
    // The placeholder is drawn without the scroll offset, because with no text the scroll has
    // nothing to move.
    if (!placeholder_.empty()) draw_text(cr, f, placeholder_, {b.left + pad_x, baseline}, th.placeholder_color);
  } else {
    if (editor_->has_selection()) {
      auto [sa, sb] = editor_->selection();
      // The highlight's ends come from measuring the text up to each selection offset, and its
      // height spans ascent plus descent.
      float x0 = measure_text(f, std::string_view(t).substr(0, sa)), x1 = measure_text(f, std::string_view(t).substr(0, sb));
      cairo_rectangle(cr, left + x0, baseline - m.ascent, x1 - x0, m.ascent + m.descent);
      set_color(cr, th.text_box_hilite_color);
      cairo_fill(cr);
    }
    draw_text(cr, f, t, {left, baseline}, th.text_box_font_color);
  }
  // The caret is shown only while focused and with nothing selected; it is 1.5 pixels wide, at the
  // caret's measured x.
  if (focus_ && !editor_->has_selection()) {
    cairo_rectangle(cr, left + caret_x, baseline - m.ascent, 1.5, m.ascent + m.descent);
    set_color(cr, th.text_box_caret_color);
    cairo_fill(cr);
  }
}

bool basic_input_box::click(context const& ctx, mouse_button btn) {
  // A release is consumed without doing anything; only the press places the caret.
  if (!btn.down) return true;
  ctx.vw.focus(this);
  if (btn.num_clicks >= 2) {  // a double click selects the word under the pointer
    auto const& t = editor_->text;
    // Only a space counts as a word break. In "ab cd" with the pointer at byte 4, from goes back
    // to 3 and to goes forward to 5, which selects "cd".
    std::size_t at = index_at(ctx, btn.pos.x), from = at, to = at;
    while (from > 0 && t[from - 1] != ' ') --from;
    while (to < t.size() && t[to] != ' ') ++to;
    editor_->anchor = from;
    editor_->caret = to;
    return true;
  }
  // With Shift held, the selection is extended from the anchor instead of being collapsed.
  editor_->move_to(index_at(ctx, btn.pos.x), (btn.modifiers & mod_shift) != 0);
  return true;
}

// A drag always extends the selection from the anchor set by the press.
void basic_input_box::drag(context const& ctx, mouse_button btn) { editor_->move_to(index_at(ctx, btn.pos.x), true); }

void basic_input_box::changed() {
  if (!on_text) return;
  std::string copy = editor_->text;  // the handler may replace the text while it reads it
  on_text(copy);
}

void basic_input_box::paste(context const& ctx) {
  std::weak_ptr<element> weak = weak_from_this();
  std::weak_ptr<view> weak_view = ctx.vw.weak_from_this();
  // The callback holds only weak references: it does nothing if the box has been destroyed by the
  // time it runs, and it refreshes only a view that still exists.
  request_clipboard([weak, weak_view, this](std::string s) {
    auto self = weak.lock();
    if (!self) return;
    editor_->insert(one_line(std::move(s)));
    changed();
    if (auto v = weak_view.lock()) v->refresh();
  });
}

bool basic_input_box::key(context const& ctx, key_info k) {
  // Key releases return false so that they go on to other handlers.
  if (k.action == key_action::release) return false;
  bool shift = (k.modifiers & mod_shift) != 0, ctrl = (k.modifiers & mod_control) != 0;
  auto& e = *editor_;
  switch (k.key) {
    case key_code::enter: {
      // With no on_enter, Enter goes unhandled and passes on.
      if (!on_enter) return false;
      // A copy is passed, for the same reason as in changed().
      std::string copy = e.text;
      return on_enter(copy);
    }
    case key_code::left: e.left(shift); return true;
    case key_code::right: e.right(shift); return true;
    case key_code::home: e.move_to(0, shift); return true;
    case key_code::end: e.move_to(e.text.size(), shift); return true;
    case key_code::backspace:
      // on_text runs only when the backspace actually removed something.
      if (e.backspace()) changed();
      return true;
    case key_code::del:
      if (e.del()) changed();
      return true;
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
      if (e.has_selection()) {
        set_clipboard(e.selected());
        e.erase_selection();
        changed();
      }
      return true;
    case key_code::v:
      if (!ctrl) return false;
      paste(ctx);
      return true;
    // Shift+Insert pastes and Ctrl+Insert copies; any other Insert goes unhandled.
    case key_code::insert:
      if (shift) paste(ctx);
      else if (ctrl && e.has_selection()) set_clipboard(e.selected());
      else return false;
      return true;
    default: return false;
  }
}

bool basic_input_box::text(context const&, text_info t) {
  // Control and Alt combinations are left to key(); control characters below 32 and 127 are not
  // inserted.
  if ((t.modifiers & (mod_control | mod_alt)) != 0 || t.codepoint < 32 || t.codepoint == 127) return false;
  // The code point is encoded as UTF-8 and inserted through the editor.
  editor_->insert(to_utf8(t.codepoint));
  changed();
  return true;
}

std::shared_ptr<basic_input_box> input_box(std::string placeholder) {
  // Uses the theme's text box font.
  return std::make_shared<basic_input_box>(std::move(placeholder), get_theme().text_box_font);
}

std::shared_ptr<basic_input_box> input_box(std::string placeholder, font_descr const& f) {
  return std::make_shared<basic_input_box>(std::move(placeholder), f);
}

}  // namespace kit
