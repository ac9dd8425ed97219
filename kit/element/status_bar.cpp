// The status bar and its busy animation.
#include "kit/element/status_bar.h"

#include <chrono>

#include "kit/view.h"

namespace kit {
namespace {
constexpr long steps_per_sweep = 40;  // steps for the indicator to cross the bar once
}

void busy_bar_base::animate(std::chrono::duration<double> period) {
  period_ = period.count() > 0 ? period : std::chrono::duration<double>(0);
  ++generation_;
  scheduled_ = false;
  if (is_animating()) schedule();
  if (auto v = view_.lock()) v->refresh();
}

float busy_bar_base::indicator_position() const {
  long k = steps_ % (2 * steps_per_sweep);
  long along = k < steps_per_sweep ? k : 2 * steps_per_sweep - k;
  return static_cast<float>(along) / static_cast<float>(steps_per_sweep);
}

void busy_bar_base::layout(context const& ctx) {
  element::layout(ctx);
  view_ = ctx.vw.weak_from_this();
  laid_out_in_ = ctx.vw.layout_count();
  if (is_animating() && !scheduled_) schedule();
}

void busy_bar_base::schedule() {
  auto v = view_.lock();
  if (!v) return;
  scheduled_ = true;
  auto delay = std::chrono::duration_cast<clock::duration>(period_);
  std::weak_ptr<element> weak = weak_from_this();
  unsigned gen = generation_;
  std::weak_ptr<view> weak_view = v;
  v->post_after(delay, [weak, weak_view, gen] {
    auto self = std::static_pointer_cast<busy_bar_base>(weak.lock());
    if (!self || self->generation_ != gen) return;
    self->scheduled_ = false;
    if (!self->is_animating()) return;
    auto view = weak_view.lock();
    // Laid out in another view since: step on there.
    if (view.get() != self->view_.lock().get()) return self->schedule();
    // The bar steps while its view shows it; once it is no longer laid out (a status screen replaced
    // the panel) it neither steps nor redraws, and the next layout that places it starts it again.
    // Placed by the latest layout is shown; only while a new layout is pending is the view searched.
    if (!view) return;
    bool shown = view->needs_layout() ? view->shows(*self) : self->laid_out_in_ == view->layout_count();
    if (!shown) return;
    ++self->steps_;
    view->redraw(self->bounds_);
    self->schedule();
  });
}

basic_status_bar::basic_status_bar(element_ptr background, element_ptr indicator)
    : background_(std::move(background)), indicator_(std::move(indicator)) {}

rect basic_status_bar::indicator_bounds(rect const& bar) const {
  float w = bar.width() * indicator_fraction;
  float left = bar.left + (bar.width() - w) * indicator_position();
  return {left, bar.top, left + w, bar.bottom};
}

void basic_status_bar::draw(context const& ctx) {
  background_->layout(ctx.sub(background_.get(), ctx.bounds));
  draw_child(ctx.sub(background_.get(), ctx.bounds), *background_);
  if (!is_animating()) return;
  rect ib = indicator_bounds(ctx.bounds);
  indicator_->layout(ctx.sub(indicator_.get(), ib));
  draw_child(ctx.sub(indicator_.get(), ib), *indicator_);
}

std::shared_ptr<basic_status_bar> status_bar(element_ptr background, element_ptr indicator) {
  return std::make_shared<basic_status_bar>(std::move(background), std::move(indicator));
}

}  // namespace kit
