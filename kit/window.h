#pragma once
// A top-level window with a title, style bits, bounds, a close handler and the embedded icon.
#include <functional>
#include <memory>
#include <string>

#include "kit/support.h"

namespace kit {

class app;
namespace host { class window_backend; }

namespace window_style {
constexpr int closable = 1;
constexpr int miniaturizable = 2;
constexpr int resizable = 4;
constexpr int maximizable = 8;
constexpr int standard = closable | miniaturizable | resizable | maximizable;  // 15
}  // namespace window_style

class window {
 public:
  // Opens the window at bounds (left, top, right, bottom in screen points) with the embedded icon.
  // The title, as any later one, is shown as drawn text is (kit::valid_utf8), so the host is given
  // well-formed UTF-8 whatever bytes came.
  // No size that a window asks of the host (bounds, size, least size) is larger than the work area
  // (kit::work_area()); content that does not fit is cut at the window's edge.
  window(app& a, std::string title, int style = window_style::standard, rect bounds = {20, 20, 660, 500});
  ~window();
  window(window const&) = delete;
  window& operator=(window const&) = delete;

  // Runs when the user closes the window (the window hides itself first); it may release the
  // window itself. UI thread.
  std::function<void()> on_close;

  extent size() const;
  void size(extent s);
  // The least size the content accepts: the host keeps the window at least this large.
  void min_size(extent s);
  point position() const;
  void position(point p);
  std::string const& title() const { return title_; }
  void title(std::string t);
  int style() const { return style_; }
  bool is_visible() const;
  app& owner() const { return app_; }

  host::window_backend& backend() const { return *backend_; }
  // Called by the host when the user closes the window.
  void closed_by_user();

 private:
  app& app_;
  std::string title_;
  int style_;
  std::unique_ptr<host::window_backend> backend_;
};

}  // namespace kit
