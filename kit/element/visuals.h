#pragma once
// Plain painted elements: boxes, rounded boxes, panels, frames and title bars. They fill whatever
// bounds they get and take no input.
#include <memory>

#include "kit/element/element.h"
#include "kit/theme.h"

namespace kit {

class box_element : public element {
 public:
  explicit box_element(color c) : color_(c) {}
  void draw(context const& ctx) override;
  element* hit_test(context const&, point) override { return nullptr; }
  color fill() const { return color_; }

 private:
  color color_;
};

class rbox_element : public element {
 public:
  rbox_element(color c, float radius) : color_(c), radius_(radius) {}
  void draw(context const& ctx) override;
  element* hit_test(context const&, point) override { return nullptr; }
  color fill() const { return color_; }
  float radius() const { return radius_; }

 private:
  color color_;
  float radius_;
};

// The theme's panel colour at an opacity, with rounded corners.
class panel_element : public element {
 public:
  explicit panel_element(float opacity) : opacity_(opacity) {}
  void draw(context const& ctx) override;
  element* hit_test(context const&, point) override { return nullptr; }
  float opacity() const { return opacity_; }

 private:
  float opacity_;
};

class frame_element : public element {
 public:
  void draw(context const& ctx) override;
  element* hit_test(context const&, point) override { return nullptr; }
};

class title_bar_element : public element {
 public:
  void draw(context const& ctx) override;
  element* hit_test(context const&, point) override { return nullptr; }
};

std::shared_ptr<box_element> box(color c);
std::shared_ptr<rbox_element> rbox(color c, float radius = 4);
// A panel at the alpha of the theme's panel colour, or at the opacity given.
std::shared_ptr<panel_element> panel();
std::shared_ptr<panel_element> panel(float opacity);
std::shared_ptr<frame_element> frame();
std::shared_ptr<title_bar_element> title_bar();

}  // namespace kit
