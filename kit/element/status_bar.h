#pragma once
// The status bar with a busy animation: an indicator that sweeps across a background while the
// animation runs.
#include <chrono>
#include <memory>

#include "kit/element/element.h"

namespace kit {

class view;

// The busy animation: one step every period while it runs (period 0 = stopped) and the bar is shown
// in a view; a bar that is no longer laid out pauses (no steps, no redraws) until it is placed again.
// A step redraws only the bar's own rectangle: no layout, no measuring.
class busy_bar_base : public element {
 public:
  // Starts (period > 0) or stops (0) the animation; UI thread.
  void animate(std::chrono::duration<double> period);
  std::chrono::duration<double> animation_period() const { return period_; }
  bool is_animating() const { return period_.count() > 0; }
  // Steps taken since the animation started; the indicator position follows from it.
  long steps() const { return steps_; }
  // The indicator's left edge as a fraction 0..1 of the free room.
  float indicator_position() const;

  void layout(context const& ctx) override;

 private:
  void schedule();
  std::chrono::duration<double> period_{0};
  long steps_ = 0;
  unsigned generation_ = 0;   // a new animate() disowns the ticks scheduled before it
  bool scheduled_ = false;
  unsigned long laid_out_in_ = 0;  // the view's layout that last placed the bar
  std::weak_ptr<view> view_;
};

class basic_status_bar : public busy_bar_base {
 public:
  basic_status_bar(element_ptr background, element_ptr indicator);
  void draw(context const& ctx) override;
  element* hit_test(context const&, point) override { return nullptr; }
  // Width of the indicator as a fraction of the bar.
  static constexpr float indicator_fraction = 0.25f;
  rect indicator_bounds(rect const& bar) const;

 private:
  element_ptr background_;
  element_ptr indicator_;
};

std::shared_ptr<basic_status_bar> status_bar(element_ptr background, element_ptr indicator);

}  // namespace kit
