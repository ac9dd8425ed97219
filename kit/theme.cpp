// The theme in use.
#include "kit/theme.h"

#include <memory>
#include <mutex>

namespace kit {
namespace {
// Themes are never freed: a reference handed out stays valid when the theme is replaced. Elements
// made by static initialisers elsewhere may ask for the theme before this file's statics exist, so
// the first theme is made on first use.
std::mutex theme_mutex;
theme const* current_theme = nullptr;
}  // namespace

theme const& get_theme() {
  std::lock_guard lock(theme_mutex);
  if (!current_theme) current_theme = new theme();
  return *current_theme;
}

void set_theme(theme const& t) {
  std::lock_guard lock(theme_mutex);
  current_theme = new theme(t);
}

}  // namespace kit
