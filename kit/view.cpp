// The view: layers, posted work, timers, layout, drawing and event routing.
#include "kit/view.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include <asio/post.hpp>

#include "kit/app.h"
#include "kit/host/host.h"
#include "kit/window.h"

namespace kit {
namespace {
// The smallest rectangle of whole pixels that holds both (either may be empty).
rect covering(rect const& a, rect const& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}
rect whole_pixels(rect const& r) { return {std::floor(r.left), std::floor(r.top), std::ceil(r.right), std::ceil(r.bottom)}; }
// Replaces what cr draws on (within its clip) by picture, then leaves cr drawing over it again.
void copy_picture(cairo_t* cr, cairo_surface_t* picture) {
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// Numbers of measuring passes, never the same twice in the process (elements may move between views).
std::atomic<unsigned long> last_measuring_pass{0};
unsigned long new_measuring_pass() { return ++last_measuring_pass; }

// With this many layers under the ones that take input, the view keeps pictures of them: drawing
// fewer costs about what copying a picture of the whole view costs.
constexpr std::size_t underlay_from = 4;
// The most memory the pictures of one view take, in bytes; the deepest go first.
constexpr std::size_t underlay_budget = 32u << 20;
// The most pictures kept of the levels just under the top one; the rest of the budget goes to
// checkpoints through the stack.
constexpr std::size_t underlay_near_top = 4;
}  // namespace

// A picture of the bottom `layers` layers as they are drawn, and the part of it that no longer
// shows them (drawn again before it is used).
struct view::underlay {
  std::size_t layers = 0;
  cairo_surface_t* picture = nullptr;
  rect stale;
};

std::shared_ptr<view> make_view(kit::window& w) { return std::make_shared<view>(view::passkey{}, w); }

view::view(passkey, kit::window& w) : window_(&w), work_(asio::make_work_guard(io_)), size_(w.size()) {
  measure_surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  measure_cr_ = cairo_create(measure_surface_);
  w.backend().attach(this);
}

view::~view() {
  {
    std::lock_guard lock(wake_mutex_);
    if (window_) window_->backend().attach(nullptr);
    window_ = nullptr;
  }
  layers_.clear();
  forget_underlays();
  timers_.clear();
  cairo_destroy(measure_cr_);
  cairo_surface_destroy(measure_surface_);
}

void view::detach_window() {
  {
    std::lock_guard lock(wake_mutex_);
    window_ = nullptr;
  }
  std::lock_guard lock(backlog_mutex_);
  window_gone_ = true;
  room_.notify_all();
}

// ---- layers --------------------------------------------------------------------------------------

void view::content(std::vector<element_ptr> top_first) {
  focus(nullptr);
  std::reverse(top_first.begin(), top_first.end());
  std::erase(top_first, nullptr);
  layers_ = std::move(top_first);
  layer_stale_.assign(layers_.size(), 1);
  layer_min_.assign(layers_.size(), extent{0, 0});
  tracking_layer_.reset();
  forget_underlays();
  refresh();
}

// A new top layer: only it is laid out; the layers under it keep their places.
void view::add(element_ptr e) {
  if (!e) return;
  layers_.push_back(std::move(e));
  layer_stale_.push_back(1);
  layer_min_.push_back(extent{0, 0});
  refresh_layer(layers_.size() - 1);
}

// The layers under it keep their places; the area it covered is drawn again.
void view::remove(element_ptr const& e) {
  auto it = std::find(layers_.begin(), layers_.end(), e);
  if (it == layers_.end()) return;
  if (auto f = focus_.lock(); f && !path_to(f.get()).empty() && path_to(f.get()).front() == e.get()) focus(nullptr);
  auto index = static_cast<std::size_t>(it - layers_.begin());
  layers_.erase(it);
  layer_stale_.erase(layer_stale_.begin() + static_cast<std::ptrdiff_t>(index));
  layer_min_.erase(layer_min_.begin() + static_cast<std::ptrdiff_t>(index));
  forget_underlays(index);
  stale_layers_ = true;  // the next layout finds the least size and what the pointer hovers again
  // The layers that take input again are laid out again: what the closed one's actions changed
  // in them shows.
  if (e->is_modal())
    for (std::size_t i = active_layer_begin(); i < layers_.size(); ++i) layer_stale_[i] = 1;
  std::lock_guard lock(wake_mutex_);
  if (window_) window_->backend().queue_draw();
}

bool view::has_layer(element const& e) const {
  return std::any_of(layers_.begin(), layers_.end(), [&](auto const& l) { return l.get() == &e; });
}

// ---- posting and timers --------------------------------------------------------------------------

// A posted closure that holds its share of the backlog until it is destroyed, after what it
// carries has gone.
class view::counted_work {
 public:
  counted_work(view& v, std::function<void()> f, std::size_t weight) : view_(&v), f_(std::move(f)), weight_(weight) {}
  counted_work(counted_work&& other) noexcept
      : view_(std::exchange(other.view_, nullptr)), f_(std::move(other.f_)), weight_(other.weight_) {}
  counted_work& operator=(counted_work&&) = delete;
  ~counted_work() {
    f_ = nullptr;
    if (view_) view_->settle(weight_);
  }
  void operator()() { f_(); }

 private:
  view* view_;
  std::function<void()> f_;
  std::size_t weight_;
};

void view::post(std::function<void()> f, std::size_t weight) {
  {
    std::lock_guard lock(backlog_mutex_);
    ++backlog_.closures;
    backlog_.weight += weight;
    most_.closures = std::max(most_.closures, backlog_.closures);
    most_.weight = std::max(most_.weight, backlog_.weight);
  }
  asio::post(io_, counted_work(*this, std::move(f), weight));
  std::lock_guard lock(wake_mutex_);
  if (window_) window_->backend().wake();
}

void view::settle(std::size_t weight) {
  std::lock_guard lock(backlog_mutex_);
  --backlog_.closures;
  backlog_.weight -= weight;
  if (room_waiters_ != 0) room_.notify_all();
}

view::backlog view::pending() const {
  std::lock_guard lock(backlog_mutex_);
  return backlog_;
}

view::backlog view::most_pending() const {
  std::lock_guard lock(backlog_mutex_);
  return most_;
}

std::size_t view::room_waiters() const {
  std::lock_guard lock(backlog_mutex_);
  return room_waiters_;
}

bool view::wait_for_room(backlog limit, std::stop_token const& stop) {
  std::stop_token quit;
  {
    std::lock_guard lock(wake_mutex_);
    if (!window_) return false;
    quit = window_->owner().stop_token();
  }
  // The callbacks run at once when already stopped, so they come before the lock is taken; they
  // go after it is let go, as their destruction waits for one running elsewhere.
  auto wake = [this] {
    std::lock_guard lock(backlog_mutex_);
    room_.notify_all();
  };
  std::stop_callback on_stop(stop, wake);
  std::stop_callback on_quit(quit, wake);
  std::unique_lock lock(backlog_mutex_);
  auto room = [&] { return backlog_.closures < limit.closures && backlog_.weight < limit.weight; };
  ++room_waiters_;
  room_.wait(lock, [&] { return room() || window_gone_ || stop.stop_requested() || quit.stop_requested(); });
  --room_waiters_;
  return room();
}

void view::post_after(clock::duration delay, std::function<void()> f) {
  auto deadline = clock::now() + delay;
  post([this, deadline, f = std::move(f)]() mutable { timers_.emplace(deadline, std::move(f)); });
}

std::size_t view::run_ready() {
  auto keep = weak_from_this().lock();  // work run here may drop the last other owner of the view
  std::size_t ran = 0;
  while (true) {
    std::size_t n = io_.poll();
    if (n == 0 && io_.stopped()) io_.restart();
    ran += n;
    auto now = clock::now();
    if (!timers_.empty() && timers_.begin()->first <= now) {
      auto f = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
      f();
      ++ran;
      continue;
    }
    if (n == 0) break;
  }
  if (!timers_.empty()) {
    std::lock_guard lock(wake_mutex_);
    if (window_) window_->backend().wake_at(timers_.begin()->first);
  }
  return ran;
}

std::optional<clock::time_point> view::next_deadline() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first;
}

// ---- layout and drawing --------------------------------------------------------------------------

void view::refresh() {
  dirty_ = true;
  std::lock_guard lock(wake_mutex_);
  if (window_) window_->backend().queue_draw();
}

void view::refresh(element const& e) {
  auto path = path_to(&e);
  if (!path.empty()) refresh_layer(index_of(*path.front()));
}

void view::refresh_layer(std::size_t index) {
  if (index >= layers_.size()) return;
  layer_stale_[index] = 1;
  stale_layers_ = true;
  std::lock_guard lock(wake_mutex_);
  if (window_) window_->backend().queue_draw();
}

void view::redraw(rect const& r) {
  // The change may lie in a layer that a picture holds.
  stale_underlays(r);
  std::lock_guard lock(wake_mutex_);
  if (window_) window_->backend().queue_draw_area(r);
}

void view::redraw(element const& e, rect const& r) {
  auto path = path_to(&e);
  if (path.empty()) return;
  stale_underlays(r, index_of(*path.front()));
  std::lock_guard lock(wake_mutex_);
  if (window_) window_->backend().queue_draw_area(r);
}

std::size_t view::index_of(element const& layer) const {
  for (std::size_t i = layers_.size(); i-- > 0;)
    if (layers_[i].get() == &layer) return i;
  return layers_.size();
}

context view::layer_context(element& layer, cairo_t* cr) const {
  rect all{0, 0, size_.x, size_.y};
  return context{const_cast<view&>(*this), cr, &layer, all, all};
}

// Lays out every layer after refresh(), otherwise only the layers marked since the last layout;
// the others keep their places and their least sizes.
void view::layout() {
  const bool every = dirty_;
  dirty_ = false;
  stale_layers_ = false;
  if (every) {
    ++layout_count_;
    std::fill(layer_stale_.begin(), layer_stale_.end(), 1);
  }
  renew_measure_canvas();
  auto layers = layers_;  // a layer may post its own removal, never remove itself here
  auto stale = layer_stale_;
  std::fill(layer_stale_.begin(), layer_stale_.end(), 0);
  // A layer laid out again may look different: pictures that hold it are drawn again.
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (stale[i]) {
      stale_underlays({0, 0, size_.x, size_.y}, i);
      break;
    }
  // A text box that learns its width may change its height: lay out again (a few passes at most).
  for (int pass = 0; pass < 4; ++pass) {
    relayout_ = false;
    measuring_pass_ = new_measuring_pass();
    for (std::size_t i = 0; i < layers.size(); ++i) {
      if (!stale[i]) continue;
      auto& l = layers[i];
      auto ctx = layer_context(*l, measure_cr_);
      auto lim = l->measured(ctx);
      layer_min_[i] = l->is_modal() ? extent{0, 0} : lim.min;
      l->layout(ctx);
      ++layers_laid_out_;
    }
    if (!relayout_) break;
  }
  measuring_pass_ = 0;
  extent min{0, 0};
  for (auto const& m : layer_min_) min = {std::max(min.x, m.x), std::max(min.y, m.y)};
  update_hover();
  if (min != min_size_) {
    min_size_ = min;
    // Only the UI thread changes window_, so it reads it here without the lock; the host may
    // resize the view at once (which takes the lock).
    if (window_) window_->min_size(min);
  }
}

void view::layout_part(element& e, context const& ctx) {
  const unsigned long outer = measuring_pass_;
  measuring_pass_ = new_measuring_pass();
  e.layout(ctx);
  measuring_pass_ = outer;
}

// A cairo context in an error state stays in it and does nothing more: measure on a new one.
void view::renew_measure_canvas() {
  if (cairo_status(measure_cr_) == CAIRO_STATUS_SUCCESS) return;
  cairo_destroy(measure_cr_);
  measure_cr_ = cairo_create(measure_surface_);
}

void view::ensure_layout() {
  if (needs_layout()) layout();
}

void view::resize(extent s) {
  if (s == size_) return;
  size_ = s;
  forget_underlays();
  refresh();
}

// The layers under the ones that take input change only through a layout or a redraw: while many
// lie there, their picture is kept and an event's frame draws only the layers over it.
void view::draw(cairo_t* cr, rect dirty) {
  ensure_layout();
  dirty = whole_pixels(dirty);
  cairo_save(cr);
  cairo_rectangle(cr, dirty.left, dirty.top, dirty.width(), dirty.height());
  cairo_clip(cr);
  std::size_t from = 0;
  const std::size_t active = active_layer_begin();
  if (active >= underlay_from) {
    if (auto* u = underlay_for(active, cr)) {
      cairo_set_source_surface(cr, u->picture, 0, 0);
      cairo_paint(cr);
      from = active;
    }
  }
  draw_layers(cr, dirty, from);
  cairo_restore(cr);
}

void view::draw_layers(cairo_t* cr, rect dirty, std::size_t from) {
  auto layers = layers_;
  for (std::size_t i = from; i < layers.size(); ++i) {
    auto ctx = layer_context(*layers[i], cr);
    ctx.clip = intersection(ctx.clip, dirty);
    draw_child(ctx, *layers[i]);
    ++layers_drawn_;
  }
}

// The picture of the bottom `layers` layers, drawn where it is stale. The pictures kept are a few
// of the levels just under it (so that closing the dialogs on top one after another finds each
// picture made) and checkpoints spread evenly through the stack: a picture that is missing is made
// from the nearest one under it, so no frame draws more layers than lie between two checkpoints.
// nullptr when no picture can be made.
view::underlay* view::underlay_for(std::size_t layers, cairo_t* cr) {
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
  if (sx != underlay_scale_x_ || sy != underlay_scale_y_) {
    forget_underlays();
    underlay_scale_x_ = sx;
    underlay_scale_y_ = sy;
  }
  const int w = static_cast<int>(std::ceil(size_.x * sx)), h = static_cast<int>(std::ceil(size_.y * sy));
  const std::size_t bytes = static_cast<std::size_t>(std::max(w, 1)) * static_cast<std::size_t>(std::max(h, 1)) * 4;
  const std::size_t keep = std::max<std::size_t>(1, underlay_budget / bytes);
  const std::size_t near_top = std::clamp<std::size_t>(keep / 4, 1, underlay_near_top);
  // Pictures of more layers than that (closed dialogs) are gone already; find the deepest under it.
  forget_underlays(layers);
  for (std::size_t i = 0; i < underlays_.size(); ++i) repair(underlays_[i], i > 0 ? &underlays_[i - 1] : nullptr);
  const std::size_t have = underlays_.empty() ? 0 : underlays_.back().layers;
  if (have < layers) {
    // Checkpoints made on the way when the stack is drawn from its bottom; after that, the ones kept
    // stay where they are and only the levels near the top are made again.
    const std::size_t spacing = std::max<std::size_t>(1, layers / std::max<std::size_t>(1, keep - near_top) + 1);
    cairo_surface_t* canvas = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_set_device_scale(canvas, sx, sy);
    cairo_t* pc = cairo_create(canvas);
    if (!underlays_.empty()) copy_picture(pc, underlays_.back().picture);
    bool ok = true;
    for (std::size_t level = have + 1; level <= layers && ok; ++level) {
      auto ctx = layer_context(*layers_[level - 1], pc);
      draw_child(ctx, *layers_[level - 1]);
      ++layers_drawn_;
      ok = cairo_status(pc) == CAIRO_STATUS_SUCCESS;
      if (!ok || level == layers || (have == 0 && level % spacing == 0) || level + near_top > layers) {
        underlay u;
        u.layers = level;
        u.picture = level == layers ? canvas : cairo_surface_create_similar_image(canvas, CAIRO_FORMAT_ARGB32, w, h);
        if (u.picture != canvas) {
          cairo_surface_set_device_scale(u.picture, sx, sy);
          cairo_surface_flush(canvas);
          cairo_t* copy = cairo_create(u.picture);
          copy_picture(copy, canvas);
          ok = ok && cairo_status(copy) == CAIRO_STATUS_SUCCESS;
          cairo_destroy(copy);
        }
        if (ok) underlays_.push_back(u);
        else if (u.picture != canvas) cairo_surface_destroy(u.picture);
      }
    }
    cairo_destroy(pc);
    if (!ok) {
      cairo_surface_destroy(canvas);
      forget_underlays(have);
      return nullptr;
    }
  }
  // Over the budget, the picture whose neighbours lie closest together goes (never one of the
  // levels near the top), so that the checkpoints stay spread evenly.
  while (underlays_.size() > keep) {
    const std::size_t last = underlays_.size() > near_top ? underlays_.size() - near_top : 0;
    std::size_t drop = 0, narrowest = SIZE_MAX;
    for (std::size_t i = 0; i < last; ++i) {
      const std::size_t below = i > 0 ? underlays_[i - 1].layers : 0;
      const std::size_t gap = underlays_[i + 1].layers - below;
      if (gap < narrowest) narrowest = gap, drop = i;
    }
    cairo_surface_destroy(underlays_[drop].picture);
    underlays_.erase(underlays_.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  if (underlays_.empty() || underlays_.back().layers != layers) return nullptr;
  return &underlays_.back();
}

// Draws again the stale part of a picture: from the picture under it (already repaired) and the
// layers between them, or from every layer it holds when it is the deepest.
void view::repair(underlay& u, underlay const* below) {
  rect r = intersection(u.stale, {0, 0, size_.x, size_.y});
  u.stale = {};
  if (r.empty()) return;
  cairo_t* pc = cairo_create(u.picture);
  cairo_rectangle(pc, r.left, r.top, r.width(), r.height());
  cairo_clip(pc);
  std::size_t from = 0;
  if (below) {
    copy_picture(pc, below->picture);
    from = below->layers;
  } else {
    cairo_set_operator(pc, CAIRO_OPERATOR_CLEAR);
    cairo_paint(pc);
    cairo_set_operator(pc, CAIRO_OPERATOR_OVER);
  }
  for (std::size_t i = from; i < u.layers && i < layers_.size(); ++i) {
    auto ctx = layer_context(*layers_[i], pc);
    ctx.clip = intersection(ctx.clip, r);
    draw_child(ctx, *layers_[i]);
    ++layers_drawn_;
  }
  cairo_destroy(pc);
}

// Drops the pictures that hold more than `above` layers (all of them by default).
void view::forget_underlays(std::size_t above) {
  while (!underlays_.empty() && underlays_.back().layers > above) {
    cairo_surface_destroy(underlays_.back().picture);
    underlays_.pop_back();
  }
}

// Marks r stale in the pictures that hold more than `above` layers.
void view::stale_underlays(rect r, std::size_t above) {
  for (auto& u : underlays_)
    if (u.layers > above) u.stale = covering(u.stale, whole_pixels(r));
}

// ---- events --------------------------------------------------------------------------------------

std::size_t view::active_layer_begin() const {
  for (std::size_t i = layers_.size(); i-- > 0;)
    if (layers_[i]->is_modal()) return i;
  return 0;
}

std::vector<element*> view::path_to(element const* target) const {
  std::vector<element*> path;
  if (!target) return path;
  std::function<bool(element*)> walk = [&](element* e) {
    path.push_back(e);
    if (e == target) return true;
    for (std::size_t i = 0, n = e->child_count(); i < n; ++i)
      if (auto* c = e->child(i); c && walk(c)) return true;
    path.pop_back();
    return false;
  };
  for (std::size_t i = layers_.size(); i-- > 0;)
    if (walk(layers_[i].get())) return path;
  return {};
}

// Only the layer that took the press or the release is laid out and drawn again: what its handler
// changes elsewhere, the handler refreshes.
void view::handle_click(mouse_button btn) {
  auto keep = weak_from_this().lock();  // work run here may drop the last other owner of the view
  ensure_layout();
  pointer_ = btn.pos;
  if (btn.down) {
    tracking_layer_.reset();
    for (std::size_t i = layers_.size(), begin = active_layer_begin(); i-- > begin;) {
      auto l = layers_[i];
      if (!l->is_enabled()) continue;
      if (l->click(layer_context(*l, measure_cr_), btn)) {
        tracking_layer_ = l;
        refresh_layer(index_of(*l));
        break;
      }
    }
  } else if (auto l = tracking_layer_.lock()) {
    tracking_layer_.reset();
    l->click(layer_context(*l, measure_cr_), btn);
    refresh_layer(index_of(*l));
  }
}

void view::handle_drag(mouse_button btn) {
  auto keep = weak_from_this().lock();  // work run here may drop the last other owner of the view
  ensure_layout();
  pointer_ = btn.pos;
  if (auto l = tracking_layer_.lock()) {
    l->drag(layer_context(*l, measure_cr_), btn);
    refresh_layer(index_of(*l));
  }
}

void view::handle_motion(point p, bool outside) {
  auto keep = weak_from_this().lock();  // work run here may drop the last other owner of the view
  ensure_layout();
  if (outside) pointer_.reset();
  else pointer_ = p;
  update_hover();
}

element* view::hit(point p) {
  element* found = nullptr;
  for (std::size_t i = layers_.size(), begin = active_layer_begin(); !found && i-- > begin;) {
    auto l = layers_[i];
    if (l->is_enabled()) found = l->hit_test(layer_context(*l, measure_cr_), p);
  }
  return found;
}

// A change of hover changes only the look of the two elements: each redraws its own rectangle.
void view::update_hover() {
  if (tracking_layer_.lock()) return;  // while a button is held the press keeps the pointer
  element* now = pointer_ ? hit(*pointer_) : nullptr;
  auto old = hovered_.lock();
  if (old.get() == now) return;
  if (old) {
    old->hover(false);
    redraw(*old, old->bounds());
  }
  hovered_.reset();
  if (now) {
    hovered_ = now->weak_from_this();
    now->hover(true);
    redraw(*now, now->bounds());
  }
}

bool view::handle_key(key_info k) {
  auto keep = weak_from_this().lock();  // work run here may drop the last other owner of the view
  ensure_layout();
  bool taken = false;
  std::size_t begin = active_layer_begin();
  std::size_t taken_by = layers_.size();  // the layer that took the key
  if (auto f = focus_.lock()) {
    auto path = path_to(f.get());
    bool usable = !path.empty() && std::all_of(path.begin(), path.end(), [](element* e) { return e->is_enabled(); });
    if (usable && has_layer(*path.front())) {
      auto layer_index = index_of(*path.front());
      if (layer_index >= begin) {
        context ctx{*this, measure_cr_, f.get(), f->bounds(), {0, 0, size_.x, size_.y}};
        taken = f->key(ctx, k);
        if (taken) taken_by = layer_index;
      }
    }
  }
  for (std::size_t i = layers_.size(); !taken && i-- > begin;) {
    auto l = layers_[i];
    if (l->is_enabled()) taken = l->key(layer_context(*l, measure_cr_), k);
    if (taken) taken_by = index_of(*l);
  }
  if (!taken && k.key == key_code::tab && k.action != key_action::release)
    taken = focus_next((k.modifiers & mod_shift) != 0);
  // A layer that took the key is laid out and drawn again; a moved focus redraws itself.
  if (k.action != key_action::release) refresh_layer(taken_by);
  return taken;
}

bool view::focus_next(bool backward) {
  // The enabled elements that take the focus, in the order they are laid out, within the layers
  // that take input.
  std::vector<element*> order;
  std::function<void(element*)> walk = [&](element* e) {
    if (!e->is_enabled()) return;
    // The element that takes the focus itself, not a wrapper that passes it on to its child.
    bool child_wants = false;
    for (std::size_t i = 0, n = e->child_count(); i < n && !child_wants; ++i)
      if (auto* c = e->child(i)) child_wants = c->wants_focus();
    if (e->wants_focus() && !child_wants) order.push_back(e);
    for (std::size_t i = 0, n = e->child_count(); i < n; ++i)
      if (auto* c = e->child(i)) walk(c);
  };
  for (std::size_t i = active_layer_begin(); i < layers_.size(); ++i) walk(layers_[i].get());
  if (order.empty()) return false;
  auto current = std::find(order.begin(), order.end(), focused());
  std::size_t n = order.size(), at;
  if (current == order.end()) at = backward ? n - 1 : 0;
  else at = (static_cast<std::size_t>(current - order.begin()) + (backward ? n - 1 : 1)) % n;
  focus(order[at]);
  return true;
}

bool view::handle_text(text_info t) {
  auto keep = weak_from_this().lock();  // work run here may drop the last other owner of the view
  ensure_layout();
  auto f = focus_.lock();
  if (!f) return false;
  auto path = path_to(f.get());
  if (path.empty() || !std::all_of(path.begin(), path.end(), [](element* e) { return e->is_enabled(); })) return false;
  std::size_t begin = active_layer_begin();
  auto it = std::find_if(layers_.begin(), layers_.end(), [&](auto const& l) { return l.get() == path.front(); });
  const auto layer_index = static_cast<std::size_t>(it - layers_.begin());
  if (layer_index < begin) return false;
  context ctx{*this, measure_cr_, f.get(), f->bounds(), {0, 0, size_.x, size_.y}};
  bool taken = f->text(ctx, t);
  refresh_layer(layer_index);  // the handler may have changed the layers: refresh_layer checks the index
  return taken;
}

bool view::handle_scroll(extent dir, point p) {
  auto keep = weak_from_this().lock();  // work run here may drop the last other owner of the view
  ensure_layout();
  pointer_ = p;
  bool taken = false;
  for (std::size_t i = layers_.size(), begin = active_layer_begin(); !taken && i-- > begin;) {
    auto l = layers_[i];
    // What scrolls lays itself out again and asks for its own redraw.
    taken = l->is_enabled() && l->scroll(layer_context(*l, measure_cr_), dir, p);
  }
  // What scrolled moved other elements under the pointer.
  update_hover();
  return taken;
}

void view::scroll_into_view(element const& e, rect r) {
  auto path = path_to(&e);
  if (path.empty()) return;
  // The innermost scroller first; each one tells the next where r lies after it moved.
  for (std::size_t i = path.size() - 1; i-- > 0;) r = path[i]->reveal(r);
  refresh_layer(index_of(*path.front()));
}

// The layers of the element that loses the focus and of the one that gets it are drawn again.
void view::focus(element* e) {
  auto old = focus_.lock();
  if (old.get() == e) return;
  focus_.reset();
  if (old) {
    old->end_focus();
    refresh(*old);
  }
  if (e) {
    focus_ = e->weak_from_this();
    if (!focus_.expired()) e->begin_focus();
    refresh(*e);
  }
}

element* view::focused() const { return focus_.lock().get(); }

}  // namespace kit
