// The vertical scroller.
#include "kit/element/scroller.h"

#include <algorithm>

#include "kit/element/paint.h"
#include "kit/theme.h"
#include "kit/view.h"

namespace kit {
namespace {
constexpr float min_thumb = 20;
constexpr float default_min_height = 250;  // a scroller asks for no more than this, scrolling the rest
}  // namespace

// Width follows the subject, but the least height is the subject's capped at 250, so a tall
// subject is scrolled rather than stretching its parent.
view_limits basic_vscroller::limits(basic_context const& ctx) const {
  auto l = subject().measured(ctx);
  return {{l.min.x, std::min(l.min.y, default_min_height)}, {l.max.x, full_extent}};
}

// Content 1000 high in a 250 viewport gives 750; content that fits gives 0, so the offset is
// pinned at the top.
float basic_vscroller::max_offset() const { return std::max(0.f, content_height_ - viewport_height_); }

void basic_vscroller::set_position(float y) { offset_ = std::clamp(y, 0.f, max_offset()); }

rect basic_vscroller::subject_bounds(basic_context const&, rect const& outer) const {
  // The subject gets at least the viewport's height and is shifted up by the offset, so offset 100
  // puts its top 100 above the scroller's.
  float h = std::max(content_height_, outer.height());
  return {outer.left, outer.top - offset_, outer.right, outer.top - offset_ + h};
}

void basic_vscroller::layout(context const& ctx) {
  bounds_ = ctx.bounds;
  viewport_height_ = ctx.bounds.height();
  content_height_ = subject().measured(ctx).min.y;
  // The content or viewport may have shrunk since the last layout, leaving the old offset past the
  // new end; clamping pulls it back.
  offset_ = std::clamp(offset_, 0.f, max_offset());
  // Must follow the three assignments above, since subject_bounds and max_offset read them.
  subject().layout(ctx.sub(&subject(), subject_bounds(ctx, ctx.bounds), ctx.bounds));
}

rect basic_vscroller::thumb_bounds() const {
  auto const& b = bounds_;
  float w = get_theme().scrollbar_width;
  if (!has_bar()) return {b.right - w, b.top, b.right, b.top};
  // The thumb is sized by the visible share: viewport 250 over content 1000 gives 62.5, never
  // under 20 nor over the viewport.
  float h = std::max(min_thumb, viewport_height_ * viewport_height_ / content_height_);
  h = std::min(h, viewport_height_);
  // The thumb moves along the free track in step with the offset: offset 375 of 750 puts it (250 −
  // 62.5) × 0.5 = 93.75 below the top.
  float top = b.top + (viewport_height_ - h) * (max_offset() > 0 ? offset_ / max_offset() : 0);
  return {b.right - w, top, b.right, top + h};
}

void basic_vscroller::draw(context const& ctx) {
  cairo_t* cr = ctx.canvas;
  cairo_save(cr);
  cairo_rectangle(cr, ctx.bounds.left, ctx.bounds.top, ctx.bounds.width(), ctx.bounds.height());
  cairo_clip(cr);
  auto sub = ctx.sub(&subject(), subject_bounds(ctx, ctx.bounds), ctx.bounds);
  draw_child(sub, subject());
  cairo_restore(cr);
  if (!has_bar()) return;
  auto const& t = get_theme();
  rect thumb = inset(thumb_bounds(), 2, 1);
  round_rect(cr, thumb, (thumb.width()) / 2);
  set_color(cr, t.scrollbar_color);
  cairo_fill(cr);
}

element* basic_vscroller::hit_test(context const& ctx, point p) {
  if (!ctx.bounds.includes(p)) return nullptr;
  // The bar strip is hit as the scroller itself, so presses there reach the bar handling in click
  // and not the subject.
  if (has_bar() && p.x >= ctx.bounds.right - get_theme().scrollbar_width) return this;
  auto* hit = subject().hit_test(ctx.sub(&subject(), subject_bounds(ctx, ctx.bounds), ctx.bounds), p);
  return hit ? hit : this;
}

bool basic_vscroller::click(context const& ctx, mouse_button btn) {
  auto sub = ctx.sub(&subject(), subject_bounds(ctx, ctx.bounds), ctx.bounds);
  if (btn.down) {
    // Cleared on every press, so a later release is forwarded only when this press went to the
    // subject.
    subject_tracking_ = false;
    if (has_bar() && btn.pos.x >= ctx.bounds.right - get_theme().scrollbar_width) {
      rect thumb = thumb_bounds();
      if (btn.pos.y >= thumb.top && btn.pos.y < thumb.bottom) {
        dragging_bar_ = true;
        drag_start_y_ = btn.pos.y;
        drag_start_offset_ = offset_;
      } else {
        // Above or below the thumb: one page up or down.
        set_position(offset_ + (btn.pos.y < thumb.top ? -viewport_height_ : viewport_height_));
        ctx.vw.refresh(*this);
      }
      return true;
    }
    if (!subject().is_enabled()) return false;
    subject_tracking_ = subject().click(sub, btn);
    return subject_tracking_;
  }
  if (dragging_bar_) {
    dragging_bar_ = false;
    return true;
  }
  bool was = subject_tracking_;
  subject_tracking_ = false;
  // A release reaches the subject only if the subject accepted the press.
  return was && subject().click(sub, btn);
}

void basic_vscroller::drag(context const& ctx, mouse_button btn) {
  if (dragging_bar_) {
    // Pointer movement is scaled by max_offset over the free track: track 187.5 and max 750 move
    // the content 4 for each pointer pixel.
    float track = viewport_height_ - thumb_bounds().height();
    if (track > 0) set_position(drag_start_offset_ + (btn.pos.y - drag_start_y_) * max_offset() / track);
    ctx.vw.refresh(*this);
    return;
  }
  if (subject_tracking_) subject().drag(ctx.sub(&subject(), subject_bounds(ctx, ctx.bounds), ctx.bounds), btn);
}

bool basic_vscroller::scroll(context const& ctx, extent dir, point p) {
  // An inner scroller under the pointer goes first.
  if (subject().is_enabled() && subject().scroll(ctx.sub(&subject(), subject_bounds(ctx, ctx.bounds), ctx.bounds), dir, p))
    return true;
  if (!has_bar()) return false;
  float before = offset_;
  set_position(offset_ + dir.y * get_theme().scroll_step);
  if (offset_ != before) {
    // Only the offset changed: place the content again here and redraw the viewport, not the view.
    ctx.vw.layout_part(*this, ctx);
    ctx.vw.redraw(*this, ctx.bounds);
  }
  return true;
}

// Scrolls just enough to bring r into view and returns r where it now lies: with bounds 0..250, r
// at 300..350 scrolls 100 and comes back as 200..250.
rect basic_vscroller::reveal(rect r) {
  float old = offset_, want = offset_;
  if (r.bottom > bounds_.bottom) want += r.bottom - bounds_.bottom;
  // When r is taller than the viewport, its top is aligned with the viewport's top instead of its
  // bottom.
  if (r.top - (want - old) < bounds_.top) want = old - (bounds_.top - r.top);  // the top edge wins
  set_position(want);
  float moved = offset_ - old;
  return {r.left, r.top - moved, r.right, r.bottom - moved};
}

std::shared_ptr<basic_vscroller> vscroller(element_ptr subject) { return std::make_shared<basic_vscroller>(std::move(subject)); }

}  // namespace kit
