// The GTK host: one GtkWindow with one drawing area per kit window. The UI thread runs the GLib main
// loop; each view's posted work is run when an eventfd written by post() wakes the loop, and its
// timers by a GLib timeout armed for the earliest deadline. Nothing runs while nothing is due.
#include <gtk/gtk.h>
#include <glib-unix.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cmath>
#include <set>
#include <stdexcept>

#include "kit/app.h"
#include "kit/host/gtk/gtk_start.h"
#include "kit/host/host.h"
#include "kit/resource.h"
#include "kit/view.h"
#include "kit/window.h"

namespace kit::host {
namespace {

// Each GDK modifier bit maps to its own kit flag, so Shift held with Control gives mod_shift |
// mod_control. GDK_MOD1_MASK is taken as Alt.
int modifiers_of(guint state) {
  int m = 0;
  if (state & GDK_SHIFT_MASK) m |= mod_shift;
  if (state & GDK_CONTROL_MASK) m |= mod_control;
  if (state & GDK_MOD1_MASK) m |= mod_alt;
  if (state & GDK_SUPER_MASK) m |= mod_super;
  return m;
}

// Keypad variants map onto the same codes as the main keys. ISO_Left_Tab, which some layouts send
// for Shift+Tab, is still tab; the shift arrives in the modifiers.
key_code key_of(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter: return key_code::enter;
    case GDK_KEY_Escape: return key_code::escape;
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: return key_code::tab;
    case GDK_KEY_BackSpace: return key_code::backspace;
    case GDK_KEY_Delete: case GDK_KEY_KP_Delete: return key_code::del;
    case GDK_KEY_Insert: case GDK_KEY_KP_Insert: return key_code::insert;
    case GDK_KEY_Left: case GDK_KEY_KP_Left: return key_code::left;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: return key_code::right;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: return key_code::up;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: return key_code::down;
    case GDK_KEY_Home: case GDK_KEY_KP_Home: return key_code::home;
    case GDK_KEY_End: case GDK_KEY_KP_End: return key_code::end;
    case GDK_KEY_Page_Up: return key_code::page_up;
    case GDK_KEY_Page_Down: return key_code::page_down;
    default: break;
  }
  // Below 0x80 a key value is the ASCII character the key types.
  return keyval < 0x80 ? key_of_char(keyval) : key_code::unknown;
}

// GDK numbers the buttons 1 left, 2 middle and 3 right. Any other number, such as a side button,
// is reported as left.
mouse_button::which_button which_of(guint button) {
  if (button == 2) return mouse_button::middle;
  if (button == 3) return mouse_button::right;
  return mouse_button::left;
}

// One top-level GtkWindow with a single drawing area that takes all input. Every GTK callback
// receives this object as user data and forwards to the attached view; while no view is attached,
// events are dropped. The object owns the window, the input-method context, the wake eventfd and
// the timeout source.
class gtk_window : public window_backend {
 public:
  gtk_window(kit::window& owner, std::string const& title, int style, rect bounds) : owner_(owner) {
    win_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Holding a reference of its own keeps the window object alive after gtk_widget_destroy, until
    // the destructor's final unref.
    g_object_ref_sink(win_);
    gtk_window_set_title(GTK_WINDOW(win_), title.c_str());
    // The bounds give the default size and the position; fractional values are truncated toward
    // zero.
    gtk_window_set_default_size(GTK_WINDOW(win_), static_cast<int>(bounds.width()), static_cast<int>(bounds.height()));
    gtk_window_move(GTK_WINDOW(win_), static_cast<int>(bounds.left), static_cast<int>(bounds.top));
    gtk_window_set_resizable(GTK_WINDOW(win_), (style & window_style::resizable) != 0);
    gtk_window_set_deletable(GTK_WINDOW(win_), (style & window_style::closable) != 0);
    set_icon();

    area_ = gtk_drawing_area_new();
    // Without focus and these event masks, GTK would deliver no key, scroll, motion, leave or
    // focus events to a drawing area.
    gtk_widget_set_can_focus(area_, TRUE);
    gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_LEAVE_NOTIFY_MASK |
                                     GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                                     GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
    gtk_container_add(GTK_CONTAINER(win_), area_);
    // Composed and input-method text reaches the view through this context's "commit" signal, not
    // through key events.
    im_ = gtk_im_multicontext_new();

    // All handlers get this as data, so the destructor can disconnect every one of them with a
    // single call per object.
    g_signal_connect(area_, "draw", G_CALLBACK(on_draw), this);
    g_signal_connect(area_, "size-allocate", G_CALLBACK(on_size), this);
    g_signal_connect(area_, "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(area_, "button-release-event", G_CALLBACK(on_button), this);
    g_signal_connect(area_, "motion-notify-event", G_CALLBACK(on_motion), this);
    g_signal_connect(area_, "scroll-event", G_CALLBACK(on_scroll), this);
    g_signal_connect(area_, "leave-notify-event", G_CALLBACK(on_leave), this);
    g_signal_connect(area_, "key-press-event", G_CALLBACK(on_key), this);
    g_signal_connect(area_, "key-release-event", G_CALLBACK(on_key), this);
    g_signal_connect(area_, "realize", G_CALLBACK(on_realize), this);
    g_signal_connect(area_, "focus-in-event", G_CALLBACK(on_focus), this);
    g_signal_connect(area_, "focus-out-event", G_CALLBACK(on_focus), this);
    g_signal_connect(im_, "commit", G_CALLBACK(on_commit), this);
    g_signal_connect(win_, "delete-event", G_CALLBACK(on_delete), this);

    // The eventfd is nonblocking, so wake never blocks and on_wake's read returns at once. If
    // creation fails, wake_fd_ stays -1 and wake does nothing.
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ >= 0) wake_source_ = g_unix_fd_add(wake_fd_, G_IO_IN, on_wake, this);

    gtk_widget_show_all(win_);
    gtk_widget_grab_focus(area_);
  }

  // Sources are removed first so that no callback can run with this after destruction. Handlers
  // are disconnected before the widgets are destroyed, and the input-method context is detached
  // from its GdkWindow before its last unref.
  ~gtk_window() override {
    if (timeout_source_) g_source_remove(timeout_source_);
    if (wake_source_) g_source_remove(wake_source_);
    if (wake_fd_ >= 0) close(wake_fd_);
    g_signal_handlers_disconnect_by_data(area_, this);
    g_signal_handlers_disconnect_by_data(win_, this);
    g_signal_handlers_disconnect_by_data(im_, this);
    gtk_im_context_set_client_window(im_, nullptr);
    g_object_unref(im_);
    gtk_widget_destroy(win_);
    g_object_unref(win_);
  }

  // The pointer is not owned. Attaching null makes every handler return early.
  void attach(view* v) override { view_ = v; }
  view* attached() const override { return view_; }

  extent size() const override {
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(win_), &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
  }
  void size(extent s) override { gtk_window_resize(GTK_WINDOW(win_), static_cast<int>(s.x), static_cast<int>(s.y)); }
  point position() const override {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(win_), &x, &y);
    return {static_cast<float>(x), static_cast<float>(y)};
  }
  void position(point p) override { gtk_window_move(GTK_WINDOW(win_), static_cast<int>(p.x), static_cast<int>(p.y)); }
  void title(std::string const& t) override { gtk_window_set_title(GTK_WINDOW(win_), t.c_str()); }
  bool is_visible() const override { return gtk_widget_get_visible(win_); }
  void queue_draw() override { gtk_widget_queue_draw(area_); }
  void queue_draw_area(rect const& r) override {
    // Whole pixels that cover r.
    int x = static_cast<int>(std::floor(r.left)), y = static_cast<int>(std::floor(r.top));
    // Rounds outward to whole pixels. For example, r = {10.5, 3.2, 20.1, 8} gives x 10, y 3, w 21
    // - 10 = 11 and h 5. Empty or inverted rects queue nothing.
    int w = static_cast<int>(std::ceil(r.right)) - x, h = static_cast<int>(std::ceil(r.bottom)) - y;
    if (w > 0 && h > 0) gtk_widget_queue_draw_area(area_, x, y, w, h);
  }

  // Any thread: one write wakes the loop, which then runs everything posted so far.
  void wake() override {
    if (wake_fd_ < 0) return;
    std::uint64_t one = 1;
    // An eventfd adds each write to its counter, so several wakes before the loop runs still make
    // one readable event.
    [[maybe_unused]] auto n = write(wake_fd_, &one, sizeof one);
  }

  void wake_at(clock::time_point deadline) override {
    // Only one timeout is kept, armed for the earliest deadline asked for. A later or equal
    // deadline leaves it as it is; an earlier one replaces it.
    if (timeout_source_ && armed_for_ <= deadline) return;
    if (timeout_source_) g_source_remove(timeout_source_);
    auto wait = deadline - clock::now();
    // The wait is rounded up so the timeout is never shorter than it. A deadline 2.3 ms away gives
    // 3 ms, and a past deadline gives 0, due on the next iteration.
    auto ms = std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    armed_for_ = deadline;
    timeout_source_ = g_timeout_add(static_cast<guint>(ms), on_timeout, this);
  }

  void min_size(extent s) override {
    // Rounding up keeps a fractional minimum from being cut. The request is set on the area, so
    // the window cannot be shrunk below it.
    gtk_widget_set_size_request(area_, static_cast<int>(std::ceil(s.x)), static_cast<int>(std::ceil(s.y)));
  }

 private:
  // Decodes the PNG resource through a pixbuf loader. A missing resource or any decode failure
  // leaves GTK's default icon. The loader is closed on each path before its unref.
  void set_icon() {
    auto png = find_resource("resources/icon.png");
    if (png.empty()) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(GTK_WINDOW(win_), pixbuf);
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }

  static gboolean on_wake(gint fd, GIOCondition, gpointer self) {
    std::uint64_t count;
    // Reading resets the eventfd counter to zero; otherwise the fd would stay readable and this
    // source would fire on every iteration. One run_ready covers every post made so far.
    [[maybe_unused]] auto n = read(fd, &count, sizeof count);
    auto* w = static_cast<gtk_window*>(self);
    if (w->view_) w->view_->run_ready();
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_timeout(gpointer self) {
    auto* w = static_cast<gtk_window*>(self);
    // The id is cleared before run_ready because returning G_SOURCE_REMOVE destroys this source.
    // If the view calls wake_at while running, it then arms a fresh timeout instead of comparing
    // against, or removing, the dead id.
    w->timeout_source_ = 0;
    if (w->view_) w->view_->run_ready();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self) {
    auto* w = static_cast<gtk_window*>(self);
    if (!w->view_) return FALSE;
    double x1, y1, x2, y2;
    // The clip extents are the region GTK asked to redraw, so the view repaints only that part.
    // Returning TRUE stops any further draw handlers.
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    w->view_->draw(cr, {static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2)});
    return TRUE;
  }

  // The area's allocated size is what the view lays out in, not the window's size.
  static void on_size(GtkWidget*, GdkRectangle* a, gpointer self) {
    auto* w = static_cast<gtk_window*>(self);
    if (w->view_) w->view_->resize({static_cast<float>(a->width), static_cast<float>(a->height)});
  }

  static gboolean on_button(GtkWidget* widget, GdkEventButton* e, gpointer self) {
    auto* w = static_cast<gtk_window*>(self);
    // For a double click GTK sends press, release, press, GDK_2BUTTON_PRESS, release, so the view
    // sees one press with one click and then one with two. The extra GDK_3BUTTON_PRESS of a triple
    // click is dropped.
    if (e->type == GDK_3BUTTON_PRESS) return TRUE;
    // Any click takes keyboard focus back to the area.
    gtk_widget_grab_focus(widget);
    if (!w->view_) return TRUE;
    mouse_button btn;
    btn.down = e->type != GDK_BUTTON_RELEASE;
    btn.num_clicks = e->type == GDK_2BUTTON_PRESS ? 2 : 1;
    btn.which = which_of(e->button);
    btn.modifiers = modifiers_of(e->state);
    btn.pos = {static_cast<float>(e->x), static_cast<float>(e->y)};
    w->view_->handle_click(btn);
    return TRUE;
  }

  static gboolean on_motion(GtkWidget*, GdkEventMotion* e, gpointer self) {
    auto* w = static_cast<gtk_window*>(self);
    if (!w->view_) return TRUE;
    // With no button held, movement is hover; with one held, it is a drag. When several buttons
    // are held, left wins, then right, then middle.
    if (!(e->state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK))) {
      w->view_->handle_motion({static_cast<float>(e->x), static_cast<float>(e->y)});
      return TRUE;
    }
    mouse_button btn;
    btn.which = (e->state & GDK_BUTTON1_MASK) ? mouse_button::left : (e->state & GDK_BUTTON3_MASK) ? mouse_button::right : mouse_button::middle;
    btn.modifiers = modifiers_of(e->state);
    btn.pos = {static_cast<float>(e->x), static_cast<float>(e->y)};
    w->view_->handle_drag(btn);
    return TRUE;
  }

  static gboolean on_leave(GtkWidget*, GdkEventCrossing*, gpointer self) {
    auto* w = static_cast<gtk_window*>(self);
    // Reports with the leave flag and an empty position. Returning FALSE lets other handlers see
    // the event.
    if (w->view_) w->view_->handle_motion({}, true);
    return FALSE;
  }

  static gboolean on_scroll(GtkWidget*, GdkEventScroll* e, gpointer self) {
    auto* w = static_cast<gtk_window*>(self);
    if (!w->view_) return TRUE;
    extent dir{0, 0};
    switch (e->direction) {
      // Wheel steps become unit steps, with up and left negative. Smooth deltas pass through as
      // GDK gives them; any other direction leaves {0, 0}.
      case GDK_SCROLL_UP: dir.y = -1; break;
      case GDK_SCROLL_DOWN: dir.y = 1; break;
      case GDK_SCROLL_LEFT: dir.x = -1; break;
      case GDK_SCROLL_RIGHT: dir.x = 1; break;
      case GDK_SCROLL_SMOOTH: dir = {static_cast<float>(e->delta_x), static_cast<float>(e->delta_y)}; break;
    }
    w->view_->handle_scroll(dir, {static_cast<float>(e->x), static_cast<float>(e->y)});
    return TRUE;
  }

  static gboolean on_key(GtkWidget*, GdkEventKey* e, gpointer self) {
    auto* w = static_cast<gtk_window*>(self);
    if (!w->view_) return TRUE;
    bool press = e->type == GDK_KEY_PRESS;
    key_info k;
    k.key = key_of(e->keyval);
    k.modifiers = modifiers_of(e->state);
    // GTK reports auto-repeat as further presses without a release in between.
    if (press) {
      // The first press of a key value inserts it and is a press. A further press without a
      // release in between finds it already present and is a repeat.
      k.action = w->keys_down_.insert(e->keyval).second ? key_action::press : key_action::repeat;
    } else {
      w->keys_down_.erase(e->keyval);
      k.action = key_action::release;
    }
    // Only keys the view does not take reach the input method, which may then emit commit with
    // text.
    if (route_key(*w->view_, k)) return TRUE;
    gtk_im_context_filter_keypress(w->im_, e);
    return TRUE;
  }

  static void on_commit(GtkIMContext*, gchar* text, gpointer self) {
    auto* w = static_cast<gtk_window*>(self);
    if (!w->view_) return;
    // A commit can hold several characters, and each one is sent to the view on its own.
    for (gchar const* p = text; p && *p; p = g_utf8_next_char(p)) w->view_->handle_text({g_utf8_get_char(p), 0});
  }

  static void on_realize(GtkWidget* widget, gpointer self) {
    // The input method needs the area's GdkWindow, which exists only once the area is realized.
    gtk_im_context_set_client_window(static_cast<gtk_window*>(self)->im_, gtk_widget_get_window(widget));
  }

  static gboolean on_focus(GtkWidget*, GdkEventFocus* e, gpointer self) {
    auto* w = static_cast<gtk_window*>(self);
    if (e->in) gtk_im_context_focus_in(w->im_);
    else {
      gtk_im_context_focus_out(w->im_);
      // Releases that happen while the window lacks focus never arrive. Clearing the set keeps the
      // next press from being reported as a repeat.
      w->keys_down_.clear();
    }
    return FALSE;
  }

  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer self) {
    gtk_widget_hide(widget);
    static_cast<gtk_window*>(self)->owner_.closed_by_user();
    // Hiding and returning TRUE stops GTK's default destroy, so the owner decides when the window
    // ends.
    return TRUE;  // the window stays until its owner releases it
  }

  kit::window& owner_;
  GtkWidget* win_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkIMContext* im_ = nullptr;
  view* view_ = nullptr;
  int wake_fd_ = -1;
  guint wake_source_ = 0;
  guint timeout_source_ = 0;
  // Meaningful only while timeout_source_ is non-zero.
  clock::time_point armed_for_{};
  // Key values pressed and not yet released; the order of the set is not used.
  std::set<guint> keys_down_;
};

// Runs the process-wide GLib main loop. GTK is started in the constructor, which throws
// std::runtime_error when no display can be opened.
class gtk_app : public app_backend {
 public:
  gtk_app() {
    if (!start_gtk_without_opengl()) throw std::runtime_error("cannot open the display");
  }

  void run(app& a) override {
    // With TRUE, an iteration blocks until some source is ready, and running() is checked only
    // between iterations. This is why stopping from another thread needs wake_loop.
    g_set_application_name(a.name().c_str());
    while (a.running()) g_main_context_iteration(nullptr, TRUE);
  }

  // Any thread: an iteration that is waiting returns, and the loop looks at the running flag.
  void wake_loop() override { g_main_context_wakeup(nullptr); }

  std::unique_ptr<window_backend> make_window(window& w, std::string const& title, int style, rect bounds) override {
    return std::make_unique<gtk_window>(w, title, style, bounds);
  }

  // Uses the primary monitor, or else the first one. The fixed fallback size is used when there is
  // no display or monitor, or for any dimension that is not positive.
  extent work_area() override {
    constexpr extent fallback{1920, 1040};
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return fallback;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return fallback;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return {static_cast<float>(area.width > 0 ? area.width : fallback.x),
            static_cast<float>(area.height > 0 ? area.height : fallback.y)};
  }

  void set_clipboard(std::string const& text) override {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
  }

  void request_clipboard(std::function<void(std::string)> done) override {
    // The callback goes on the heap because GTK may call back after this call returns. It is
    // called once, and deletes the copy after use; a null text (no text on the clipboard) becomes
    // an empty string.
    auto* f = new std::function<void(std::string)>(std::move(done));
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](GtkClipboard*, gchar const* text, gpointer data) {
          auto* fn = static_cast<std::function<void(std::string)>*>(data);
          (*fn)(text ? std::string(text) : std::string());
          delete fn;
        },
        f);
  }

  void when_idle(std::function<void()> f) override {
    // Runs f once at idle priority, after pending events. The destroy notify frees the function
    // whether it ran or the source was removed first.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(f)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
};

}  // namespace

// Throws std::runtime_error when GTK cannot open a display.
std::unique_ptr<app_backend> make_gtk_host() { return std::make_unique<gtk_app>(); }

}  // namespace kit::host
