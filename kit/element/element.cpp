// Default element behaviour, proxies and composites.
#include "kit/element/element.h"

#include <atomic>

#include "kit/theme.h"
#include "kit/view.h"

namespace kit {

namespace {
// Counts element constructions from every thread; relaxed order is enough because only the count
// itself is read, never other data through it.
std::atomic<std::size_t> constructed{0};
}  // namespace

element::element() { constructed.fetch_add(1, std::memory_order_relaxed); }

std::size_t elements_constructed() { return constructed.load(std::memory_order_relaxed); }

view_limits element::limits(basic_context const&) const { return {}; }

// A pass of 0 means no measuring pass is running, so limits() is recomputed on every call.
// Otherwise the cache is keyed by the pass number. For example, the first call in pass 3 computes
// limits and sets measured_in_ to 3, and later calls in pass 3 return the stored value.
// measured_in_ starts at 0, so a fresh element never reads a stale cache.
view_limits element::measured(basic_context const& ctx) const {
  const unsigned long pass = ctx.vw.measuring_pass();
  if (pass == 0) return limits(ctx);
  if (measured_in_ != pass) {
    measured_ = limits(ctx);
    measured_in_ = pass;
  }
  return measured_;
}
// The default layout only records the bounds; leaves have no children to place.
void element::layout(context const& ctx) { bounds_ = ctx.bounds; }
void element::draw(context const&) {}
element* element::hit_test(context const& ctx, point p) { return ctx.bounds.includes(p) ? this : nullptr; }
bool element::click(context const&, mouse_button) { return false; }
void element::drag(context const&, mouse_button) {}
bool element::key(context const&, key_info) { return false; }
bool element::text(context const&, text_info) { return false; }
bool element::scroll(context const&, extent, point) { return false; }

// Children wholly outside the clip are skipped. Enabled elements draw between save and restore, so
// clip or colour changes don't leak to siblings. Disabled ones draw into a group that is then
// painted at the theme's disabled opacity.
void draw_child(context const& ctx, element& e) {
  if (!intersects(ctx.bounds, ctx.clip)) return;
  cairo_t* cr = ctx.canvas;
  if (e.is_enabled()) {
    cairo_save(cr);
    e.draw(ctx);
    cairo_restore(cr);
  } else {
    // The group is as large as the clip: keep it to the element.
    cairo_save(cr);
    cairo_rectangle(cr, ctx.bounds.left - 2, ctx.bounds.top - 2, ctx.bounds.width() + 4, ctx.bounds.height() + 4);
    cairo_clip(cr);
    cairo_push_group(cr);
    e.draw(ctx);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, get_theme().disabled_opacity);
    cairo_restore(cr);
  }
}

// ---- proxy -------------------------------------------------------------------------------------

proxy_base::proxy_base(element_ptr subject) : subject_(std::move(subject)) {}

rect proxy_base::subject_bounds(basic_context const&, rect const& outer) const { return outer; }

// Recomputed from ctx.bounds on every event rather than taken from the subject's stored bounds, so
// events use the bounds they are given.
context proxy_base::subject_context(context const& ctx) const {
  return ctx.sub(subject_.get(), subject_bounds(ctx, ctx.bounds));
}

view_limits proxy_base::limits(basic_context const& ctx) const { return subject_->limits(ctx); }

void proxy_base::layout(context const& ctx) {
  bounds_ = ctx.bounds;
  subject_->layout(subject_context(ctx));
}

// Where the last layout placed the subject: drawing measures nothing.
void proxy_base::draw(context const& ctx) { draw_child(ctx.sub(subject_.get(), subject_->bounds()), *subject_); }

// Returns only what the subject's hit test returns, never the proxy itself. A point outside the
// proxy or a disabled subject yields nullptr.
element* proxy_base::hit_test(context const& ctx, point p) {
  if (!ctx.bounds.includes(p) || !subject_->is_enabled()) return nullptr;
  return subject_->hit_test(subject_context(ctx), p);
}

bool proxy_base::click(context const& ctx, mouse_button btn) {
  if (!subject_->is_enabled()) return false;
  return subject_->click(subject_context(ctx), btn);
}

void proxy_base::drag(context const& ctx, mouse_button btn) {
  if (subject_->is_enabled()) subject_->drag(subject_context(ctx), btn);
}

bool proxy_base::key(context const& ctx, key_info k) {
  return subject_->is_enabled() && subject_->key(subject_context(ctx), k);
}

bool proxy_base::text(context const& ctx, text_info t) {
  return subject_->is_enabled() && subject_->text(subject_context(ctx), t);
}

bool proxy_base::scroll(context const& ctx, extent dir, point p) {
  return subject_->is_enabled() && subject_->scroll(subject_context(ctx), dir, p);
}

bool proxy_base::wants_focus() const { return subject_->wants_focus(); }
void proxy_base::begin_focus() { subject_->begin_focus(); }
void proxy_base::end_focus() { subject_->end_focus(); }

// ---- composite ---------------------------------------------------------------------------------

composite_base::composite_base(std::vector<element_ptr> children) : children_(std::move(children)) {}

// No child_bounds_ entry is added, so until the next layout the loops, bounded by both sizes, skip
// the new child.
void composite_base::push_back(element_ptr e) { children_.push_back(std::move(e)); }

// tracking_ is cleared as well, so a later release or drag is never sent to a removed child.
void composite_base::clear() {
  children_.clear();
  child_bounds_.clear();
  tracking_ = nullptr;
}

// child_bounds_ is sized to the children before place_children, so each slot can be written by
// index. Each child is then laid out in its rect.
void composite_base::layout(context const& ctx) {
  bounds_ = ctx.bounds;
  child_bounds_.assign(children_.size(), rect{});
  place_children(ctx);
  for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->layout(ctx.sub(children_[i].get(), child_bounds_[i]));
}

// Drawn first to last, so later children paint over earlier ones.
void composite_base::draw(context const& ctx) {
  for (std::size_t i = 0; i < children_.size() && i < child_bounds_.size(); ++i)
    if (intersects(child_bounds_[i], ctx.clip)) draw_child(ctx.sub(children_[i].get(), child_bounds_[i]), *children_[i]);
}

// Searched last to first so the topmost child wins. A child whose hit test returns nullptr lets
// lower children try.
element* composite_base::hit_test(context const& ctx, point p) {
  for (std::size_t i = std::min(children_.size(), child_bounds_.size()); i-- > 0;)
    if (child_bounds_[i].includes(p) && children_[i]->is_enabled())
      if (auto* hit = children_[i]->hit_test(ctx.sub(children_[i].get(), child_bounds_[i]), p)) return hit;
  return nullptr;
}

// On a press, the topmost enabled child under the pointer that takes it becomes tracking_. The
// release goes to that child wherever the pointer is, even outside its bounds. It is dropped,
// returning false, when that child is no longer among the children.
bool composite_base::click(context const& ctx, mouse_button btn) {
  if (btn.down) {
    tracking_ = nullptr;
    for (std::size_t i = std::min(children_.size(), child_bounds_.size()); i-- > 0;) {
      auto& c = children_[i];
      if (!child_bounds_[i].includes(btn.pos) || !c->is_enabled()) continue;
      if (c->click(ctx.sub(c.get(), child_bounds_[i]), btn)) {
        tracking_ = c.get();
        return true;
      }
    }
    return false;
  }
  element* t = tracking_;
  tracking_ = nullptr;
  for (std::size_t i = 0; i < children_.size() && i < child_bounds_.size(); ++i)
    if (children_[i].get() == t) return t->click(ctx.sub(t, child_bounds_[i]), btn);
  return false;
}

// Only the child that took the press gets drags, and only while it stays enabled.
void composite_base::drag(context const& ctx, mouse_button btn) {
  for (std::size_t i = 0; i < children_.size() && i < child_bounds_.size(); ++i)
    if (children_[i].get() == tracking_ && tracking_->is_enabled()) tracking_->drag(ctx.sub(tracking_, child_bounds_[i]), btn);
}

// A child that declines the scroll lets the ones beneath it under the point try.
bool composite_base::scroll(context const& ctx, extent dir, point p) {
  for (std::size_t i = std::min(children_.size(), child_bounds_.size()); i-- > 0;) {
    auto& c = children_[i];
    if (child_bounds_[i].includes(p) && c->is_enabled() && c->scroll(ctx.sub(c.get(), child_bounds_[i]), dir, p))
      return true;
  }
  return false;
}

}  // namespace kit
