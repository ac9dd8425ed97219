// Acts on an X11 window for the window tests, as a window manager and a screenshot tool would.
//   x11_window_tool close <window id>        sends WM_DELETE_WINDOW
//   x11_window_tool shot <window id> <png>   saves the window's pixels; prints "colours=<distinct
//                                            colours>" and "centre=<r>,<g>,<b>"
// Exit status 0 on success, 1 otherwise. libX11 is opened at run time so the program needs no link
// flags of its own.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace {

// Holds the libX11 entry points that load fills in, one per Xlib call the tool uses, each typed to
// that call's signature; main zero-initialises the struct first.
struct x11_calls {
  Display* (*open_display)(const char*);
  Atom (*intern_atom)(Display*, const char*, Bool);
  Status (*send_event)(Display*, Window, Bool, long, XEvent*);
  Status (*get_window_attributes)(Display*, Window, XWindowAttributes*);
  XImage* (*get_image)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int);
  int (*flush)(Display*);
  int (*close_display)(Display*);
};

// Opens libX11 at run time and resolves each symbol into its field. The && chain stops at the
// first missing symbol and returns false, leaving the later pointers null. The library handle is
// never closed, so the pointers stay usable for the rest of the process.
bool load(x11_calls& x) {
  void* lib = dlopen("libX11.so.6", RTLD_NOW);
  if (lib == nullptr) return false;
  // The lambda takes the pointer type from the field it is given, so one helper can fill fields
  // with different signatures.
  auto sym = [lib](auto& f, const char* name) {
    f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
    return f != nullptr;
  };
  return sym(x.open_display, "XOpenDisplay") && sym(x.intern_atom, "XInternAtom") &&
         sym(x.send_event, "XSendEvent") && sym(x.get_window_attributes, "XGetWindowAttributes") &&
         sym(x.get_image, "XGetImage") && sym(x.flush, "XFlush") &&
         sym(x.close_display, "XCloseDisplay");
}

// Sends the same client message a window manager's close button sends: type WM_PROTOCOLS, 32-bit
// data whose first word is the WM_DELETE_WINDOW atom and whose second is a timestamp. Success
// means only that XSendEvent accepted the request, not that the window closed.
bool close_window(const x11_calls& x, Display* d, Window w) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = x.intern_atom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(x.intern_atom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = x.send_event(d, w, False, NoEventMask, &event);
  // Flushes so the request leaves Xlib's output buffer before the function returns.
  x.flush(d);
  return sent != 0;
}

// Reads the window's size, copies its pixels from the server, repacks each one into cairo's RGB24
// layout while counting distinct colours, then writes the PNG. The colour count and centre pixel
// are printed even when the write fails.
bool shoot_window(const x11_calls& x, Display* d, Window w, const char* png) {
  XWindowAttributes attributes{};
  if (x.get_window_attributes(d, w, &attributes) == 0) return false;
  const int width = attributes.width, height = attributes.height;
  // A failed fetch returns null, and the function fails before any cairo surface is made.
  XImage* image = x.get_image(d, w, 0, 0, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return false;

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  auto* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::unordered_set<unsigned long> colours;
  // Each output row starts at row * stride bytes, because cairo may pad rows beyond width * 4.
  for (int row = 0; row < height; ++row) {
    auto* out = reinterpret_cast<std::uint32_t*>(data + row * stride);
    for (int col = 0; col < width; ++col) {
      const unsigned long pixel = image->f.get_pixel(image, col, row);
      // Each channel is masked, then shifted down by its mask's trailing-zero count. With red_mask
      // 0xFF0000 the shift is 16, so pixel 0x123456 gives r = 0x12.
      const auto r = (pixel & image->red_mask) >> __builtin_ctzl(image->red_mask);
      const auto g = (pixel & image->green_mask) >> __builtin_ctzl(image->green_mask);
      const auto b = (pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask);
      // Packs the channels with red in bits 16-23; distinct colours are counted on this packed
      // value.
      out[col] = static_cast<std::uint32_t>(r << 16 | g << 8 | b);
      colours.insert(out[col]);
    }
  }
  // Tells cairo that its pixel data was written directly, before the surface is read for the PNG.
  cairo_surface_mark_dirty(surface);
  // Takes the pixel at row height/2, column width/2; for a 640x480 window that is row 240, column
  // 320.
  const std::uint32_t centre =
      reinterpret_cast<std::uint32_t*>(data + (height / 2) * stride)[width / 2];
  const bool saved = cairo_surface_write_to_png(surface, png) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  // The image is freed through its own function table.
  image->f.destroy_image(image);
  std::printf("colours=%zu\ncentre=%u,%u,%u\n", colours.size(), centre >> 16 & 0xFF,
              centre >> 8 & 0xFF, centre & 0xFF);
  return saved;
}

}  // namespace

// The first argument and the argument count choose the mode: "close" needs exactly 3 arguments and
// "shot" exactly 4. Anything else prints the usage and exits 1.
int main(int argc, char** argv) {
  const bool close = argc == 3 && std::strcmp(argv[1], "close") == 0;
  const bool shot = argc == 4 && std::strcmp(argv[1], "shot") == 0;
  if (!close && !shot) {
    std::fprintf(stderr, "usage: %s close <window id> | shot <window id> <png>\n", argv[0]);
    return 1;
  }
  x11_calls x{};
  if (!load(x)) return 1;
  Display* display = x.open_display(nullptr);
  if (display == nullptr) return 1;
  // Base 0 accepts the id in hex with a 0x prefix or in decimal, so 0x1a00003 and 27262979 name
  // the same window. Text that does not parse becomes 0.
  const auto window = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
  const bool done = close ? close_window(x, display, window) : shoot_window(x, display, window, argv[3]);
  x.close_display(display);
  return done ? 0 : 1;
}
