#pragma once
// The element contract every part of a window is built from, and the two ways elements hold
// others: proxies (one subject) and composites (several children).
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "kit/context.h"
#include "kit/support.h"

namespace kit {

class element : public std::enable_shared_from_this<element> {
 public:
  element();
  element(element const&) = delete;
  element& operator=(element const&) = delete;
  virtual ~element() = default;

  // Smallest and largest size; by default anything from nothing to everything.
  virtual view_limits limits(basic_context const& ctx) const;
  // limits(), kept for the rest of the view's measuring pass (see view::measuring_pass): parents
  // ask their children through it, so one layout measures each element once however deep it sits.
  view_limits measured(basic_context const& ctx) const;
  // Takes the bounds the parent gives (kept for bounds()) and places the children.
  virtual void layout(context const& ctx);
  // Draws inside ctx.bounds; parents skip children outside ctx.clip.
  virtual void draw(context const& ctx);
  // The element that a pointer at p would reach (skipping disabled ones), or nullptr when none.
  virtual element* hit_test(context const& ctx, point p);
  // Pointer press or release; true when the element took it.
  virtual bool click(context const& ctx, mouse_button btn);
  // Pointer moved with a button held, after this element took the press.
  virtual void drag(context const& ctx, mouse_button btn);
  // Key press, repeat or release; true when taken.
  virtual bool key(context const& ctx, key_info k);
  // A typed character; true when taken.
  virtual bool text(context const& ctx, text_info t);
  // The pointer came over this element (true) or left it (false), with no button held.
  virtual void hover(bool inside) { (void)inside; }
  // Wheel or touchpad scroll by dir (y > 0: the wheel turned toward the user, later content comes
  // into view); true when taken.
  virtual bool scroll(context const& ctx, extent dir, point p);

  // Scrolls (a scroller does, nothing else) so that r, a part of this element's content in view
  // coordinates, comes into sight as far as it can; returns where r lies afterwards.
  virtual rect reveal(rect r) { return r; }

  // A modal element (a dialog, an open menu) keeps pointer and key input from the layers under it.
  virtual bool is_modal() const { return false; }

  virtual bool wants_focus() const { return false; }
  virtual void begin_focus() {}
  virtual void end_focus() {}

  // The text an element shows (labels, buttons, text boxes); empty when it shows none.
  virtual std::string_view shown_text() const { return {}; }

  // Children, for traversal by the view and by tests (visible ones only for lists).
  virtual std::size_t child_count() const { return 0; }
  virtual element* child(std::size_t) const { return nullptr; }

  // Disabled elements (and everything inside them) ignore clicks and keys and are drawn faint.
  bool is_enabled() const { return enabled_; }
  void enable(bool state = true) { enabled_ = state; }

  // The bounds given by the last layout, in view coordinates.
  rect const& bounds() const { return bounds_; }

 protected:
  rect bounds_;

 private:
  bool enabled_ = true;
  mutable view_limits measured_;
  mutable unsigned long measured_in_ = 0;  // the measuring pass that measured_ belongs to
};

using element_ptr = std::shared_ptr<element>;

// How many elements the process has constructed so far, on any thread: what a change builds is
// the difference of two readings.
std::size_t elements_constructed();

// An element that holds one subject and by default passes everything to it.
class proxy_base : public element {
 public:
  explicit proxy_base(element_ptr subject);

  view_limits limits(basic_context const& ctx) const override;
  void layout(context const& ctx) override;
  void draw(context const& ctx) override;
  element* hit_test(context const& ctx, point p) override;
  bool click(context const& ctx, mouse_button btn) override;
  void drag(context const& ctx, mouse_button btn) override;
  bool key(context const& ctx, key_info k) override;
  bool text(context const& ctx, text_info t) override;
  bool scroll(context const& ctx, extent dir, point p) override;
  bool wants_focus() const override;
  void begin_focus() override;
  void end_focus() override;
  std::size_t child_count() const override { return 1; }
  element* child(std::size_t i) const override { return i == 0 ? subject_.get() : nullptr; }

  element& subject() const { return *subject_; }
  element_ptr const& subject_ptr() const { return subject_; }
  void subject(element_ptr s) { subject_ = std::move(s); }

 protected:
  // The subject's bounds inside this element's bounds (margins, alignment and sizes override it).
  virtual rect subject_bounds(basic_context const& ctx, rect const& outer) const;
  context subject_context(context const& ctx) const;

 private:
  element_ptr subject_;
};

// An element of several children, each with bounds the composite computes in its layout.
class composite_base : public element {
 public:
  explicit composite_base(std::vector<element_ptr> children = {});

  void layout(context const& ctx) override;
  void draw(context const& ctx) override;
  element* hit_test(context const& ctx, point p) override;
  bool click(context const& ctx, mouse_button btn) override;
  void drag(context const& ctx, mouse_button btn) override;
  bool scroll(context const& ctx, extent dir, point p) override;
  std::size_t child_count() const override { return children_.size(); }
  element* child(std::size_t i) const override { return i < children_.size() ? children_[i].get() : nullptr; }

  std::vector<element_ptr> const& children() const { return children_; }
  void push_back(element_ptr e);
  void clear();

 protected:
  // Fills child_bounds_ (one rect per child) for the bounds in ctx.
  virtual void place_children(context const& ctx) = 0;
  // Children are searched for the pointer from the last to the first (the last is on top).
  std::vector<element_ptr> children_;
  std::vector<rect> child_bounds_;

 private:
  element* tracking_ = nullptr;   // the child that took the last press
};

// Draws an element inside a child context, faint when it is disabled, and only when it is visible.
void draw_child(context const& child_ctx, element& e);

// The first element of type T at or below e (through proxies and composites); nullptr when none.
template <class T>
T* find_element(element& e) {
  if (auto* t = dynamic_cast<T*>(&e)) return t;
  for (std::size_t i = 0, n = e.child_count(); i < n; ++i)
    if (auto* c = e.child(i))
      if (auto* t = find_element<T>(*c)) return t;
  return nullptr;
}

// Shares an element that is held elsewhere by reference (a list shown in several dialogs).
template <class T>
std::shared_ptr<T> share(T& e) {
  return std::static_pointer_cast<T>(e.shared_from_this());
}

}  // namespace kit
