#pragma once
// A window's view: one list of layers (the content, then popups over it), drawn by the kit and fed
// with pointer and key events by the host. Work posted from any thread runs on the UI thread in the
// order posted, through the view's asio io_context.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <mutex>
#include <stop_token>
#include <utility>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <cairo.h>

#include "kit/clock.h"
#include "kit/element/element.h"
#include "kit/support.h"

namespace kit {

class window;

class view;
// Makes the view of a window. A view is always shared-owned: posted work, open menus, input boxes
// and the busy bar reach it through weak references. UI thread.
std::shared_ptr<view> make_view(window& w);

class view : public std::enable_shared_from_this<view> {
  // Only make_view can build one, so no view exists outside shared ownership.
  struct passkey {
    explicit passkey() = default;
  };
  friend std::shared_ptr<view> make_view(window& w);

 public:
  view(passkey, window& w);
  ~view();
  view(view const&) = delete;
  view& operator=(view const&) = delete;

  // Replaces every layer (open popups and dialogs go with them, none of their actions runs); the
  // layers are given top first ("a over b"). Drops the keyboard focus. UI thread.
  void content(std::vector<element_ptr> top_first);
  template <class... E>
  void content(E&&... e) { content(std::vector<element_ptr>{element_ptr(std::forward<E>(e))...}); }
  // The layers, bottom first (the last is on top). UI thread.
  std::vector<element_ptr> const& layers() const { return layers_; }
  // Adds a layer on top; removes one (and the focus inside it). UI thread.
  void add(element_ptr e);
  void remove(element_ptr const& e);
  bool has_layer(element const& e) const;

  // Runs f on the UI thread, after everything posted before it. Safe from any thread. `weight`
  // is about how many bytes of built content f carries; it counts in pending() until f is gone.
  void post(std::function<void()> f, std::size_t weight = 0);
  // Runs f on the UI thread once `delay` has passed on the kit's clock. Safe from any thread.
  void post_after(clock::duration delay, std::function<void()> f);
  asio::io_context& io() { return io_; }

  // Work posted and not gone yet: closures, and the weight of content they carry.
  struct backlog {
    std::size_t closures = 0;
    std::size_t weight = 0;
    bool operator==(backlog const&) const = default;
  };
  backlog pending() const;
  // The most that was pending at once, and how many threads wait in wait_for_room now.
  backlog most_pending() const;
  std::size_t room_waiters() const;
  // Waits until fewer closures and less weight than limit's are pending, stop is requested, the
  // app stops or the view loses its window; holds no lock of the caller's. Never on the UI thread.
  // Returns false when it ended without room.
  bool wait_for_room(backlog limit, std::stop_token const& stop);

  // Marks every layer for a new layout and the whole view for drawing. UI thread (post it from
  // elsewhere).
  void refresh();
  // Marks only the layer that holds e for a new layout and drawing: for a change that stays inside
  // one layer (what an event or a handler did to its own dialog or menu). Nothing when e is not
  // shown. UI thread.
  void refresh(element const& e);
  // Redraws only r (view coordinates), without a new layout: for an element whose look changed
  // but not its size or place (an animation step). UI thread.
  void redraw(rect const& r);
  // The same for a change of e's look inside r: cheaper when e lies in a layer that takes input.
  void redraw(element const& e, rect const& r);
  // Recomputes limits and bounds of every layer now. UI thread.
  void layout();
  // While the view measures (in a layout pass, or while a part is laid out again on its own), that
  // pass's number, unique in the process; 0 otherwise. Elements keep their limits for one pass.
  unsigned long measuring_pass() const { return measuring_pass_; }
  // Lays out e in ctx (its own context) again on its own, in a measuring pass of its own, without
  // laying out the view: for a part that only moved what it shows (a scroller's offset). UI thread.
  void layout_part(element& e, context const& ctx);
  // Asks for another layout pass (a text box whose height followed its new width).
  void relayout() { relayout_ = true; }
  bool needs_layout() const { return dirty_ || stale_layers_; }
  // How many layouts of every layer the view has made; an element laid out in the latest one (or in
  // a layer laid out on its own since) is shown, while no new layout is pending.
  unsigned long layout_count() const { return layout_count_; }
  // How many layers the view has laid out, over all its layouts (each layer once per layout).
  unsigned long layers_laid_out() const { return layers_laid_out_; }
  extent size() const { return size_; }
  // How many times the view has drawn a layer, into a frame or into a kept picture of the layers.
  unsigned long layers_drawn() const { return layers_drawn_; }

  // Whether e is inside one of the layers. UI thread.
  bool shows(element const& e) const { return !path_to(&e).empty(); }
  // Scrolls every scroller around e so that r (a part of e in view coordinates, e.g. a selected
  // row) comes into sight; nothing when e is not shown. UI thread.
  void scroll_into_view(element const& e, rect r);

  // Hover follows the element under the pointer where it last was, also when what lies there moved
  // without the pointer (a wheel step, a new layout after content() or refresh()): the view looks
  // again after each layout and each wheel step. Call it after moving elements in another way.
  // UI thread.
  void update_hover();
  // The element the pointer hovers, nullptr when none.
  element* hovered() const { return hovered_.lock().get(); }

  // Keyboard focus: the element that gets keys and text first. UI thread.
  void focus(element* e);
  element* focused() const;
  // Moves the focus to the next (or previous) element that takes it, as Tab and Shift+Tab do;
  // false when there is none.
  bool focus_next(bool backward = false);

  // The window the view draws into; nullptr once that window is gone.
  kit::window* host_window() const { return window_; }
  // Called by the window when it goes away (UI thread).
  void detach_window();

  // ---- called by the host (UI thread) -----------------------------------------------------------
  // Runs the posted work and timers that are due; returns how many handlers ran.
  std::size_t run_ready();
  // The earliest pending timer deadline, if any.
  std::optional<clock::time_point> next_deadline() const;
  void resize(extent s);
  void draw(cairo_t* cr, rect dirty);
  void handle_click(mouse_button btn);
  void handle_drag(mouse_button btn);
  // The pointer moved with no button held (hover), or left the view (outside = true).
  void handle_motion(point p, bool outside = false);
  bool handle_key(key_info k);
  bool handle_text(text_info t);
  bool handle_scroll(extent dir, point p);
  // A measuring canvas for text metrics (UI thread); replaced at the next layout when it has failed.
  cairo_t* measure_canvas() const { return measure_cr_; }
  // The context of the whole view for one layer.
  context layer_context(element& layer, cairo_t* cr) const;

 private:
  std::size_t active_layer_begin() const;  // index of the lowest layer that takes input
  // The elements from a layer down to e; empty when e is not shown.
  std::vector<element*> path_to(element const* e) const;
  std::size_t index_of(element const& layer) const;  // layers_.size() when it is not a layer
  void refresh_layer(std::size_t index);
  void ensure_layout();
  void renew_measure_canvas();
  // The element under p in the layers that take input; nullptr when none.
  element* hit(point p);
  // Drawing: the layers from `from` up, over the picture of those under it when that is kept.
  void draw_layers(cairo_t* cr, rect dirty, std::size_t from);
  struct underlay;
  underlay* underlay_for(std::size_t layers, cairo_t* cr);
  void forget_underlays(std::size_t above = 0);
  void stale_underlays(rect r, std::size_t above = 0);
  void repair(underlay& u, underlay const* below);
  class counted_work;
  void settle(std::size_t weight);
  extent min_size_;

  kit::window* window_;
  mutable std::mutex wake_mutex_;      // guards window_ for posts from other threads
  // Declared before io_: closures that io_ drops unrun still settle their share.
  mutable std::mutex backlog_mutex_;   // guards the counts and window_gone_ below
  std::condition_variable room_;
  backlog backlog_, most_;
  std::size_t room_waiters_ = 0;
  bool window_gone_ = false;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<element_ptr> layers_;
  std::vector<char> layer_stale_;   // per layer: laid out again at the next layout
  std::vector<extent> layer_min_;   // per layer: its least size, from its latest layout
  bool stale_layers_ = false;
  // Pictures of the bottom layers, kept while many layers lie under the ones that take input, so
  // that an event in the top dialog draws that dialog over a picture instead of every layer.
  std::vector<underlay> underlays_;  // bottom up
  double underlay_scale_x_ = 1, underlay_scale_y_ = 1;
  std::optional<point> pointer_;     // where the pointer last was in the view, none when outside
  std::weak_ptr<element> focus_;
  std::weak_ptr<element> tracking_layer_;
  std::weak_ptr<element> hovered_;
  std::multimap<clock::time_point, std::function<void()>> timers_;   // UI thread only
  extent size_;
  bool dirty_ = true;
  bool relayout_ = false;
  unsigned long layout_count_ = 0;
  unsigned long layers_laid_out_ = 0;
  unsigned long layers_drawn_ = 0;
  unsigned long measuring_pass_ = 0;
  cairo_surface_t* measure_surface_ = nullptr;
  cairo_t* measure_cr_ = nullptr;
};

}  // namespace kit
