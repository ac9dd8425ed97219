// Dialog templates and popups.
#include "kit/element/dialog.h"

#include <algorithm>
#include <chrono>

#include "kit/element/button.h"
#include "kit/element/input_box.h"
#include "kit/element/layout.h"
#include "kit/element/visuals.h"
#include "kit/view.h"

namespace kit {
namespace {

// The content over the button row. Given less room than they ask for, the button row keeps its
// height at the bottom and the content is cut at the edges of the room left to it.
class dialog_rows : public composite_base {
 public:
  dialog_rows(element_ptr content, element_ptr buttons) : composite_base({std::move(content), std::move(buttons)}) {}

  view_limits limits(basic_context const& ctx) const override {
    auto c = children_[0]->limits(ctx), b = children_[1]->limits(ctx);
    return {{std::max(c.min.x, b.min.x), c.min.y + b.min.y}, {full_extent, full_extent}};
  }

  void draw(context const& ctx) override {
    if (child_bounds_.size() != 2) return;
    rect const& room = child_bounds_[0];
    cairo_t* cr = ctx.canvas;
    cairo_save(cr);
    cairo_rectangle(cr, room.left, room.top, room.width(), room.height());
    cairo_clip(cr);
    draw_child(ctx.sub(children_[0].get(), room, room), *children_[0]);
    cairo_restore(cr);
    draw_child(ctx.sub(children_[1].get(), child_bounds_[1]), *children_[1]);
  }

 protected:
  void place_children(context const& ctx) override {
    rect const& b = ctx.bounds;
    float row = std::min(children_[1]->limits(ctx).min.y, b.height());
    child_bounds_[0] = {b.left, b.top, b.right, b.bottom - row};
    child_bounds_[1] = {b.left, b.bottom - row, b.right, b.bottom};
  }
};

// The frame's margin around the rows. In a view too small for the rows with the full margin, the
// margin gives way first, down to the gap between the buttons, before the rows are cut.
class dialog_margin : public proxy_base {
 public:
  dialog_margin(float full, float least, element_ptr rows) : proxy_base(std::move(rows)), full_(full), least_(least) {}

  view_limits limits(basic_context const& ctx) const override {
    auto l = subject().limits(ctx);
    return {{l.min.x + 2 * full_, l.min.y + 2 * full_}, {full_extent, full_extent}};
  }

 protected:
  rect subject_bounds(basic_context const& ctx, rect const& outer) const override {
    auto min = subject().limits(ctx).min;
    auto side = [&](float room, float need) { return std::clamp((room - need) / 2, least_, full_); };
    float mx = side(outer.width(), min.x), my = side(outer.height(), min.y);
    return {outer.left + mx, outer.top + my, std::max(outer.left + mx, outer.right - mx),
            std::max(outer.top + my, outer.bottom - my)};
  }

 private:
  float full_, least_;
};

element_ptr dialog_body(element_ptr content, std::shared_ptr<basic_button> const& ok,
                        std::shared_ptr<basic_button> const& cancel) {
  auto const& t = get_theme();
  element_ptr buttons = cancel ? htile(hsize(t.dialog_button_size, cancel),
                                       left_margin(t.dialog_button_gap, hsize(t.dialog_button_size, ok)))
                               : htile(hsize(t.dialog_button_size, ok));
  element_ptr inner = std::make_shared<dialog_rows>(bottom_margin(t.dialog_button_gap, std::move(content)),
                                                    align_right(std::move(buttons)));
  return layer(std::make_shared<dialog_margin>(t.dialog_margin, t.dialog_button_gap, std::move(inner)),
               panel(t.dialog_opacity));
}

// A button press runs the action, then posts the dialog's removal; only the first press of any of
// the dialog's buttons does.
void wire(std::shared_ptr<basic_button> const& b, view& v, std::weak_ptr<basic_dialog> dialog, std::function<void()> action) {
  b->on_click = [vp = &v, dialog = std::move(dialog), action = std::move(action)](bool) {
    auto d = dialog.lock();
    if (!d || !d->begin_closing(*vp)) return;
    if (action) action();
    close_popup(*vp, d);
  };
}

bool holds(element const& root, element const* e) {
  if (&root == e) return true;
  for (std::size_t i = 0, n = root.child_count(); i < n; ++i)
    if (auto* c = root.child(i); c && holds(*c, e)) return true;
  return false;
}

}  // namespace

basic_dialog::basic_dialog(view&, element_ptr content, std::shared_ptr<basic_button> ok, std::shared_ptr<basic_button> cancel)
    : proxy_base(dialog_body(std::move(content), ok, cancel)), ok_(std::move(ok)), cancel_(std::move(cancel)) {}

view_limits basic_dialog::limits(basic_context const& ctx) const { return {subject().limits(ctx).min, {full_extent, full_extent}}; }

// At its least size, centred, and never larger than the view: a body that asks for more is laid
// out in the view's size.
rect basic_dialog::subject_bounds(basic_context const& ctx, rect const& outer) const {
  extent s = subject().limits(ctx).min;
  s = {std::min(s.x, outer.width()), std::min(s.y, outer.height())};
  float left = outer.left + (outer.width() - s.x) / 2, top = outer.top + (outer.height() - s.y) / 2;
  return {left, top, left + s.x, top + s.y};
}

bool basic_dialog::begin_closing(view& v) {
  if (closing_) return false;
  closing_ = true;
  if (holds(*this, v.focused())) v.focus(nullptr);
  return true;
}

element* basic_dialog::hit_test(context const& ctx, point p) {
  auto* hit = closing_ ? nullptr : proxy_base::hit_test(ctx, p);
  return hit ? hit : this;  // modal: every point belongs to the dialog
}

bool basic_dialog::click(context const& ctx, mouse_button btn) {
  if (!closing_) proxy_base::click(ctx, btn);
  return true;
}

bool basic_dialog::scroll(context const& ctx, extent dir, point p) {
  if (!closing_) proxy_base::scroll(ctx, dir, p);
  return true;
}

// The dialog takes Enter and Escape only; every other key goes on to the host's text path and to
// the focused element, so typing reaches an input box inside the dialog. A closing dialog takes
// every key and does nothing with it.
bool basic_dialog::key(context const& ctx, key_info k) {
  if (closing_) return true;
  if (proxy_base::key(ctx, k)) return true;
  bool escape_used = k.key == key_code::escape && cancel_;
  if (k.key != key_code::enter && !escape_used) return false;
  if (k.action != key_action::press) return true;
  if (k.key == key_code::enter) press_ok();
  else press_cancel();
  return true;
}

void basic_dialog::press_ok() {
  if (ok_->on_click) ok_->on_click(true);
}

void basic_dialog::press_cancel() {
  if (cancel_ && cancel_->on_click) cancel_->on_click(true);
}

dialog_ptr dialog1(view& v, element_ptr content, std::function<void()> on_ok, std::string ok_text, color ok_color) {
  auto ok = button(std::move(ok_text), 1.0f, ok_color);
  auto d = std::make_shared<basic_dialog>(v, std::move(content), ok, nullptr);
  wire(ok, v, d, std::move(on_ok));
  return d;
}

dialog_ptr dialog2(view& v, element_ptr content, std::function<void()> on_ok, std::function<void()> on_cancel,
                   std::string ok_text, std::string cancel_text, color ok_color, color cancel_color) {
  auto ok = button(std::move(ok_text), 1.0f, ok_color);
  auto cancel = button(std::move(cancel_text), 1.0f, cancel_color);
  auto d = std::make_shared<basic_dialog>(v, std::move(content), ok, cancel);
  wire(ok, v, d, std::move(on_ok));
  wire(cancel, v, d, std::move(on_cancel));
  return d;
}

void show_popup(view& v, element_ptr dialog) {
  v.post_after(std::chrono::milliseconds(10), [vp = &v, dialog = std::move(dialog)] {
    if (!dialog || vp->has_layer(*dialog)) return;
    vp->add(dialog);
    // A dialog that asks for text opens with the caret in its first input box.
    if (auto* box = find_element<basic_input_box>(*dialog); box && box->is_enabled()) vp->focus(box);
  });
}

void show_popup(std::shared_ptr<view> const& v, element_ptr dialog) {
  if (v) show_popup(*v, std::move(dialog));
}

void close_popup(view& v, element_ptr const& dialog) {
  v.post([vp = &v, dialog] { vp->remove(dialog); });
}

}  // namespace kit
