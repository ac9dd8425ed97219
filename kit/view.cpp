// The view: layers, posted work, timers, layout, drawing and event routing.
#include "kit/view.h"

#include <algorithm>
#include <atomic>

#include <asio/post.hpp>

#include "kit/app.h"
#include "kit/host/host.h"
#include "kit/window.h"

namespace kit {
namespace {
// Numbers of measuring passes, never the same twice in the process (elements may move between views).
std::atomic<unsigned long> last_measuring_pass{0};
unsigned long new_measuring_pass() { return ++last_measuring_pass; }
}  // namespace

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
  tracking_layer_.reset();
  refresh();
}

void view::add(element_ptr e) {
  if (!e) return;
  layers_.push_back(std::move(e));
  refresh();
}

void view::remove(element_ptr const& e) {
  auto it = std::find(layers_.begin(), layers_.end(), e);
  if (it == layers_.end()) return;
  if (auto f = focus_.lock(); f && !path_to(f.get()).empty() && path_to(f.get()).front() == e.get()) focus(nullptr);
  layers_.erase(it);
  refresh();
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

void view::redraw(rect const& r) {
  std::lock_guard lock(wake_mutex_);
  if (window_) window_->backend().queue_draw_area(r);
}

context view::layer_context(element& layer, cairo_t* cr) const {
  rect all{0, 0, size_.x, size_.y};
  return context{const_cast<view&>(*this), cr, &layer, all, all};
}

void view::layout() {
  dirty_ = false;
  ++layout_count_;
  renew_measure_canvas();
  extent min{0, 0};
  // A text box that learns its width may change its height: lay out again (a few passes at most).
  for (int pass = 0; pass < 4; ++pass) {
    relayout_ = false;
    measuring_pass_ = new_measuring_pass();
    auto layers = layers_;  // a layer may post its own removal, never remove itself here
    for (auto& l : layers) {
      auto ctx = layer_context(*l, measure_cr_);
      auto lim = l->measured(ctx);
      if (!l->is_modal()) min = {std::max(min.x, lim.min.x), std::max(min.y, lim.min.y)};
      l->layout(ctx);
    }
    if (!relayout_) break;
  }
  measuring_pass_ = 0;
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
  if (dirty_) layout();
}

void view::resize(extent s) {
  if (s == size_) return;
  size_ = s;
  refresh();
}

void view::draw(cairo_t* cr, rect dirty) {
  ensure_layout();
  auto layers = layers_;
  for (auto& l : layers) {
    auto ctx = layer_context(*l, cr);
    ctx.clip = intersection(ctx.clip, dirty);
    draw_child(ctx, *l);
  }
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

void view::handle_click(mouse_button btn) {
  auto keep = weak_from_this().lock();  // work run here may drop the last other owner of the view
  ensure_layout();
  if (btn.down) {
    tracking_layer_.reset();
    for (std::size_t i = layers_.size(), begin = active_layer_begin(); i-- > begin;) {
      auto l = layers_[i];
      if (!l->is_enabled()) continue;
      if (l->click(layer_context(*l, measure_cr_), btn)) {
        tracking_layer_ = l;
        break;
      }
    }
  } else if (auto l = tracking_layer_.lock()) {
    tracking_layer_.reset();
    l->click(layer_context(*l, measure_cr_), btn);
  }
  refresh();
}

void view::handle_drag(mouse_button btn) {
  auto keep = weak_from_this().lock();  // work run here may drop the last other owner of the view
  ensure_layout();
  if (auto l = tracking_layer_.lock()) {
    l->drag(layer_context(*l, measure_cr_), btn);
    refresh();
  }
}

void view::handle_motion(point p, bool outside) {
  auto keep = weak_from_this().lock();  // work run here may drop the last other owner of the view
  ensure_layout();
  element* hit = nullptr;
  for (std::size_t i = layers_.size(), begin = active_layer_begin(); !outside && !hit && i-- > begin;) {
    auto l = layers_[i];
    if (l->is_enabled()) hit = l->hit_test(layer_context(*l, measure_cr_), p);
  }
  auto old = hovered_.lock();
  if (old.get() == hit) return;
  if (old) old->hover(false);
  hovered_.reset();
  if (hit) {
    hovered_ = hit->weak_from_this();
    hit->hover(true);
  }
  refresh();
}

bool view::handle_key(key_info k) {
  auto keep = weak_from_this().lock();  // work run here may drop the last other owner of the view
  ensure_layout();
  bool taken = false;
  std::size_t begin = active_layer_begin();
  if (auto f = focus_.lock()) {
    auto path = path_to(f.get());
    bool usable = !path.empty() && std::all_of(path.begin(), path.end(), [](element* e) { return e->is_enabled(); });
    if (usable && has_layer(*path.front())) {
      auto layer_index = static_cast<std::size_t>(
          std::find_if(layers_.begin(), layers_.end(), [&](auto const& l) { return l.get() == path.front(); }) - layers_.begin());
      if (layer_index >= begin) {
        context ctx{*this, measure_cr_, f.get(), f->bounds(), {0, 0, size_.x, size_.y}};
        taken = f->key(ctx, k);
      }
    }
  }
  for (std::size_t i = layers_.size(); !taken && i-- > begin;) {
    auto l = layers_[i];
    if (l->is_enabled()) taken = l->key(layer_context(*l, measure_cr_), k);
  }
  if (!taken && k.key == key_code::tab && k.action != key_action::release)
    taken = focus_next((k.modifiers & mod_shift) != 0);
  if (k.action != key_action::release) refresh();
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
  if (static_cast<std::size_t>(it - layers_.begin()) < begin) return false;
  context ctx{*this, measure_cr_, f.get(), f->bounds(), {0, 0, size_.x, size_.y}};
  bool taken = f->text(ctx, t);
  refresh();
  return taken;
}

bool view::handle_scroll(extent dir, point p) {
  auto keep = weak_from_this().lock();  // work run here may drop the last other owner of the view
  ensure_layout();
  for (std::size_t i = layers_.size(), begin = active_layer_begin(); i-- > begin;) {
    auto l = layers_[i];
    // What scrolls lays itself out again and asks for its own redraw.
    if (l->is_enabled() && l->scroll(layer_context(*l, measure_cr_), dir, p)) return true;
  }
  return false;
}

void view::scroll_into_view(element const& e, rect r) {
  auto path = path_to(&e);
  if (path.empty()) return;
  // The innermost scroller first; each one tells the next where r lies after it moved.
  for (std::size_t i = path.size() - 1; i-- > 0;) r = path[i]->reveal(r);
  refresh();
}

void view::focus(element* e) {
  auto old = focus_.lock();
  if (old.get() == e) return;
  focus_.reset();
  if (old) old->end_focus();
  if (e) {
    focus_ = e->weak_from_this();
    if (!focus_.expired()) e->begin_focus();
  }
}

element* view::focused() const { return focus_.lock().get(); }

}  // namespace kit
