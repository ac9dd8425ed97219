#pragma once
// The headless host for tests: no display. The test is the UI thread: it runs posted work, moves the
// kit's clock, finds elements, clicks, types, presses keys and renders views to PNG files.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/app.h"
#include "kit/element/element.h"
#include "kit/support.h"
#include "kit/view.h"
#include "kit/window.h"

namespace kit::headless {

// Makes every app and window created afterwards headless and holds the kit's clock (it moves only
// by advance()). Call before creating the app; calling it again does nothing.
void activate();

// An app, a 640 x 480 window and a shared view on it, for tests.
struct session {
  explicit session(extent size = {640, 480});
  ~session();
  kit::app app;
  kit::window window;
  std::shared_ptr<kit::view> view;
};

// Every headless view that draws into a window. Safe from any thread; from another thread only
// post() work to them (to drive a program whose views it cannot name).
std::vector<view*> all_views();

// Runs the work posted to the view (and to every other headless view), and after each round the
// host's idle work, until none is ready, then lays out views that need it; returns how many
// handlers ran.
std::size_t run_posted();
// Moves the kit's clock forward in 1 ms steps, running due timers, posted work and the busy
// animation's steps on the way.
void advance(std::chrono::milliseconds ms);

// Lays the view out (when needed) and finds a shown element whose text equals `text`, searching
// from the top layer down; nullptr when none.
element* find_by_text(view& v, std::string_view text);
std::vector<element*> find_all_by_text(view& v, std::string_view text);
// The first / every shown element of type T, top layer first.
template <class T>
T* find_by_kind(view& v);
template <class T>
std::vector<T*> find_all_by_kind(view& v);

// Presses and releases the pointer at the centre of a shown element (through the view's normal event
// routing, so dialogs keep their modality); false when the element is not shown.
bool click(view& v, element const& e);
bool click_at(view& v, point p, int modifiers = 0);
// Presses at `from`, drags to `to` and releases.
void drag(view& v, point from, point to, int modifiers = 0);
void wheel(view& v, point at, float notches);
// Moves the pointer (no button held) to a point.
void hover(view& v, point at);
// The pointer leaves the view (nothing hovers).
void leave(view& v);
// Types the text as a keyboard would, through the hosts' key routing: for each character its key's
// press (when the kit names that key), the character itself only when the key was not taken, then
// the release; false when some character was taken neither as a key nor as text.
bool type(view& v, std::string_view utf8);
// Presses (and, unless only_press, releases) a key; true when the press was taken.
bool press(view& v, key_code k, int modifiers = 0, bool only_press = false);
// Sends one key event as given (e.g. a repeat).
bool send_key(view& v, key_info k);

// Whether the element and all its ancestors in the view are enabled; false when it is not shown.
bool is_enabled(view& v, element const& e);
// Whether the element is inside one of the view's layers.
bool is_shown(view& v, element const& e);

// Draws the view into a PNG file; false on failure.
bool render_png(view& v, std::filesystem::path const& file);
// Renders the view to <build dir>/screens/<name>.png; returns the path, empty on failure.
std::filesystem::path save_screen(view& v, std::string const& name);

// The windows that exist now (created and not yet destroyed), oldest first, shown or hidden.
std::vector<kit::window*> windows();
// The shown windows titled exactly title, oldest first.
std::vector<kit::window*> shown_windows(std::string_view title);
// Closes a shown window as the user does with its close box: hides it, then runs its close
// handler. False when the window is hidden already.
bool close_window(kit::window& w);
// The areas the window was asked to redraw since the last call (the whole window for a refresh),
// oldest first; empty for a window that is not headless.
std::vector<rect> take_damage(kit::window& w);
// The view that draws into the window; nullptr when none.
kit::view* view_of(kit::window const& w);
// The title the host was last given for the window; empty when none.
std::string host_title(kit::window const& w);

// The headless clipboard.
std::string clipboard_text();
void clipboard_text(std::string text);

// ---- details --------------------------------------------------------------------------------
void visit_shown(view& v, std::function<bool(element&)> const& visit);  // top layer first; stop at true

template <class T>
T* find_by_kind(view& v) {
  T* found = nullptr;
  visit_shown(v, [&](element& e) {
    if (auto* t = dynamic_cast<T*>(&e)) return (found = t), true;
    return false;
  });
  return found;
}

template <class T>
std::vector<T*> find_all_by_kind(view& v) {
  std::vector<T*> found;
  visit_shown(v, [&](element& e) {
    if (auto* t = dynamic_cast<T*>(&e)) found.push_back(t);
    return false;
  });
  return found;
}

}  // namespace kit::headless
