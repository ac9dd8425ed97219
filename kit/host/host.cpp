// Which host the process uses.
#include "kit/host/host.h"

#include <atomic>
#include <mutex>

#include "kit/view.h"

namespace kit::host {
namespace {
std::atomic<bool> headless{false};
std::mutex host_mutex;
}  // namespace

bool headless_selected() { return headless.load(); }

void select_headless() { headless = true; }

bool route_key(view& v, key_info k) { return k.key != key_code::unknown && v.handle_key(k); }

key_code key_of_char(std::uint32_t cp) {
  if (cp == ' ') return key_code::space;
  if (cp >= 'a' && cp <= 'z') cp -= 'a' - 'A';
  if ((cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9')) return static_cast<key_code>(cp);
  return key_code::unknown;
}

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
