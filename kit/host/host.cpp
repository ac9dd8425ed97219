// Which host the process uses.
#include "kit/host/host.h"

#include <atomic>
#include <mutex>

namespace kit::host {
namespace {
std::atomic<bool> headless{false};
std::mutex host_mutex;
}  // namespace

bool headless_selected() { return headless.load(); }

void select_headless() { headless = true; }

app_backend& current() {
  // Hosts live for the process: threads that outlive main may still reach them.
  static app_backend* gtk = nullptr;
  static app_backend* off_screen = nullptr;
  std::lock_guard lock(host_mutex);
  if (headless) {
    if (!off_screen) off_screen = make_headless_host().release();
    return *off_screen;
  }
  if (!gtk) gtk = make_gtk_host().release();
  return *gtk;
}

}  // namespace kit::host
