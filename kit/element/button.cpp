// Text and icon buttons, drop-down menus, menu items and the selection menu.
#include "kit/element/button.h"

#include <cmath>

#include "kit/element/layout.h"
#include "kit/element/paint.h"
#include "kit/element/scroller.h"
#include "kit/element/text.h"
#include "kit/element/visuals.h"
#include "kit/font.h"
#include "kit/view.h"

namespace kit {

// ---- buttons -------------------------------------------------------------------------------------

basic_button::basic_button(std::string text, float size, color body) : text_(std::move(text)), size_(size), body_(body) {}

basic_button::basic_button(std::uint32_t icon_code_point, float size, color body)
    : icon_(icon_code_point), size_(size), body_(body) {}

namespace {
font button_font(float size) {
  auto const& t = get_theme();
  return find_font(t.button_font.with_size(t.button_font.size * size));
}
font icon_font(float size) { return find_font({"elements_basic", get_theme().icon_size * size}); }
}  // namespace

view_limits basic_button::limits(basic_context const&) const {
  auto const& t = get_theme();
  float text_h = metrics(button_font(size_)).line_height();
  float h = std::ceil(text_h + 2 * t.button_margin.y);
  float w = 0;
  if (icon_ != 0) w = std::ceil(measure_text(icon_font(size_), to_utf8(map_icon_code_point(icon_))));
  if (!text_.empty()) w += (w > 0 ? 6 : 0) + std::ceil(run_.width(button_font(size_), text_));
  w += 2 * t.button_margin.x;
  return {{std::max(w, h), h}, {full_extent, h}};
}

void basic_button::draw(context const& ctx) {
  draw_body(ctx);
  draw_face(ctx, ctx.bounds);
}

void basic_button::draw_body(context const& ctx) {
  auto const& t = get_theme();
  cairo_t* cr = ctx.canvas;
  rect b = inset(ctx.bounds, 1, 1);
  round_rect(cr, b, t.button_corner_radius);
  float lift = pressed_ ? 0.25f : hover_ ? 0.12f : 0.f;
  color body = body_.opacity(std::min(1.f, body_.alpha + lift));
  set_color(cr, body);
  cairo_fill_preserve(cr);
  // A light edge, a little brighter at the top, gives the body its relief.
  cairo_pattern_t* edge = cairo_pattern_create_linear(0, b.top, 0, b.bottom);
  cairo_pattern_add_color_stop_rgba(edge, 0, 1, 1, 1, 0.18);
  cairo_pattern_add_color_stop_rgba(edge, 1, 1, 1, 1, 0.05);
  cairo_set_source(cr, edge);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_pattern_destroy(edge);
}

void basic_button::draw_face(context const& ctx, rect const& area) {
  auto const& t = get_theme();
  cairo_t* cr = ctx.canvas;
  font tf = button_font(size_);
  auto m = metrics(tf);
  float w = 0, icon_w = 0;
  std::string glyph;
  font ifont = icon_font(size_);
  if (icon_ != 0) {
    glyph = to_utf8(map_icon_code_point(icon_));
    icon_w = measure_text(ifont, glyph);
    w = icon_w;
  }
  // A text wider than the room left beside the margins and the icon is cut with an ellipsis.
  float room = 0;
  if (!text_.empty()) {
    float gap = w > 0 ? 6 : 0;
    room = area.width() - 2 * t.button_margin.x - w - gap;
    w += gap + run_.fitted_width(tf, text_, room);
  }
  float x = area.left + (area.width() - w) / 2;
  float baseline = area.top + (area.height() - m.line_height()) / 2 + m.ascent;
  if (icon_ != 0) {
    auto im = metrics(ifont);
    draw_text(cr, ifont, glyph, {x, area.center().y + im.ascent * 0.86f / 2}, t.button_text_color);
    x += icon_w + 6;
  }
  if (!text_.empty()) run_.draw_fitted(cr, tf, text_, room, {x, baseline}, t.button_text_color, ctx.clip);
}

bool basic_button::click(context const& ctx, mouse_button btn) {
  if (btn.down) {
    pressed_ = true;
    return true;
  }
  bool was = pressed_;
  pressed_ = false;
  if (was && ctx.bounds.includes(btn.pos)) clicked(ctx);
  return true;
}

void basic_button::drag(context const& ctx, mouse_button btn) { pressed_ = ctx.bounds.includes(btn.pos); }

void basic_button::clicked(context const&) {
  if (on_click) on_click(true);
}

std::shared_ptr<basic_button> button(std::string text, float size, color body) {
  return std::make_shared<basic_button>(std::move(text), size, body);
}

std::shared_ptr<basic_button> icon_button(std::uint32_t code_point, float size, color body) {
  return std::make_shared<basic_button>(code_point, size, body);
}

// ---- the open menu: a layer over the view that places the menu at its button ---------------------

namespace {

// The menu sits in a scroller: a menu taller than the view is cut to the view's height and
// scrolls with the wheel, the bar and the keys (Up, Down, Page Up, Page Down, Home and End move the
// highlighted item and bring it into sight; Enter chooses it; Escape closes the menu).
class menu_layer : public proxy_base {
 public:
  menu_layer(element_ptr menu, rect anchor, menu_position pos)
      : proxy_base(vscroller(menu)), menu_(std::move(menu)), anchor_(anchor), pos_(pos) {
    for (auto* item : items()) item->highlight(false);  // a menu opened again starts unhighlighted
  }

  bool is_modal() const override { return true; }
  view_limits limits(basic_context const&) const override { return {}; }
  element* hit_test(context const& ctx, point p) override {
    auto* hit = proxy_base::hit_test(ctx, p);
    return hit ? hit : this;
  }

  bool click(context const& ctx, mouse_button btn) override {
    auto sub = subject_context(ctx);
    if (btn.down) {
      inside_ = sub.bounds.includes(btn.pos);
      auto& bar = static_cast<basic_vscroller&>(subject());
      on_bar_ = inside_ && bar.has_bar() && btn.pos.x >= sub.bounds.right - get_theme().scrollbar_width;
      if (inside_) subject().click(sub, btn);
      else close(ctx.vw);  // a press outside closes the menu and goes nowhere else
      return true;
    }
    if (inside_ && subject().click(sub, btn) && sub.bounds.includes(btn.pos) && !on_bar_) close(ctx.vw);
    inside_ = on_bar_ = false;
    return true;
  }

  // The menu's keys; every other key goes on (the layers under the menu take none).
  bool key(context const& ctx, key_info k) override {
    switch (k.key) {
      case key_code::escape:
        if (k.action == key_action::press) close(ctx.vw);
        return true;
      case key_code::enter: {
        auto* item = highlighted();
        if (k.action == key_action::press && item) {
          if (item->on_click) item->on_click();
          close(ctx.vw);
        }
        return true;
      }
      case key_code::up: case key_code::down: case key_code::page_up: case key_code::page_down:
      case key_code::home: case key_code::end:
        if (k.action != key_action::release) move(ctx, k.key);
        return true;
      default: return false;
    }
  }

  bool scroll(context const& ctx, extent dir, point p) override {
    proxy_base::scroll(ctx, dir, p);
    return true;
  }

  void close(view& v) {
    closing_ = true;
    v.post([vp = &v, self = shared_from_this()] { vp->remove(self); });
  }
  bool closing() const { return closing_; }

 protected:
  rect subject_bounds(basic_context const& ctx, rect const& outer) const override {
    auto l = menu_->limits(ctx);
    bool scrolls = l.min.y > outer.height();
    // No wider than the view: items too long for it are cut.
    float w = std::min(std::max(l.min.x, 0.f) + (scrolls ? get_theme().scrollbar_width : 0.f), outer.width());
    float h = std::min(l.min.y, outer.height());
    bool right = pos_ == menu_position::bottom_right || pos_ == menu_position::top_right;
    bool below = pos_ == menu_position::bottom_right || pos_ == menu_position::bottom_left;
    float left = right ? anchor_.left : anchor_.right - w;
    float top = below ? anchor_.bottom : anchor_.top - h;
    left = std::clamp(left, outer.left, std::max(outer.left, outer.right - w));
    top = std::clamp(top, outer.top, std::max(outer.top, outer.bottom - h));
    return {left, top, left + w, top + h};
  }

 private:
  // The menu's enabled items, top to bottom.
  std::vector<basic_menu_item*> items() const {
    std::vector<basic_menu_item*> found;
    std::function<void(element&)> walk = [&](element& e) {
      if (!e.is_enabled()) return;
      if (auto* item = dynamic_cast<basic_menu_item*>(&e)) found.push_back(item);
      for (std::size_t i = 0, n = e.child_count(); i < n; ++i)
        if (auto* c = e.child(i)) walk(*c);
    };
    walk(*menu_);
    return found;
  }

  basic_menu_item* highlighted() const {
    for (auto* item : items())
      if (item->is_highlighted()) return item;
    return nullptr;
  }

  void move(context const& ctx, key_code key) {
    auto all = items();
    if (all.empty()) return;
    std::size_t n = all.size(), at = n;
    for (std::size_t i = 0; i < n; ++i)
      if (all[i]->is_highlighted()) at = i;
    // The items a page holds, from the height the menu shows.
    float row = std::max(1.f, all.front()->bounds().height());
    auto page = static_cast<std::size_t>(std::max(1.f, subject().bounds().height() / row - 1));
    std::size_t to;
    switch (key) {
      case key_code::up: to = at == n ? n - 1 : (at > 0 ? at - 1 : 0); break;
      case key_code::down: to = at == n ? 0 : std::min(at + 1, n - 1); break;
      case key_code::page_up: to = at == n ? 0 : (at > page ? at - page : 0); break;
      case key_code::page_down: to = at == n ? std::min(page, n - 1) : std::min(at + page, n - 1); break;
      case key_code::home: to = 0; break;
      default: to = n - 1; break;
    }
    for (auto* item : all) item->highlight(item == all[to]);
    ctx.vw.scroll_into_view(*all[to], all[to]->bounds());
  }

  element_ptr menu_;
  rect anchor_;
  menu_position pos_;
  bool inside_ = false;
  bool on_bar_ = false;
  bool closing_ = false;
};

}  // namespace

basic_button_menu::basic_button_menu(std::string text, menu_position pos, color body)
    : basic_button(std::move(text), 1.0f, body), position_(pos) {}

basic_button_menu::basic_button_menu(std::uint32_t icon_code_point, menu_position pos, color body)
    : basic_button(icon_code_point, 1.0f, body), position_(pos) {}

bool basic_button_menu::is_menu_open() const {
  auto layer = open_layer_.lock();
  auto v = open_view_.lock();
  return layer && v && v->has_layer(*layer) && !static_cast<menu_layer&>(*layer).closing();
}

void basic_button_menu::close_menu() {
  auto layer = open_layer_.lock();
  auto v = open_view_.lock();
  if (layer && v) static_cast<menu_layer&>(*layer).close(*v);
}

void basic_button_menu::clicked(context const& ctx) {
  if (on_open_menu) on_open_menu(*this);
  if (on_click) on_click(true);
  if (!menu_) return;
  auto layer = std::make_shared<menu_layer>(menu_, ctx.bounds, position_);
  open_layer_ = layer;
  open_view_ = ctx.vw.weak_from_this();
  ctx.vw.add(layer);
}

std::shared_ptr<basic_button_menu> button_menu(std::string text, menu_position pos, color body) {
  return std::make_shared<basic_button_menu>(std::move(text), pos, body);
}

std::shared_ptr<basic_button_menu> button_menu(std::uint32_t icon_code_point, menu_position pos, color body) {
  return std::make_shared<basic_button_menu>(icon_code_point, pos, body);
}

// ---- menu items ----------------------------------------------------------------------------------

namespace {
constexpr float item_margin = 15;  // room left and right of an item's text
}  // namespace

basic_menu_item::basic_menu_item(std::string text) : text_(std::move(text)) {}

view_limits basic_menu_item::limits(basic_context const&) const {
  font f = find_font(get_theme().label_font);
  float w = std::ceil(run_.width(f, text_)) + 2 * item_margin;
  float h = std::ceil(metrics(f).line_height()) + 8;
  return {{w, h}, {full_extent, h}};
}

void basic_menu_item::draw(context const& ctx) {
  auto const& t = get_theme();
  if (hilite_ || hover_ || highlighted_) {
    cairo_rectangle(ctx.canvas, ctx.bounds.left, ctx.bounds.top, ctx.bounds.width(), ctx.bounds.height());
    set_color(ctx.canvas, t.menu_hilite_color);
    cairo_fill(ctx.canvas);
  }
  font f = find_font(t.label_font);
  auto m = metrics(f);
  float baseline = ctx.bounds.top + (ctx.bounds.height() - m.line_height()) / 2 + m.ascent;
  // A text wider than the item's room between its margins is cut with an ellipsis.
  run_.draw_fitted(ctx.canvas, f, text_, ctx.bounds.width() - 2 * item_margin, {ctx.bounds.left + item_margin, baseline},
                   t.label_font_color, ctx.clip);
}

bool basic_menu_item::click(context const& ctx, mouse_button btn) {
  if (btn.down) {
    hilite_ = true;
    return true;
  }
  bool run = hilite_ && ctx.bounds.includes(btn.pos);
  hilite_ = false;
  if (run && on_click) on_click();
  return run;
}

std::shared_ptr<basic_menu_item> menu_item(std::string text) { return std::make_shared<basic_menu_item>(std::move(text)); }

// ---- selection menu ------------------------------------------------------------------------------

basic_selection_menu::basic_selection_menu(select_function on_sel, std::vector<std::string> items)
    : basic_button_menu(items.empty() ? std::string() : items.front(), menu_position::bottom_right,
                        get_theme().default_button_color),
      on_select(std::move(on_sel)),
      items_(std::move(items)) {
  // The menu is built afresh at every opening from the items.
  on_open_menu = [this](basic_button_menu& self) {
    std::vector<element_ptr> rows;
    std::weak_ptr<element> weak = weak_from_this();
    for (std::size_t i = 0; i < items_.size(); ++i) {
      auto item = menu_item(items_[i]);
      item->on_click = [weak, this, i] {
        if (weak.expired()) return;
        select(i);
        // The button lies in a layer under the menu: that layer is laid out again for its new text.
        if (auto v = menu_view()) v->refresh(*this);
        if (on_select) on_select(items_[i]);
      };
      rows.push_back(item);
    }
    self.menu(layer(vtile(std::move(rows)), panel()));
  };
}

namespace {
constexpr float mark_room = 22;
}

view_limits basic_selection_menu::limits(basic_context const& ctx) const {
  auto l = basic_button_menu::limits(ctx);
  l.min.x += mark_room;
  return l;
}

void basic_selection_menu::draw(context const& ctx) {
  draw_body(ctx);
  draw_face(ctx, {ctx.bounds.left, ctx.bounds.top, ctx.bounds.right - mark_room, ctx.bounds.bottom});
  font f = icon_font(1.0f);
  std::string mark = to_utf8(map_icon_code_point(0xE807));
  float w = mark_run_.width(f, mark);
  auto m = metrics(f);
  draw_text(ctx.canvas, f, mark, {ctx.bounds.right - mark_room / 2 - w / 2 - 4, ctx.bounds.center().y + m.ascent * 0.86f / 2},
            get_theme().button_text_color);
}

void basic_selection_menu::select(std::size_t index) {
  if (index >= items_.size()) return;
  selected_ = index;
  set_text(items_[index]);
}

std::shared_ptr<basic_selection_menu> selection_menu(basic_selection_menu::select_function on_select,
                                                     std::vector<std::string> items) {
  return std::make_shared<basic_selection_menu>(std::move(on_select), std::move(items));
}

}  // namespace kit
