// Test helper: writes a PNG of the whole X screen (under Xvfb) to the path given. Exits 0 on
// success, 1 when there is no display or the file cannot be written.
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <file.png>\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!shot) return 1;
  gboolean ok = gdk_pixbuf_save(shot, argv[1], "png", nullptr, nullptr);
  g_object_unref(shot);
  return ok ? 0 : 1;
}
