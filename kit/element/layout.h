#pragma once
// Elements that size and place others: margins, alignment, fixed and minimum sizes, tiles, layers
// and decks.
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "kit/element/element.h"

namespace kit {

// ---- margins: space around a subject, given as {left, top, right, bottom} -----------------------
class margin_element : public proxy_base {
 public:
  margin_element(rect m, element_ptr subject) : proxy_base(std::move(subject)), margin_(m) {}
  view_limits limits(basic_context const& ctx) const override;
  rect const& margins() const { return margin_; }

 protected:
  rect subject_bounds(basic_context const& ctx, rect const& outer) const override;

 private:
  rect margin_;
};

element_ptr margin(rect const& m, element_ptr subject);
element_ptr margin(float all, element_ptr subject);
element_ptr left_margin(float m, element_ptr subject);
element_ptr top_margin(float m, element_ptr subject);
element_ptr right_margin(float m, element_ptr subject);
element_ptr bottom_margin(float m, element_ptr subject);

// ---- alignment: the subject at its minimum size, placed at a fraction of the spare room ----------
// halign: 0 left, 0.5 centre, 1 right (width only); valign: 0 top, 0.5 middle, 1 bottom (height only).
// A subject with no size of its own on that axis (minimum 0) takes the room, up to its maximum.
class halign_element : public proxy_base {
 public:
  halign_element(float align, element_ptr subject) : proxy_base(std::move(subject)), align_(align) {}
  view_limits limits(basic_context const& ctx) const override;
  float align() const { return align_; }

 protected:
  rect subject_bounds(basic_context const& ctx, rect const& outer) const override;

 private:
  float align_;
};

class valign_element : public proxy_base {
 public:
  valign_element(float align, element_ptr subject) : proxy_base(std::move(subject)), align_(align) {}
  view_limits limits(basic_context const& ctx) const override;
  float align() const { return align_; }

 protected:
  rect subject_bounds(basic_context const& ctx, rect const& outer) const override;

 private:
  float align_;
};

element_ptr halign(float align, element_ptr subject);
element_ptr valign(float align, element_ptr subject);
element_ptr align_left(element_ptr subject);
element_ptr align_center(element_ptr subject);
element_ptr align_right(element_ptr subject);
element_ptr align_top(element_ptr subject);
element_ptr align_middle(element_ptr subject);
element_ptr align_bottom(element_ptr subject);
element_ptr align_center_middle(element_ptr subject);

// ---- sizes -------------------------------------------------------------------------------------
// A size element overrides the subject's limits on one or both axes (a value below 0 leaves that
// axis alone) and lays the subject out at no more than those limits, from the top left.
class size_element : public proxy_base {
 public:
  enum kind { fixed, minimum };
  size_element(kind k, extent size, element_ptr subject) : proxy_base(std::move(subject)), kind_(k), size_(size) {}
  view_limits limits(basic_context const& ctx) const override;

 protected:
  rect subject_bounds(basic_context const& ctx, rect const& outer) const override;

 private:
  kind kind_;
  extent size_;
};

element_ptr fixed_size(extent size, element_ptr subject);
// A minimum size raises the subject's least size to it; laid out in less room than the subject asks
// for, the subject takes the room (never less than the given size), cut at the edge.
element_ptr min_size(extent size, element_ptr subject);
element_ptr hsize(float width, element_ptr subject);       // fixed width
element_ptr vsize(float height, element_ptr subject);      // fixed height
element_ptr hmin_size(float width, element_ptr subject);   // minimum width
element_ptr vmin_size(float height, element_ptr subject);  // minimum height

// ---- tiles: children side by side (htile, left to right) or stacked (vtile, top to bottom) -------
// Each child gets its minimum; the room left over is shared evenly among the children that can still
// grow, none beyond its maximum. Across the tile every child takes the tile's full size.
class htile_element : public composite_base {
 public:
  using composite_base::composite_base;
  view_limits limits(basic_context const& ctx) const override;

 protected:
  void place_children(context const& ctx) override;
};

class vtile_element : public composite_base {
 public:
  using composite_base::composite_base;
  view_limits limits(basic_context const& ctx) const override;

 protected:
  void place_children(context const& ctx) override;
};

// ---- layers: children over each other in the same bounds --------------------------------------
// layer(a, b, c) puts a on top of b on top of c (the order in which "a over b" reads); children()
// holds them bottom first, as they are drawn.
class layer_element : public composite_base {
 public:
  using composite_base::composite_base;
  view_limits limits(basic_context const& ctx) const override;

 protected:
  void place_children(context const& ctx) override;
};

// A deck: layers of which only the selected one is shown and takes events.
class deck_element : public layer_element {
 public:
  using layer_element::layer_element;
  void draw(context const& ctx) override;
  element* hit_test(context const& ctx, point p) override;
  bool click(context const& ctx, mouse_button btn) override;
  bool scroll(context const& ctx, extent dir, point p) override;
  void select(std::size_t index) { selected_ = index; }
  std::size_t selected() const { return selected_; }

 private:
  std::size_t selected_ = 0;
};

element_ptr htile(std::vector<element_ptr> children);
element_ptr vtile(std::vector<element_ptr> children);
element_ptr layer(std::vector<element_ptr> top_first);
std::shared_ptr<deck_element> deck(std::vector<element_ptr> first_shown_first);

template <class... E>
element_ptr htile(E&&... e) { return htile(std::vector<element_ptr>{element_ptr(std::forward<E>(e))...}); }
template <class... E>
element_ptr vtile(E&&... e) { return vtile(std::vector<element_ptr>{element_ptr(std::forward<E>(e))...}); }
template <class... E>
element_ptr layer(E&&... e) { return layer(std::vector<element_ptr>{element_ptr(std::forward<E>(e))...}); }
template <class... E>
std::shared_ptr<deck_element> deck(E&&... e) { return deck(std::vector<element_ptr>{element_ptr(std::forward<E>(e))...}); }

// A rectangle of nothing, of a size.
element_ptr spacer(extent size);

}  // namespace kit
