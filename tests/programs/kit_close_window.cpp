// Test helper: asks the top-level X window with the given title to close, as a window manager's close
// button does (a WM_DELETE_WINDOW message). Exits 0 when the message was sent, 1 when there is no
// display, no libX11 or no such window.
#include <dlfcn.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

namespace {

struct xlib {
  decltype(&XOpenDisplay) open_display;
  decltype(&XDefaultRootWindow) default_root;
  decltype(&XQueryTree) query_tree;
  decltype(&XFetchName) fetch_name;
  decltype(&XFree) free;
  decltype(&XInternAtom) intern_atom;
  decltype(&XSendEvent) send_event;
  decltype(&XFlush) flush;
  decltype(&XCloseDisplay) close_display;
};

template <class F>
bool load(void* lib, char const* name, F& f) {
  f = reinterpret_cast<F>(dlsym(lib, name));
  return f != nullptr;
}

Window find(xlib const& x, Display* d, Window w, char const* title) {
  char* name = nullptr;
  if (x.fetch_name(d, w, &name) && name) {
    bool match = std::strcmp(name, title) == 0;
    x.free(name);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (x.query_tree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = find(x, d, children[i], title);
    if (children) x.free(children);
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <window title>\n", argv[0]);
    return 2;
  }
  // libX11 is loaded at run time, so the helper needs no X11 development files to build.
  void* lib = dlopen("libX11.so.6", RTLD_NOW);
  xlib x{};
  if (!lib || !load(lib, "XOpenDisplay", x.open_display) || !load(lib, "XDefaultRootWindow", x.default_root) ||
      !load(lib, "XQueryTree", x.query_tree) || !load(lib, "XFetchName", x.fetch_name) || !load(lib, "XFree", x.free) ||
      !load(lib, "XInternAtom", x.intern_atom) || !load(lib, "XSendEvent", x.send_event) ||
      !load(lib, "XFlush", x.flush) || !load(lib, "XCloseDisplay", x.close_display))
    return 1;
  Display* d = x.open_display(nullptr);
  if (!d) return 1;
  Window w = find(x, d, x.default_root(d), argv[1]);
  if (!w) {
    x.close_display(d);
    return 1;
  }
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = x.intern_atom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(x.intern_atom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  x.send_event(d, w, False, NoEventMask, &e);
  x.flush(d);
  x.close_display(d);
  return 0;
}
