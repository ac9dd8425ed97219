// The headless host: windows without a display; the test thread is the UI thread.
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/app.h"
#include "kit/host/headless/headless.h"
#include "kit/host/host.h"
#include "kit/view.h"

namespace kit::host {
namespace {

// Guards both the views and windows lists below; every reader copies them under it, so callers on
// other threads get a snapshot.
std::mutex views_mutex;
std::vector<view*> views;        // every attached headless view
std::vector<kit::window*> windows;  // every headless window, oldest first
std::mutex wake_mutex;
std::condition_variable woken;
// Set under wake_mutex before notify_all, so a wake that arrives while run() is busy in run_posted
// is seen by the wait predicate and not lost; run() clears it after each wake.
bool wake_flag = false;
std::mutex idle_mutex;
// run_headless_idle swaps this out before running it, so work queued by idle work waits for the
// next call.
std::vector<std::function<void()>> idle_work;  // run by run_posted once the views' work has run

void signal() {
  {
    std::lock_guard lock(wake_mutex);
    wake_flag = true;
  }
  woken.notify_all();
}

class headless_window : public window_backend {
 public:
  headless_window(kit::window& owner, std::string title, rect bounds)
      : owner_(owner), title_(std::move(title)), position_{bounds.left, bounds.top}, size_{bounds.width(), bounds.height()} {
    std::lock_guard lock(views_mutex);
    windows.push_back(&owner_);
  }
  // Detaches first, so the view leaves the views list before its window leaves the windows list.
  ~headless_window() override {
    attach(nullptr);
    std::lock_guard lock(views_mutex);
    std::erase(windows, &owner_);
  }

  // Removes the previously attached view before adding the new one, so each window contributes at
  // most one entry; re-attaching the same view leaves it listed once.
  void attach(view* v) override {
    std::lock_guard lock(views_mutex);
    if (view_) std::erase(views, view_);
    view_ = v;
    if (v) views.push_back(v);
  }
  view* attached() const override { return view_; }
  extent size() const override { return size_; }
  // As a GTK window: never smaller than the content's least size.
  void size(extent s) override {
    // Clamped per axis to the least size, e.g. min {300, 200} and a request of {100, 400} give
    // {300, 400}, which the view is then resized to.
    size_ = {std::max(s.x, min_.x), std::max(s.y, min_.y)};
    if (view_) view_->resize(size_);
  }
  point position() const override { return position_; }
  void position(point p) override { position_ = p; }
  void title(std::string const& t) override { title_ = t; }
  std::string const& title() const { return title_; }
  bool is_visible() const override { return visible_; }
  void hide() { visible_ = false; }
  // What was asked to be redrawn, kept for tests: the whole window, or one rectangle.
  void queue_draw() override { queue_draw_area({0, 0, size_.x, size_.y}); }
  void queue_draw_area(rect const& r) override {
    // Once 1024 rectangles pile up untaken, the oldest 512 are dropped, keeping the list bounded.
    if (damage_.size() >= max_damage) damage_.erase(damage_.begin(), damage_.begin() + max_damage / 2);  // nobody looks
    damage_.push_back(r);
  }
  // Hands over the rectangles, oldest first, and leaves the list empty.
  std::vector<rect> take_damage() { return std::exchange(damage_, {}); }
  void wake() override { signal(); }
  // The deadline is ignored: nothing here schedules a later run.
  void wake_at(clock::time_point) override {}
  // As a GTK window given a size request: it grows to hold it at once.
  void min_size(extent s) override {
    min_ = s;
    // Reapplies the current size so the clamp to the new least size takes effect at once.
    size(size_);
  }

 private:
  kit::window& owner_;
  bool visible_ = true;
  std::string title_;
  point position_;
  extent size_;
  extent min_;
  view* view_ = nullptr;
  static constexpr std::size_t max_damage = 1024;
  std::vector<rect> damage_;
};

class headless_app : public app_backend {
 public:
  void run(app& a) override {
    // Each pass runs posted work, then sleeps until signal() or the app stops running; a stop only
    // ends the wait once something notifies, as wake_loop does.
    while (a.running()) {
      headless::run_posted();
      std::unique_lock lock(wake_mutex);
      woken.wait(lock, [&] { return wake_flag || !a.running(); });
      wake_flag = false;
    }
  }
  void wake_loop() override { signal(); }
  std::unique_ptr<window_backend> make_window(window& w, std::string const& title, int, rect bounds) override {
    return std::make_unique<headless_window>(w, title, bounds);
  }
  // A fixed work area, independent of any real monitor.
  extent work_area() override { return {1920, 1040}; }
  void set_clipboard(std::string const& text) override {
    std::lock_guard lock(clip_mutex_);
    clip_ = text;
  }
  void request_clipboard(std::function<void(std::string)> done) override {
    std::string text;
    {
      std::lock_guard lock(clip_mutex_);
      text = clip_;
    }
    // done runs synchronously on the caller's thread, after the lock is released, with a copy of
    // the text.
    done(text);
  }
  void when_idle(std::function<void()> f) override {
    std::lock_guard lock(idle_mutex);
    idle_work.push_back(std::move(f));
  }

 private:
  std::mutex clip_mutex_;
  std::string clip_;
};

}  // namespace

std::unique_ptr<app_backend> make_headless_host() { return std::make_unique<headless_app>(); }

std::vector<view*> headless_views() {
  std::lock_guard lock(views_mutex);
  return views;
}

std::vector<kit::window*> headless_windows() {
  std::lock_guard lock(views_mutex);
  return windows;
}

bool hide_headless_window(kit::window& w) {
  auto* backend = dynamic_cast<headless_window*>(&w.backend());
  // False for a window whose backend is not headless, as well as for one already hidden.
  if (!backend || !backend->is_visible()) return false;
  backend->hide();
  return true;
}

std::vector<rect> take_headless_damage(kit::window& w) {
  auto* backend = dynamic_cast<headless_window*>(&w.backend());
  return backend ? backend->take_damage() : std::vector<rect>{};
}

std::size_t run_headless_idle() {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(idle_mutex);
    due.swap(idle_work);
  }
  for (auto& f : due) f();
  // The count of idle handlers run, which the caller can add to its own total.
  return due.size();
}

std::string headless_title(kit::window const& w) {
  auto* backend = dynamic_cast<headless_window*>(&w.backend());
  return backend ? backend->title() : std::string();
}

bool headless_view_alive(view* v) {
  std::lock_guard lock(views_mutex);
  return std::find(views.begin(), views.end(), v) != views.end();
}

}  // namespace kit::host
