// The theme in use.
#include "kit/theme.h"

#include <memory>
#include <mutex>

namespace kit {
namespace {
// Themes are never freed: a reference handed out stays valid when the theme is replaced.
std::mutex theme_mutex;
theme const* current_theme = new theme();
}  // namespace

theme const& get_theme() {
  std::lock_guard lock(theme_mutex);
  return *current_theme;
}

void set_theme(theme const& t) {
  std::lock_guard lock(theme_mutex);
  current_theme = new theme(t);
}

}  // namespace kit
