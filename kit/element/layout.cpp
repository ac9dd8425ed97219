// Margins, alignment, sizes, tiles, layers and decks.
#include "kit/element/layout.h"

#include <algorithm>

namespace kit {
namespace {

// This keeps a maximum from growing past full_extent when margins are added to an unbounded size.
float clamp_extent(float v) { return std::min(v, full_extent); }

// Shares `room` among items with limits [min, max]: each gets its min, the rest evenly among those
// that can still grow, none beyond its max.
std::vector<float> share(std::vector<std::pair<float, float>> const& lim, float room) {
  // Worked case: room 100 with limits [10,20], [10,200], [0,200]. The minimums use 20, which
  // leaves 80. In the first round each of the 3 items can take 26.67: the first is capped at 20,
  // and the others reach 36.67 and 26.67, with 16.67 left over. In the next round 2 items grow by
  // 8.33 each, giving 20, 45 and 35, which is 100.
  std::vector<float> size(lim.size());
  float spare = room;
  for (std::size_t i = 0; i < lim.size(); ++i) {
    size[i] = lim[i].first;
    spare -= size[i];
  }
  // The 0.01 tolerance stops the loop on float leftovers. When the minimums exceed the room, spare
  // is negative, the loop is skipped, and the items keep their minimums and overflow.
  while (spare > 0.01f) {
    std::size_t growing = 0;
    for (std::size_t i = 0; i < lim.size(); ++i)
      if (size[i] < lim[i].second) ++growing;
    // When every item is at its maximum, the spare room is left unused.
    if (growing == 0) break;
    float each = spare / static_cast<float>(growing);
    for (std::size_t i = 0; i < lim.size(); ++i) {
      if (size[i] >= lim[i].second) continue;
      float add = std::min(each, lim[i].second - size[i]);
      size[i] += add;
      spare -= add;
    }
  }
  return size;
}

}  // namespace

// ---- margins -------------------------------------------------------------------------------------

view_limits margin_element::limits(basic_context const& ctx) const {
  auto l = subject().measured(ctx);
  float dx = margin_.left + margin_.right, dy = margin_.top + margin_.bottom;
  // A subject 30 wide with margins of 10 on each side needs at least 50.
  l.min.x += dx;
  l.min.y += dy;
  l.max.x = clamp_extent(l.max.x + dx);
  l.max.y = clamp_extent(l.max.y + dy);
  return l;
}

rect margin_element::subject_bounds(basic_context const&, rect const& b) const {
  rect r{b.left + margin_.left, b.top + margin_.top, b.right - margin_.right, b.bottom - margin_.bottom};
  // Margins wider or taller than the bounds collapse the subject to an empty rect rather than an
  // inverted one.
  r.right = std::max(r.right, r.left);
  r.bottom = std::max(r.bottom, r.top);
  return r;
}

element_ptr margin(rect const& m, element_ptr subject) { return std::make_shared<margin_element>(m, std::move(subject)); }
element_ptr margin(float all, element_ptr subject) { return margin({all, all, all, all}, std::move(subject)); }
element_ptr left_margin(float m, element_ptr subject) { return margin({m, 0, 0, 0}, std::move(subject)); }
element_ptr top_margin(float m, element_ptr subject) { return margin({0, m, 0, 0}, std::move(subject)); }
element_ptr right_margin(float m, element_ptr subject) { return margin({0, 0, m, 0}, std::move(subject)); }
element_ptr bottom_margin(float m, element_ptr subject) { return margin({0, 0, 0, m}, std::move(subject)); }

// ---- alignment -----------------------------------------------------------------------------------

view_limits halign_element::limits(basic_context const& ctx) const {
  auto l = subject().measured(ctx);
  // Horizontally any width is accepted, since the subject is placed within whatever room is given;
  // the height keeps the subject's own limits.
  return {l.min, {full_extent, l.max.y}};
}

rect halign_element::subject_bounds(basic_context const& ctx, rect const& b) const {
  auto l = subject().measured(ctx);
  // An element without a width of its own (minimum 0) takes what it is given, up to its maximum.
  float w = std::min(l.min.x > 0 ? l.min.x : l.max.x, b.width());
  float left = b.left + (b.width() - w) * align_;
  return {left, b.top, left + w, b.bottom};
}

view_limits valign_element::limits(basic_context const& ctx) const {
  auto l = subject().measured(ctx);
  return {l.min, {l.max.x, full_extent}};
}

rect valign_element::subject_bounds(basic_context const& ctx, rect const& b) const {
  auto l = subject().measured(ctx);
  // This mirrors halign vertically, using the minimum height or, when that is 0, the maximum,
  // capped at the room.
  float h = std::min(l.min.y > 0 ? l.min.y : l.max.y, b.height());
  float top = b.top + (b.height() - h) * align_;
  return {b.left, top, b.right, top + h};
}

element_ptr halign(float align, element_ptr subject) { return std::make_shared<halign_element>(align, std::move(subject)); }
element_ptr valign(float align, element_ptr subject) { return std::make_shared<valign_element>(align, std::move(subject)); }
element_ptr align_left(element_ptr subject) { return halign(0, std::move(subject)); }
element_ptr align_center(element_ptr subject) { return halign(0.5f, std::move(subject)); }
element_ptr align_right(element_ptr subject) { return halign(1, std::move(subject)); }
element_ptr align_top(element_ptr subject) { return valign(0, std::move(subject)); }
element_ptr align_middle(element_ptr subject) { return valign(0.5f, std::move(subject)); }
element_ptr align_bottom(element_ptr subject) { return valign(1, std::move(subject)); }
// Nests a vertical alignment inside a horizontal one, so the subject sits centred on both axes.
element_ptr align_center_middle(element_ptr subject) { return halign(0.5f, valign(0.5f, std::move(subject))); }

// ---- sizes ---------------------------------------------------------------------------------------

view_limits size_element::limits(basic_context const& ctx) const {
  auto l = subject().measured(ctx);
  // A negative size leaves that axis as the subject has it. For minimum with a subject of min 30
  // and max 80: a size of 50 gives min 50, max 80, and a size of 100 gives min 100, max 100.
  auto apply = [&](float size, float& min, float& max) {
    if (size < 0) return;
    if (kind_ == fixed) {
      min = max = size;
    } else {
      min = std::max(min, size);
      max = std::max(max, min);
    }
  };
  apply(size_.x, l.min.x, l.max.x);
  apply(size_.y, l.min.y, l.max.y);
  return l;
}

rect size_element::subject_bounds(basic_context const& ctx, rect const& b) const {
  // These are this element's own raised limits. For minimum, the least size is then set back to
  // the given size, so a subject of min 80 with a minimum of 50 laid out in 60 gets 60.
  auto l = measured(ctx);
  // A minimum size holds the subject at no less than that size on its axis; given less room than the
  // subject asks for, the subject takes the room, and what does not fit is cut at the edge.
  if (kind_ == minimum) {
    if (size_.x >= 0) l.min.x = size_.x;
    if (size_.y >= 0) l.min.y = size_.y;
  }
  float w = std::clamp(b.width(), l.min.x, l.max.x);
  float h = std::clamp(b.height(), l.min.y, l.max.y);
  // The subject is anchored at the top left; any room left beyond its maximum stays empty.
  return {b.left, b.top, b.left + w, b.top + h};
}

element_ptr fixed_size(extent size, element_ptr subject) {
  return std::make_shared<size_element>(size_element::fixed, size, std::move(subject));
}
element_ptr min_size(extent size, element_ptr subject) {
  return std::make_shared<size_element>(size_element::minimum, size, std::move(subject));
}
// A -1 leaves the other axis to the subject.
element_ptr hsize(float width, element_ptr subject) { return fixed_size({width, -1}, std::move(subject)); }
element_ptr vsize(float height, element_ptr subject) { return fixed_size({-1, height}, std::move(subject)); }
element_ptr hmin_size(float width, element_ptr subject) { return min_size({width, -1}, std::move(subject)); }
element_ptr vmin_size(float height, element_ptr subject) { return min_size({-1, height}, std::move(subject)); }

// ---- tiles ---------------------------------------------------------------------------------------

view_limits htile_element::limits(basic_context const& ctx) const {
  // The widths add up, while across the tile the tallest minimum and the smallest maximum win.
  view_limits l{{0, 0}, {0, full_extent}};
  for (auto const& c : children_) {
    auto cl = c->measured(ctx);
    l.min.x += cl.min.x;
    l.max.x += cl.max.x;
    l.min.y = std::max(l.min.y, cl.min.y);
    l.max.y = std::min(l.max.y, cl.max.y);
  }
  // The maximum is capped at full_extent and kept at least the minimum, which also covers children
  // whose height ranges do not overlap.
  l.max.x = std::max(clamp_extent(l.max.x), l.min.x);
  l.max.y = std::max(l.max.y, l.min.y);
  return l;
}

void htile_element::place_children(context const& ctx) {
  std::vector<std::pair<float, float>> lim;
  for (auto const& c : children_) {
    auto cl = c->measured(ctx);
    lim.emplace_back(cl.min.x, cl.max.x);
  }
  // When the bounds are narrower than the summed minimums, the children keep their minimums and
  // run past the right edge.
  auto widths = share(lim, ctx.bounds.width());
  float x = ctx.bounds.left;
  for (std::size_t i = 0; i < children_.size(); ++i) {
    child_bounds_[i] = {x, ctx.bounds.top, x + widths[i], ctx.bounds.bottom};
    x += widths[i];
  }
}

view_limits vtile_element::limits(basic_context const& ctx) const {
  // This mirrors htile: heights add up, and the widest minimum and narrowest maximum win across.
  view_limits l{{0, 0}, {full_extent, 0}};
  for (auto const& c : children_) {
    auto cl = c->measured(ctx);
    l.min.y += cl.min.y;
    l.max.y += cl.max.y;
    l.min.x = std::max(l.min.x, cl.min.x);
    l.max.x = std::min(l.max.x, cl.max.x);
  }
  l.max.y = std::max(clamp_extent(l.max.y), l.min.y);
  l.max.x = std::max(l.max.x, l.min.x);
  return l;
}

void vtile_element::place_children(context const& ctx) {
  std::vector<std::pair<float, float>> lim;
  for (auto const& c : children_) {
    auto cl = c->measured(ctx);
    lim.emplace_back(cl.min.y, cl.max.y);
  }
  auto heights = share(lim, ctx.bounds.height());
  float y = ctx.bounds.top;
  for (std::size_t i = 0; i < children_.size(); ++i) {
    child_bounds_[i] = {ctx.bounds.left, y, ctx.bounds.right, y + heights[i]};
    y += heights[i];
  }
}

// ---- layers and decks ----------------------------------------------------------------------------

view_limits layer_element::limits(basic_context const& ctx) const {
  // A layer must satisfy every child at once, so its limits are the intersection of theirs.
  view_limits l{{0, 0}, {full_extent, full_extent}};
  for (auto const& c : children_) {
    auto cl = c->measured(ctx);
    l.min.x = std::max(l.min.x, cl.min.x);
    l.min.y = std::max(l.min.y, cl.min.y);
    l.max.x = std::min(l.max.x, cl.max.x);
    l.max.y = std::min(l.max.y, cl.max.y);
  }
  l.max.x = std::max(l.max.x, l.min.x);
  l.max.y = std::max(l.max.y, l.min.y);
  return l;
}

void layer_element::place_children(context const& ctx) {
  // Every child is laid out over the layer's whole bounds.
  for (auto& b : child_bounds_) b = ctx.bounds;
}

void deck_element::draw(context const& ctx) {
  // Only the selected child is drawn; an out-of-range index draws nothing.
  if (selected_ < children_.size()) draw_child(ctx.sub(children_[selected_].get(), ctx.bounds), *children_[selected_]);
}

element* deck_element::hit_test(context const& ctx, point p) {
  // With no valid selection the deck takes no pointer events.
  if (selected_ >= children_.size()) return nullptr;
  return children_[selected_]->hit_test(ctx.sub(children_[selected_].get(), ctx.bounds), p);
}

bool deck_element::click(context const& ctx, mouse_button btn) {
  // A disabled selected child gets no clicks or scrolls.
  if (selected_ >= children_.size() || !children_[selected_]->is_enabled()) return false;
  return children_[selected_]->click(ctx.sub(children_[selected_].get(), ctx.bounds), btn);
}

bool deck_element::scroll(context const& ctx, extent dir, point p) {
  if (selected_ >= children_.size() || !children_[selected_]->is_enabled()) return false;
  return children_[selected_]->scroll(ctx.sub(children_[selected_].get(), ctx.bounds), dir, p);
}

element_ptr htile(std::vector<element_ptr> children) { return std::make_shared<htile_element>(std::move(children)); }
element_ptr vtile(std::vector<element_ptr> children) { return std::make_shared<vtile_element>(std::move(children)); }
element_ptr layer(std::vector<element_ptr> top_first) {
  // The list is reversed so that children_ runs bottom first, and drawing it in order leaves the
  // first argument on top.
  std::reverse(top_first.begin(), top_first.end());
  return std::make_shared<layer_element>(std::move(top_first));
}
std::shared_ptr<deck_element> deck(std::vector<element_ptr> children) {
  return std::make_shared<deck_element>(std::move(children));
}

namespace {
class spacer_element : public element {
 public:
  explicit spacer_element(extent s) : size_(s) {}
  // The minimum and maximum are both the given size, so the spacer neither shrinks nor grows.
  view_limits limits(basic_context const&) const override { return {size_, size_}; }
  // Returning null means a spacer never takes pointer events.
  element* hit_test(context const&, point) override { return nullptr; }

 private:
  extent size_;
};
}  // namespace

element_ptr spacer(extent size) { return std::make_shared<spacer_element>(size); }

}  // namespace kit
