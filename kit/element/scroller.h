#pragma once
// A vertical scroller: shows its subject at the scroller's width and the subject's own height, moved
// by the wheel and by a bar that can be dragged (or clicked above or below its thumb to page).
#include <memory>

#include "kit/element/element.h"

namespace kit {

class basic_vscroller : public proxy_base {
 public:
  explicit basic_vscroller(element_ptr subject) : proxy_base(std::move(subject)) {}

  view_limits limits(basic_context const& ctx) const override;
  void layout(context const& ctx) override;
  void draw(context const& ctx) override;
  element* hit_test(context const& ctx, point p) override;
  bool click(context const& ctx, mouse_button btn) override;
  void drag(context const& ctx, mouse_button btn) override;
  bool scroll(context const& ctx, extent dir, point p) override;
  rect reveal(rect r) override;

  // How far the subject is scrolled (0 at the top); set_position clamps and needs a layout to show.
  float position() const { return offset_; }
  void set_position(float y);
  float content_height() const { return content_height_; }
  bool has_bar() const { return content_height_ > viewport_height_; }
  rect thumb_bounds() const;

 protected:
  rect subject_bounds(basic_context const& ctx, rect const& outer) const override;

 private:
  float max_offset() const;
  float offset_ = 0;
  float content_height_ = 0;
  float viewport_height_ = 0;
  bool dragging_bar_ = false;
  float drag_start_y_ = 0;
  float drag_start_offset_ = 0;
  bool subject_tracking_ = false;
};

std::shared_ptr<basic_vscroller> vscroller(element_ptr subject);

}  // namespace kit
