#include "kit/host/gtk/gtk_start.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kit::host {

bool start_gtk_without_opengl() {
  // GDK reads GDK_GL once, while it starts; with "disable" it never probes GLX or EGL, which would
  // map Mesa's drivers and LLVM (about 55 MB resident) for drawing the kit never does.
  const char* given = std::getenv("GDK_GL");
  const std::optional<std::string> earlier = given ? std::optional<std::string>(given) : std::nullopt;
  ::setenv("GDK_GL", "disable", 1);
  const bool opened = gtk_init_check(nullptr, nullptr);
  // Programs started later (links, the update hand-over) get the environment the tool was given.
  // Putting a value back replaces an existing entry in place, so threads GTK may have started
  // never see the environment's array move.
  if (earlier) {
    ::setenv("GDK_GL", earlier->c_str(), 1);
  } else {
    ::unsetenv("GDK_GL");
  }
  return opened;
}

}  // namespace kit::host
