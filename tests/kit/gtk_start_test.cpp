// Protects the environment around GTK's start-up: switching GDK's OpenGL off for the start must not
// leak into the programs the tool starts later (links, the update hand-over), so the caller's
// GDK_GL, set or not, is what the environment holds afterwards, whether a display opened or not.
// (That no GL library is loaded is checked against the real executable in software_drawing_e2e.)
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "kit/host/gtk/gtk_start.h"

namespace {

std::optional<std::string> gdk_gl() {
  const char* value = std::getenv("GDK_GL");
  return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(gtk_start, leaves_the_callers_gdk_gl_setting_as_it_was) {
  // No display: GTK's start fails quickly, and the environment must be put back all the same.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  gtk_disable_setlocale();  // keep this process's number formatting
  const std::optional<std::string> cases[] = {std::nullopt, "always", ""};
  for (const auto& given : cases) {
    SCOPED_TRACE(given ? "GDK_GL=" + *given : "GDK_GL unset");
    if (given) {
      ::setenv("GDK_GL", given->c_str(), 1);
    } else {
      ::unsetenv("GDK_GL");
    }
    EXPECT_FALSE(kit::host::start_gtk_without_opengl());
    EXPECT_EQ(gdk_gl(), given);
  }
  ::unsetenv("GDK_GL");
}

}  // namespace
