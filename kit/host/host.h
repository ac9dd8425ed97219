#pragma once
// What a host (GTK for the program, headless for tests) gives the kit: the message loop, windows,
// waking the UI thread, the clipboard and the monitor's work area.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kit/clock.h"
#include "kit/support.h"

namespace kit {
class app;
class view;
class window;
}  // namespace kit

namespace kit::host {

class window_backend {
 public:
  virtual ~window_backend() = default;
  virtual void attach(view* v) = 0;   // the view that draws into the window (nullptr detaches)
  virtual view* attached() const = 0;
  virtual extent size() const = 0;
  virtual void size(extent s) = 0;
  virtual point position() const = 0;
  virtual void position(point p) = 0;
  virtual void title(std::string const& t) = 0;
  virtual bool is_visible() const = 0;
  virtual void queue_draw() = 0;       // UI thread
  virtual void queue_draw_area(rect const& r) = 0;  // UI thread: redraw only r (view coordinates)
  virtual void wake() = 0;             // any thread: run the attached view's posted work soon
  virtual void wake_at(clock::time_point deadline) = 0;  // UI thread: run it again at deadline
  virtual void min_size(extent s) = 0;  // the smallest size the content accepts
};

class app_backend {
 public:
  virtual ~app_backend() = default;
  virtual void run(app& a) = 0;        // until a.running() is false
  virtual void wake_loop() = 0;        // any thread: let run() look at the running flag
  virtual std::unique_ptr<window_backend> make_window(window& w, std::string const& title, int style,
                                                     rect bounds) = 0;
  virtual extent work_area() = 0;     // the primary monitor's work area: width and height
  virtual void set_clipboard(std::string const& text) = 0;
  virtual void request_clipboard(std::function<void(std::string)> done) = 0;
  // UI thread: runs f on the UI thread once the loop has returned from the work it runs now (a
  // view's posted work that drops the last hold on that view has destroyed it by then).
  virtual void when_idle(std::function<void()> f) = 0;
};

// The host in use: the GTK host unless the headless one was chosen. Created on first use, lives for
// the process.
app_backend& current();
bool headless_selected();
void select_headless();

// How every host hands a key event to a view: a key the kit names goes to the view first, and the
// host's text path (input method, typed characters) sees the key only when this returns false
// (the view did not take it, or the key has no kit name).
bool route_key(view& v, key_info k);
// The kit's name of the key that types a character (letters, digits, space); unknown otherwise.
key_code key_of_char(std::uint32_t codepoint);

std::unique_ptr<app_backend> make_gtk_host();
std::unique_ptr<app_backend> make_headless_host();

}  // namespace kit::host
